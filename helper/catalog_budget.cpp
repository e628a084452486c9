// Catalog-budget seam of the shipped helper: the round over the catalog servers takes at most
// kCatalogBudgetMs from its first request.
#include "helper/catalog_round.h"
#include "helper/seams.h"

namespace orvo::helper::seams {

std::uint64_t catalogBudgetMs() noexcept {
  return kCatalogBudgetMs;
}

}  // namespace orvo::helper::seams
