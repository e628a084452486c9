// What the swapping child (swap_attempts_win.cpp) tries against a held installer, in order. Bit i
// of the child's exit code is set when attempt i succeeded; 0 means every attempt was refused.
// Exit codes at or above kSwapUsage report that the child could not even start its attempts.
#pragma once

#include <array>
#include <string_view>

namespace orvo::testing {

inline constexpr std::array<std::string_view, 7> kSwapAttempts = {
    "open the installer for writing",
    "delete the installer",
    "rename the installer",
    "move another file over the installer",
    "replace the installer (ReplaceFileW)",
    "rename the installer's folder",
    "delete the installer's folder",
};

inline constexpr unsigned long kSwapUsage = 1UL << 8;          // wrong command line
inline constexpr unsigned long kSwapNoReplacement = 1UL << 9;  // the replacement cannot be staged

}  // namespace orvo::testing
