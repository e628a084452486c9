// Access to the verified offer, for the update check, the session driver and the framework
// callbacks (any thread):
//  - `authorized`: 1 when `live` holds, an offer exists and the trust library confirms, by a full
//    re-verification at the current time (seams::now), that it is still valid; else 0. Never
//    throws. Two calls at the same moment contend for the state directory's lock, so one of them
//    can give 0.
//  - `field`: one text field of the offer (ORVO_UPDATE_TRUST_FIELD_*), or throws
//    std::runtime_error("field") when it cannot be copied or exceeds
//    ORVO_UPDATE_TRUST_MAX_FIELD_BYTES characters.
#pragma once

#include <cstdint>
#include <string>

#include "helper/context.h"

namespace orvo::helper {

int authorized(const Context& context) noexcept;

std::string field(const Context& context, std::uint32_t index);

}  // namespace orvo::helper
