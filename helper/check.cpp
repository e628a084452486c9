#include "helper/check.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "helper/catalog_round.h"
#include "helper/catalog_win.h"
#include "helper/live.h"
#include "helper/offer_access.h"
#include "helper/orvo_files.h"
#include "helper/seams.h"
#include "helper/session_win.h"

namespace orvo::helper {

void check(Context& context, orvo::Mode mode) {
  // The state directory is looked up when the first catalog has arrived, as without mirrors.
  std::string directory;
  const std::string_view policy = seams::policyDocument();
  const auto stillWanted = [&context] { return live(context); };
  const std::span<const seams::CatalogServer> servers = seams::catalogServers();

  // Each server's catalog goes to the trust library as it arrives; only a catalog that verifies
  // leaves an offer (the trust library leaves none on any other result), and the round stops
  // there, so the offer revalidated later is the accepted server's.
  const CatalogRoundResult round = catalogRound(
      servers.size(), seams::catalogBudgetMs(), [] { return GetTickCount64(); }, stillWanted,
      [&](std::size_t index, std::uint64_t allowanceMs) {
        CatalogAttempt attempt;
        std::string body;
        try {
          body = context.download(servers[index], allowanceMs, stillWanted);
        } catch (const std::runtime_error& error) {
          attempt.failure = error.what();
          return attempt;
        }
        attempt.delivered = true;
        if (directory.empty()) {
          directory = orvo::toUtf8(orvo::stateDirectory(orvo::kApplicationName));
        }
        attempt.result = context.trust->verify(
            reinterpret_cast<const std::uint8_t*>(body.data()), body.size(),
            reinterpret_cast<const std::uint8_t*>(policy.data()), policy.size(),
            reinterpret_cast<const std::uint8_t*>(directory.data()), directory.size(), seams::now(),
            &context.offer);
        return attempt;
      });

  switch (round.verdict) {
    case CatalogVerdict::accepted:
      break;
    case CatalogVerdict::up_to_date:
      emitPlain(context, orvo::kStateUpToDate, orvo::kDetailVerified);
      return;
    case CatalogVerdict::local_fault:
    case CatalogVerdict::rejected:
      emitPlain(context, orvo::kStateError, orvo::kDetailCatalogRejected);
      return;
    case CatalogVerdict::failed:
    case CatalogVerdict::abandoned:
      throw std::runtime_error(round.failure.empty() ? "network" : round.failure);
  }

  context.version = field(context, ORVO_UPDATE_TRUST_FIELD_VERSION);
  context.build = field(context, ORVO_UPDATE_TRUST_FIELD_BUILD);
  if (authorized(context) == 0) {
    throw std::runtime_error("permission");
  }
  if (orvo::runsFramework(mode)) {
    runSession(context, loadFramework(context), mode);
    return;
  }
  emitOffer(context, orvo::kStateAvailable, orvo::kDetailVerified);
}

}  // namespace orvo::helper
