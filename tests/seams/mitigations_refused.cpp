// A mitigations seam (helper/mitigations_win.h) of test builds: SetProcessMitigationPolicy as a
// system that refuses every policy answers it (FALSE, ERROR_ACCESS_DENIED), so that a run shows
// the helper going on without them.
#include "helper/mitigations_win.h"

namespace orvo::helper::mitigations {
namespace {

BOOL WINAPI refuse(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

}  // namespace

SetPolicy resolve() noexcept {
  return refuse;
}

}  // namespace orvo::helper::mitigations
