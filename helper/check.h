// The update check: the body of every helper run after the handshake. It downloads the catalog,
// opens the per-user state directory, has the trust library verify the catalog against the
// built-in policy at the current time, and reports the outcome: "up_to_date" for a genuine catalog
// offering nothing newer, "error"/"catalog_rejected" for any other refusal, and for a verified
// newer release "available" (mode "0") or the framework session (modes "1" and "2"). It sets the
// context's `offer`, `version` and `build` before any framework thread exists.
//
// Failures are thrown as std::runtime_error carrying one reason word ("encoding", "permission",
// and those of the calls made here: the catalog download's, the state directory's, "field", and
// the session driver's); the run reports every one as "error"/"check_failed".
#pragma once

#include <string_view>

#include "helper/context.h"

namespace orvo::helper {

// `mode` is one of "0", "1" and "2" (already checked by the handshake).
void check(Context& context, std::wstring_view mode);

}  // namespace orvo::helper
