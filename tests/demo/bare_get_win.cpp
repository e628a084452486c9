// The network baseline of the start-up measurement (not a test): one HTTPS GET of the catalog,
// made by the helper's own download code (helper/catalog_win.h: the same WinHTTP settings, the
// primary catalog server and path from this build's deployment values, WinHTTP and BCrypt loaded
// from the system folder the same way), and nothing else: no handshake, no block, no verification,
// no trust state. Ends with exit code 0 when a non-empty body arrived, 1 (naming the reason word on
// stderr) otherwise, so that a failed request is never timed as if it had succeeded.
#include <cstdio>
#include <exception>
#include <string>

#include "helper/catalog_round.h"
#include "helper/catalog_win.h"
#include "helper/seams.h"

int main() {
  try {
    // The primary catalog server with the whole budget: what the helper's first request gets.
    const std::string body =
        orvo::helper::downloadCatalog(orvo::helper::seams::catalogServers().front(),
                                      orvo::helper::kCatalogBudgetMs, [] { return true; });
    return body.empty() ? 1 : 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvo_bare_get: %s\n", error.what());
    return 1;
  }
}
