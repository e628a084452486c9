/*
 * Carries a catalog from download through verification to a report. A refused or not newer catalog
 * ends in one plain event and a normal return, while a failed step leaves by exception. Only an
 * accepted offer reaches the authorization test.
 */
#include "helper/check.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "helper/catalog_win.h"
#include "helper/live.h"
#include "helper/offer_access.h"
#include "helper/orvo_files.h"
#include "helper/seams.h"
#include "helper/session_win.h"

namespace orvo::helper {

void check(Context& context, std::wstring_view mode) {
  // Comes first so that a failed download throws before stateDirectory creates any folder.
  const std::string body = catalog([&context] { return live(context); });
  const std::string directory = orvo::toUtf8(orvo::stateDirectory(orvo::kApplicationName));
  const std::string_view policy = seams::policyDocument();

  const std::int32_t result =
      orvo_update_trust_verify(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(),
                               reinterpret_cast<const std::uint8_t*>(policy.data()), policy.size(),
                               reinterpret_cast<const std::uint8_t*>(directory.data()),
                               directory.size(), seams::now(), &context.offer);
  // Tested before the general refusal below, which would otherwise report this result as an error.
  if (result == ORVO_UPDATE_TRUST_NOT_NEWER) {
    emitPlain(context, orvo::kStateUpToDate, orvo::kDetailVerified);
    return;
  }
  if (result != ORVO_UPDATE_TRUST_OK) {
    emitPlain(context, orvo::kStateError, orvo::kDetailCatalogRejected);
    return;
  }

  // Filled before emitOffer, which reads both strings from the context.
  context.version = field(context, ORVO_UPDATE_TRUST_FIELD_VERSION);
  context.build = field(context, ORVO_UPDATE_TRUST_FIELD_BUILD);
  if (authorized(context) == 0) {
    throw std::runtime_error("permission");
  }
  // Mode "1" passes false and "2" true; "0" falls through to the single event.
  if (mode == L"1" || mode == L"2") {
    runSession(context, loadFramework(context), mode == L"2");
    return;
  }
  emitOffer(context, orvo::kStateAvailable, orvo::kDetailVerified);
}

}  // namespace orvo::helper
