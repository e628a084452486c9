// The update helper's entry point: parses the command line (orvo/command_line.h) and dispatches to
// the run (helper/run.h). A game starts it as
//   orvo_updater_helper.exe <mapping handle> <parent process handle> <mode>
// and any other command line is refused with kExitRefused (orvo/exit_code.h) before anything is
// written. The mode is parsed here, once; everything after works with orvo::Mode.
#include <optional>

#include "helper/handshake.h"
#include "helper/mitigations_win.h"
#include "helper/run.h"
#include "orvo/command_line.h"
#include "orvo/exit_code.h"
#include "orvo/mode.h"

int wmain(int argc, wchar_t** argv) {
  // Before anything loads a library or touches a handle; a refused policy never stops the helper.
  const orvo::helper::mitigations::SetPolicy setPolicy = orvo::helper::mitigations::resolve();
  (void)orvo::helper::mitigations::loadPolicies(setPolicy);
  orvo::helper::hardenProcess();

  if (argc != orvo::kArgumentCount) {
    return orvo::kExitRefused;
  }
  const auto mapping = orvo::helper::parseHandle(argv[orvo::kMappingArgument]);
  if (!mapping) {
    return orvo::kExitRefused;
  }
  const auto parent = orvo::helper::parseHandle(argv[orvo::kParentArgument]);
  if (!parent) {
    return orvo::kExitRefused;
  }
  // The two handles came inherited: before anything uses them, no process this one starts (the
  // framework may start others) may inherit them in turn.
  if (!orvo::helper::keepToThisProcess(*mapping) || !orvo::helper::keepToThisProcess(*parent)) {
    return orvo::kExitRefused;
  }
  const std::optional<orvo::Mode> mode = orvo::parseMode(argv[orvo::kModeArgument]);
  if (!mode) {
    return orvo::kExitRefused;
  }
  // Mode "0" runs only this program's code; the handles given to it are checked by now.
  if (*mode == orvo::Mode::check) {
    (void)orvo::helper::mitigations::strictHandles(setPolicy);
  }
  return orvo::helper::run(*mapping, *parent, *mode);
}
