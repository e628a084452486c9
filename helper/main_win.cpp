// The update helper's entry point: parses the command line and dispatches to the run
// (helper/run.h). A game starts it as
//   orvo_updater_helper.exe <mapping handle> <parent process handle> <mode>
// and any other command line is refused with exit code 2 before anything is written.
#include <string_view>

#include "helper/handshake.h"
#include "helper/run.h"

int wmain(int argc, wchar_t** argv) {
  orvo::helper::hardenProcess();

  if (argc != 4) {
    return orvo::helper::kExitRefused;
  }
  const auto mapping = orvo::helper::parseHandle(argv[1]);
  if (!mapping) {
    return orvo::helper::kExitRefused;
  }
  const auto parent = orvo::helper::parseHandle(argv[2]);
  if (!parent) {
    return orvo::helper::kExitRefused;
  }
  // The two handles came inherited: before anything uses them, no process this one starts (the
  // framework may start others) may inherit them in turn.
  if (!orvo::helper::keepToThisProcess(*mapping) || !orvo::helper::keepToThisProcess(*parent)) {
    return orvo::helper::kExitRefused;
  }
  const std::wstring_view mode = argv[3];
  if (!orvo::helper::validMode(mode)) {
    return orvo::helper::kExitRefused;
  }
  return orvo::helper::run(*mapping, *parent, mode);
}
