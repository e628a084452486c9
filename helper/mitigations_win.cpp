// The helper's process mitigation policies (mitigations_win.h).
#include "helper/mitigations_win.h"

namespace orvo::helper::mitigations {
namespace {

// The size handed over comes from the deduced structure type, so `which` has to name the policy
// that structure belongs to.
template <class Policy>
Outcome set(SetPolicy function, PROCESS_MITIGATION_POLICY which, Policy& policy) noexcept {
  if (function == nullptr) {
    return Outcome::unavailable;
  }
  return function(which, &policy, sizeof policy) ? Outcome::applied : Outcome::refused;
}

}  // namespace

LoadOutcome loadPolicies(SetPolicy function) noexcept {
  // The empty braces zero the whole flags word, so only the two bits set below are asked for: 2 +
  // 4 = 0x6.
  PROCESS_MITIGATION_IMAGE_LOAD_POLICY image{};
  image.PreferSystem32Images = 1;
  image.NoLowMandatoryLabelImages = 1;
  PROCESS_MITIGATION_EXTENSION_POINT_DISABLE_POLICY extensions{};
  extensions.DisableExtensionPoints = 1;
  LoadOutcome outcome{};
  outcome.imageLoad = set(function, ProcessImageLoadPolicy, image);
  outcome.extensionPoints = set(function, ProcessExtensionPointDisablePolicy, extensions);
  return outcome;
}

Outcome strictHandles(SetPolicy function) noexcept {
  PROCESS_MITIGATION_STRICT_HANDLE_CHECK_POLICY handles{};
  // Bits 0 and 1 go in one call, 1 + 2 = 0x3, so both flags are applied or refused together.
  handles.RaiseExceptionOnInvalidHandleReference = 1;
  handles.HandleExceptionsPermanentlyEnabled = 1;
  return set(function, ProcessStrictHandleCheckPolicy, handles);
}

}  // namespace orvo::helper::mitigations
