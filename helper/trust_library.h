// The trust library as the helper's modules call it: a table of the four calls they make
// (orvo_update_trust.h), reached through the run's context (helper/context.h). Every run of the
// helper uses kLinkedTrustLibrary, the library linked into the program; the helper's unit tests
// put a table of their own into the context, so that a case decides what the library answers
// while every other part of the helper stays as it ships.
//
// Each entry has the contract of the library function of the same name: results and failure
// modes are the library's (result codes ORVO_UPDATE_TRUST_*, 0 sizes on failure), none throws,
// and a table's entries may be called from any thread.
#pragma once

#include "orvo_update_trust.h"

namespace orvo::helper {

struct TrustLibrary {
  decltype(&orvo_update_trust_verify) verify;
  decltype(&orvo_update_trust_offer_revalidate) revalidate;
  decltype(&orvo_update_trust_offer_copy) copy;
  decltype(&orvo_update_trust_offer_size) size;
};

inline constexpr TrustLibrary kLinkedTrustLibrary{
    &orvo_update_trust_verify, &orvo_update_trust_offer_revalidate, &orvo_update_trust_offer_copy,
    &orvo_update_trust_offer_size};

}  // namespace orvo::helper
