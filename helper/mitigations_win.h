// The process mitigation policies the helper sets on itself, through SetProcessMitigationPolicy.
//
// Every mode, first thing in wmain (loadPolicies):
//  - image loading: prefer the system folder for libraries loaded by name (PreferSystem32Images),
//    and never map an image that carries the low mandatory label (NoLowMandatoryLabelImages), as
//    a file written by a sandboxed low-integrity process would. Images from network folders stay
//    allowed: games, and the helper beside them, are run from network shares;
//  - extension points off: no AppInit DLL, window hook or input method DLL of another program is
//    loaded into the helper (DisableExtensionPoints).
// Mode "0" only, once the two inherited handles have been checked (strictHandles): a use of an
// invalid handle raises an exception that ends the process instead of failing the call
// (RaiseExceptionOnInvalidHandleReference, HandleExceptionsPermanentlyEnabled). Modes "1" and "2"
// run the update framework's own code in the process, whose handle use is not ours to vouch for;
// and the handles given on the command line are checked before, so a malformed one is refused
// with the helper's exit code, never an exception.
//
// Failure modes: none stops the helper. SetProcessMitigationPolicy is resolved from kernel32 at
// run time (Windows 8 and later have it); when it is missing, or a policy is refused (an older
// Windows that does not know a field, a policy set already), the helper runs on without it, as it
// did before these policies existed. The outcomes are returned for the tests; the helper reports
// none of them.
#pragma once

#include <cstdint>

#include <windows.h>

namespace orvo::helper::mitigations {

// SetProcessMitigationPolicy's type.
using SetPolicy = BOOL(WINAPI*)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);

enum class Outcome : std::uint8_t {
  applied,      // the call succeeded
  refused,      // the call failed; the helper runs without the policy
  unavailable,  // SetProcessMitigationPolicy is missing
};

struct LoadOutcome {
  Outcome imageLoad;
  Outcome extensionPoints;
};

// SetProcessMitigationPolicy from the loaded kernel32, or nullptr when it has none. A seam chosen
// at link time (seams.h): the shipped helper links mitigations_resolve_win.cpp; test builds may
// link a unit that gives a refusing function or none (tests/seams).
[[nodiscard]] SetPolicy resolve() noexcept;

// Sets the image load and the extension point policy through `set` (nullptr: both unavailable),
// each on its own: a refusal of one does not keep the other from being asked for.
LoadOutcome loadPolicies(SetPolicy set) noexcept;

// Sets the strict handle check policy through `set` (nullptr: unavailable).
Outcome strictHandles(SetPolicy set) noexcept;

}  // namespace orvo::helper::mitigations
