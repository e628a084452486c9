// The catalog path comes from the build's deployment values, the same the helper's download code
// requests; nothing here downloads.
#include <cstddef>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "base64.h"
#include "catalog_route_win.h"
#include "orvo_deployment.h"
#include "server_control.h"
#include "utf8_win.h"

namespace orvo::testing {

const std::string& catalogPath() {
  // Converted once and kept for the life of the program, so the returned reference stays valid.
  static const std::string path = narrow(orvo::deployment::kCatalogPath);
  return path;
}

void serveCatalog(const std::string& body) {
  serveCatalogAt(catalogPath(), body);
}

void serveCatalogAt(const std::string& path, const std::string& body) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
  // Base64 lets the body hold any bytes, including zeros and invalid UTF-8, which a JSON string
  // could not carry unchanged.
  server::route(path, "body", {{"base64", trust::base64_encode({bytes, body.size()})}});
}

std::size_t catalogRequests() {
  std::size_t count = 0;
  for (const nlohmann::json& request : server::requests()) {
    // Other paths are skipped before the method check, so a different method elsewhere does not
    // throw.
    if (request.at("path").get<std::string>() != catalogPath()) {
      continue;
    }
    if (request.at("method").get<std::string>() != "GET") {
      throw std::runtime_error("the catalog was requested with " +
                               request.at("method").get<std::string>());
    }
    ++count;
  }
  return count;
}

std::size_t requestsFor(const std::string& path) {
  std::size_t count = 0;
  for (const nlohmann::json& request : server::requests()) {
    // The comparison is exact, so the path must be spelled just as the server recorded it.
    if (request.at("path").get<std::string>() == path) {
      ++count;
    }
  }
  return count;
}

}  // namespace orvo::testing
