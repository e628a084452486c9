// The helper's process exit codes, part of the parent-helper contract. The exit code says only
// whether the helper got past the handshake; what it found is in the block's records
// (orvo/block.h), never in the exit code. Under Wine and in some shells the code arrives cut to
// 8 bits; both values fit.
#pragma once

namespace orvo {

// The helper got past the handshake and ended after reporting, whatever it reported (its last
// record is final and `exited` is set).
inline constexpr int kExitDone = 0;

// The helper refused its command line (orvo/command_line.h) or the block (magic, size, token,
// the parent's liveness) and wrote nothing to the block.
inline constexpr int kExitRefused = 2;

}  // namespace orvo
