// What the two-process tests and their child program agree on. The child stands in for the helper
// only as far as the shared block goes: it takes the helper's command line, checks the block's
// header, token and parent minimally, and then writes records and progress in a pattern chosen by
// the mode word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvo::test_child {

// The handshake token the child is built with (a test value, not a deployment one).
inline constexpr std::string_view kToken =
    "5f0c3e9a1b7d24680ace13579bdf02468ace13579bdf0246813579bdf02468ac";
// A token of the right form that the child does not know.
inline constexpr std::string_view kOtherToken =
    "00000000000000000000000000000000000000000000000000000000000000ff";

inline constexpr wchar_t kProgramName[] = L"orvo_shared_child.exe";

// Mode words, as the parent client passes them.
//  stream ("0"):   kStreamEvents "downloading"/"verified" records (the last ones beyond 32 are
//                  dropped), each followed by kReportsPerEvent progress reports that climb to
//                  kStreamTotal, then a final report (kStreamTotal, kStreamTotal) and one "ready"
//                  record (dropped, but switching publication off); then `exited`.
//  untilClosed ("1"): records and reports without end until `closed` is set; then `exited`.
//  probe ("2"):    signals the event whose handle value the environment variable kProbeVariable
//                  names, if that handle is valid in the child; then `exited`.
inline constexpr int kStreamEvents = 40;
inline constexpr int kReportsPerEvent = 2000;
inline constexpr std::uint64_t kStreamTotal =
    static_cast<std::uint64_t>(kStreamEvents) * kReportsPerEvent;
inline constexpr wchar_t kProbeVariable[] = L"ORVO_TEST_PROBE_EVENT";

// With the environment variable kLockVariable set to one of these words, the child ignores its
// mode word: it writes kLockedRecords stream records (as mode "0" does), takes the lock and never
// releases it, starts a record in the next slot without counting it (as a writer stopped midway
// through a record leaves it: kPartialBytes bytes of the next stream record), and then
//  kLockAndExit: ends at once (exit code kExitLockHeld), `exited` left unset;
//  kLockAndStay: waits, still holding the lock, until `closed` is set or the parent has ended,
//                then ends the same way.
inline constexpr wchar_t kLockVariable[] = L"ORVO_TEST_LOCK";
inline constexpr wchar_t kLockAndExit[] = L"exit";
inline constexpr wchar_t kLockAndStay[] = L"stay";
inline constexpr int kLockedRecords = 3;
inline constexpr std::size_t kPartialBytes = 40;

// The i-th streamed record's version and build.
inline std::string streamVersion(int i) {
  return "1.0." + std::to_string(i);
}
inline std::string streamBuild(int i) {
  return std::to_string(i + 1);
}

// Exit codes: 0 after `exited` was set; the others name the check that refused.
enum Exit : int {
  kExitDone = 0,
  kExitUsage = 2,     // not three arguments, a malformed handle or an unknown mode
  kExitMapping = 3,   // the mapping could not be mapped
  kExitHeader = 4,    // wrong magic or size
  kExitToken = 5,     // token without NUL or different from kToken
  kExitParent = 6,    // `ready`, `closed` or the parent's id, creation time or liveness wrong
  kExitLockHeld = 7,  // ended holding the lock (kLockVariable)
};

}  // namespace orvo::test_child
