// Deployment seam of the shipped helper and of its test builds: the values this build was
// configured with (cmake/Deployment.cmake), read from the generated header and nowhere else.
#include <array>
#include <cstddef>
#include <iterator>

#include "helper/seams.h"
#include "orvo_deployment.h"

namespace orvo::helper::seams {

std::string_view handshakeToken() noexcept {
  return orvo::deployment::kHandshakeToken;
}

namespace {

// The header's server table in the seam's type, in the same order.
constexpr auto kServers = [] {
  std::array<CatalogServer, std::size(orvo::deployment::kCatalogServers)> servers{};
  for (std::size_t i = 0; i < servers.size(); ++i) {
    servers[i] = {orvo::deployment::kCatalogServers[i].host,
                  orvo::deployment::kCatalogServers[i].port};
  }
  return servers;
}();

}  // namespace

std::span<const CatalogServer> catalogServers() noexcept {
  return kServers;
}

const wchar_t* catalogPath() noexcept {
  return orvo::deployment::kCatalogPath;
}

std::string_view currentVersion() noexcept {
  return orvo::deployment::kCurrentVersion;
}

std::string_view currentBuild() noexcept {
  return orvo::deployment::kCurrentBuild;
}

std::string_view policyDocument() noexcept {
  return orvo::deployment::kPolicyDocument;
}

std::string_view publicKeyHex() noexcept {
  return orvo::deployment::kPublicKeyHex;
}

}  // namespace orvo::helper::seams
