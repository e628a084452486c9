// One run of the helper, after the command line was parsed: the process context is created here
// and lives until the process ends. `run` refuses (returns kExitRefused, nothing written) unless
// the handshake passes; past the handshake it never returns: it runs the update check, turns any
// failure into the single event "error"/"check_failed" (the reason word stays inside: the parent
// learns one event, never why), sets `exited` and ends the process with kExitDone without cleaning
// up (the operating system releases everything, also what framework threads may still use).
#pragma once

#include <string_view>

#include <windows.h>

namespace orvo::helper {

inline constexpr int kExitRefused = 2;
inline constexpr UINT kExitDone = 0;

// Before anything reads the command line: no error dialogs, and no library loaded from the
// current or the application directory by default.
void hardenProcess() noexcept;

int run(HANDLE mapping, HANDLE parent, std::wstring_view mode);

}  // namespace orvo::helper
