// The update helper's entry point. A game starts it with a shared block, its own process handle
// and a mode; the helper refuses (exit code 2, nothing written) unless the command line and the
// handshake are exactly right, then runs the update check. Every run past the handshake ends the
// same way: any failure becomes the single event "error"/"check_failed", `exited` is set, and the
// process ends with exit code 0 without cleaning up (the operating system releases everything).
//
// The helper's functions and state have internal linkage: this is its only translation unit, and
// each concern lives in its own header included below.
#include <cstdlib>

#include "helper/check.h"
#include "helper/handshake.h"

namespace {
constexpr int kExitRefused = 2;
constexpr UINT kExitDone = 0;
}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Before anything reads the command line: no error dialogs, and no library loaded from the
  // current or the application directory by default.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

  if (argc != 4) {
    return kExitRefused;
  }
  const auto mapping = parseHandle(argv[1]);
  if (!mapping) {
    return kExitRefused;
  }
  const auto parentHandle = parseHandle(argv[2]);
  if (!parentHandle) {
    return kExitRefused;
  }
  // The two handles came inherited: before anything uses them, no process this one starts (the
  // framework may start others) may inherit them in turn.
  if (!keepToThisProcess(*mapping) || !keepToThisProcess(*parentHandle)) {
    return kExitRefused;
  }
  parent = *parentHandle;
  const std::wstring_view mode = argv[3];
  if (!validMode(mode)) {
    return kExitRefused;
  }
  if (!attach(*mapping)) {
    return kExitRefused;
  }

  try {
    check(mode);
  } catch (...) {
    // The reason word stays here: the parent learns one event, never why.
    orvo::emit(shared, orvo::kStateError, orvo::kDetailCheckFailed, "", "");
  }
  orvo::markExited(shared);
  ExitProcess(kExitDone);
}
