// The catalog path comes from the helper's own download code, so the tests request what the
// helper requests; nothing here downloads.
#include <cstddef>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "base64.h"
#include "catalog_route_win.h"
#include "helper/catalog_win.h"
#include "server_control.h"

namespace orvo::testing {

const std::string& catalogPath() {
  static const std::string path = [] {
    std::string narrow;
    for (const wchar_t* c = orvo::helper::kCatalogPath; *c != L'\0'; ++c) {
      narrow += static_cast<char>(*c);  // an ASCII constant
    }
    return narrow;
  }();
  return path;
}

void serveCatalog(const std::string& body) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
  server::route(catalogPath(), "body", {{"base64", trust::base64_encode({bytes, body.size()})}});
}

std::size_t catalogRequests() {
  std::size_t count = 0;
  for (const nlohmann::json& request : server::requests()) {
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

}  // namespace orvo::testing
