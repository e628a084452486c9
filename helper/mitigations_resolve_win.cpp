// The shipped helper's resolution of SetProcessMitigationPolicy (mitigations_win.h): the
// function of the loaded kernel32. Test builds of the helper link a unit of tests/seams instead.
#include "helper/mitigations_win.h"
#include "helper/system_library_win.h"

namespace orvo::helper::mitigations {

SetPolicy resolve() noexcept {
  // kernel32 is loaded into every process before its entry point: nothing is loaded here.
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) {
    return nullptr;
  }
  return orvo::system_library::exportAs<SetPolicy>(kernel32, "SetProcessMitigationPolicy");
}

}  // namespace orvo::helper::mitigations
