/*
 * Takes one run from the handshake to the end of the process. `run` owns the context, and
 * `runChecked` attaches the block to it, makes the check and marks the exit, which leaves tests a
 * part that returns.
 */
#include "helper/run.h"

#include "helper/check.h"
#include "helper/context.h"
#include "helper/handshake.h"

namespace orvo::helper {

void hardenProcess() noexcept {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

int runChecked(Context& context, HANDLE mapping, orvo::Mode mode) noexcept {
  if (!attach(context, mapping)) {
    return kExitRefused;
  }
  try {
    check(context, mode);
  } catch (...) {
    emitPlain(context, orvo::kStateError, orvo::kDetailCheckFailed);
  }
  // Reached after a caught failure too, so its event is written before `exited`.
  orvo::markExited(context.block);
  return static_cast<int>(kExitDone);
}

int run(HANDLE mapping, HANDLE parent, orvo::Mode mode) {
  // Never destroyed on the paths past the handshake: the process ends inside this frame.
  Context context;
  context.parent = parent;
  if (runChecked(context, mapping, mode) == kExitRefused) {
    return kExitRefused;
  }
  ExitProcess(static_cast<UINT>(kExitDone));
}

}  // namespace orvo::helper
