// What the framework stand-in and its handle probe (handle_probe_win.cpp) agree on: the probe's
// exit codes.
#pragma once

namespace orvo::test_standins {

inline constexpr int kProbeUsage = 2;   // not two arguments, or a malformed handle value
inline constexpr int kProbeRan = 0x10;  // the probe ran; the two bits below say what it could use
inline constexpr int kMappingUsable = 0x1;
inline constexpr int kParentUsable = 0x2;

}  // namespace orvo::test_standins
