// Deployment seam of the shipped helper and of its test builds: the values this build was
// configured with (cmake/Deployment.cmake), read from the generated header and nowhere else.
#include "helper/seams.h"
#include "orvo_deployment.h"

namespace orvo::helper::seams {

std::string_view handshakeToken() noexcept {
  return orvo::deployment::kHandshakeToken;
}

const wchar_t* catalogHost() noexcept {
  return orvo::deployment::kCatalogHost;
}

std::uint16_t catalogPort() noexcept {
  return orvo::deployment::kCatalogPort;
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
