// The update check: the body of every helper run after the handshake. It asks the catalog servers
// in the build's order (helper/catalog_round.h: one budget, a share per server, the next one after
// a failed download or a catalog refused as not genuine or stale), has the trust library verify
// each catalog that arrives against the built-in policy and the per-user state directory at the
// current time, and reports the round's outcome in one event: "up_to_date" for a genuine catalog
// offering nothing newer, "error"/"catalog_rejected" for a local fault or when every server that
// answered was refused, and for a verified newer release "available" (mode "0") or the framework
// session (modes "1" and "2"). It sets the context's `offer` (the accepted server's), `version`
// and `build` before any framework thread exists. The downloads and the trust library are the
// context's (`download`, `trust`: the shipped ones in every run of the helper).
//
// Failures are thrown as std::runtime_error carrying one reason word ("encoding", "permission",
// and those of the calls made here: the last catalog download's when no server delivered a
// catalog, "deadline" when the parent went, the state directory's, "field", and the session
// driver's); the run reports every one as "error"/"check_failed".
#pragma once

#include "helper/context.h"
#include "orvo/mode.h"

namespace orvo::helper {

// `mode` as the entry point parsed it.
void check(Context& context, orvo::Mode mode);

}  // namespace orvo::helper
