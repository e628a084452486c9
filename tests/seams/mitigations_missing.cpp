// A mitigations seam (helper/mitigations_win.h) of test builds: a kernel32 without
// SetProcessMitigationPolicy (Windows 7), so that a run shows the helper going on without it.
#include "helper/mitigations_win.h"

namespace orvo::helper::mitigations {

SetPolicy resolve() noexcept {
  return nullptr;
}

}  // namespace orvo::helper::mitigations
