// One run of the helper, after the command line was parsed: the process context is created here
// and lives until the process ends. `run` refuses (returns kExitRefused of orvo/exit_code.h,
// nothing written) unless
// the handshake passes; past the handshake it never returns: it runs the update check, turns any
// failure into the single event "error"/"check_failed" (the reason word stays inside: the parent
// learns one event, never why), sets `exited` and ends the process with kExitDone without cleaning
// up (the operating system releases everything, also what framework threads may still use).
#pragma once

#include "orvo/exit_code.h"
#include "orvo/mode.h"

#include <windows.h>

#include "helper/context.h"

namespace orvo::helper {

// Before anything reads the command line: no error dialogs, and no library loaded from the
// current or the application directory by default.
void hardenProcess() noexcept;

int run(HANDLE mapping, HANDLE parent, orvo::Mode mode);

// `run` on a context the caller made (its `parent` set), up to where `run` ends the process:
// kExitRefused when the handshake refuses (nothing written), else the check's one outcome (any
// failure as "error"/"check_failed"), `exited` set, and kExitDone. Never throws. The caller keeps
// `context` until the process ends (framework threads may still read it); unit tests call it
// with their fakes in the context.
int runChecked(Context& context, HANDLE mapping, orvo::Mode mode) noexcept;

}  // namespace orvo::helper
