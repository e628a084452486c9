/*
 * Boils a series of server attempts down to one verdict. catalogRound drives the loop: it gets
 * each server's share from catalogAllowance and passes a delivered result to catalogStep. Nothing
 * is kept between calls; what is learned gathers in the returned round, so a result or reason word
 * from an earlier server can still stand beside a later verdict.
 */
#include "helper/catalog_round.h"

#include "orvo_update_trust.h"

namespace orvo::helper {

CatalogStep catalogStep(std::int32_t result) noexcept {
  switch (result) {
    case ORVO_UPDATE_TRUST_OK:
      return CatalogStep::accept;
    case ORVO_UPDATE_TRUST_INPUT:
    case ORVO_UPDATE_TRUST_SIGNATURE:
    case ORVO_UPDATE_TRUST_IDENTITY:
    case ORVO_UPDATE_TRUST_EXPIRED:
    case ORVO_UPDATE_TRUST_ROLLBACK:
      return CatalogStep::next;
    default:
      // ORVO_UPDATE_TRUST_NOT_NEWER, and the local faults (internal, policy, state) or a code this
      // build does not know: another server's catalog could not change them.
      return CatalogStep::stop;
  }
}

std::uint64_t catalogAllowance(std::uint64_t leftMs, std::size_t serversLeft) noexcept {
  // Zero servers divides by one, which keeps the division defined.
  return leftMs / (serversLeft == 0 ? 1 : serversLeft);
}

CatalogRoundResult catalogRound(std::size_t servers, std::uint64_t budgetMs,
                                const std::function<std::uint64_t()>& clockMs,
                                const std::function<bool()>& stillWanted,
                                const CatalogAttemptFunction& attempt) {
  CatalogRoundResult round;
  bool refused = false;
  const std::uint64_t start = clockMs();
  for (std::size_t index = 0; index < servers; ++index) {
    if (!stillWanted()) {
      round.verdict = CatalogVerdict::abandoned;
      round.failure = "deadline";
      return round;
    }
    // Unsigned arithmetic: the clock must not run backwards, and comparing before subtracting
    // turns 25000 ms spent of 20000 into 0 left instead of a huge wrapped number.
    const std::uint64_t elapsed = clockMs() - start;
    const std::uint64_t left = elapsed < budgetMs ? budgetMs - elapsed : 0;
    const std::uint64_t allowance = catalogAllowance(left, servers - index);
    if (allowance == 0) {
      // An earlier download's reason word is kept.
      if (round.failure.empty()) {
        round.failure = "deadline";
      }
      break;
    }
    const CatalogAttempt answer = attempt(index, allowance);
    ++round.asked;
    if (!answer.delivered) {
      round.failure = answer.failure;
      continue;
    }
    round.result = answer.result;
    switch (catalogStep(answer.result)) {
      case CatalogStep::accept:
        round.verdict = CatalogVerdict::accepted;
        round.server = index;
        return round;
      case CatalogStep::stop:
        round.verdict = answer.result == ORVO_UPDATE_TRUST_NOT_NEWER ? CatalogVerdict::up_to_date
                                                                     : CatalogVerdict::local_fault;
        round.server = index;
        return round;
      case CatalogStep::next:
        // Remembered separately, since a later failed download must not turn the verdict back into
        // failed.
        refused = true;
        break;
    }
  }
  round.verdict = refused ? CatalogVerdict::rejected : CatalogVerdict::failed;
  return round;
}

}  // namespace orvo::helper
