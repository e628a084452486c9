/*
 * Turns the build's signing key and built-in policy into catalog fixtures that tests can alter,
 * and hands finished catalogs to the trust library for a verdict. The key's seed comes from a
 * file, while the policy is parsed from the deployment header's text. Both meet in catalogFixture,
 * which fills the payload; buildCatalogFixture adds the check that they belong together.
 */
#include "build_catalogs.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "hex.h"
#include "orvo_deployment.h"
#include "orvo_update_trust.h"
#include "rules.h"

#ifdef _WIN32
#include "wine_path.h"
#endif

namespace orvo::testing {

namespace {

std::filesystem::path signingKeyFile() {
#ifdef _WIN32
  return std::filesystem::path(windowsPath(ORVO_SIGNING_KEY_FILE));
#else
  return std::filesystem::path(ORVO_SIGNING_KEY_FILE);
#endif
}

// The artifact the fixture's payload describes (its bytes are never downloaded in mode "0").
constexpr std::string_view kArtifact = "the installer of the next release";

}  // namespace

trust::Policy readPolicy(std::string_view document) {
  const auto policy =
      trust::read_policy({reinterpret_cast<const std::uint8_t*>(document.data()), document.size()});
  if (!policy) {
    throw std::runtime_error("a policy document cannot be read");
  }
  return *policy;
}

trust::Policy builtInPolicy() {
  return readPolicy(orvo::deployment::kPolicyDocument);
}

trust::Ed25519KeyPair readSigningKey(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // This catches a file that did not open. The iterators read the stream buffer directly and leave
  // the stream's state alone, so a short read shows up in the length check instead.
  if (!in.good() && !in.eof()) {
    throw std::runtime_error("a signing key file cannot be read");
  }
  // The size is tested first, so back() is never called on an empty string. With a 32-byte seed
  // the text is 65 characters; a carriage return before the line feed makes 66 and is refused.
  if (text.size() != 2 * trust::kEd25519SeedBytes + 1 || text.back() != '\n') {
    throw std::runtime_error("a signing key file is not 64 hex digits and a line feed");
  }
  trust::Ed25519KeyPair pair;
  if (!trust::hex_decode(std::string_view(text).substr(0, 2 * pair.seed.size()), pair.seed,
                         trust::HexLetters::lower)) {
    throw std::runtime_error("a signing key file holds a non-hex character");
  }
  // Derived from the seed, not stored beside it, so the two halves cannot disagree.
  const auto public_key = trust::ed25519_public_key(pair.seed);
  if (!public_key) {
    throw std::runtime_error("the public key of a signing key cannot be computed");
  }
  pair.public_key = *public_key;
  return pair;
}

trust::Ed25519KeyPair buildSigningKey() {
  return readSigningKey(signingKeyFile());
}

CatalogFixture buildCatalogFixture(std::uint64_t now) {
  const CatalogFixture fixture = catalogFixture(now, buildSigningKey(), builtInPolicy());
  // Without this check a mismatched pair would surface only later, as catalogs refused for their
  // signature.
  if (fixture.policy.public_key != fixture.key.public_key) {
    throw std::runtime_error("the build's signing key does not belong to the built-in policy");
  }
  return fixture;
}

CatalogFixture catalogFixture(std::uint64_t now, const trust::Ed25519KeyPair& key,
                              const trust::Policy& policy) {
  CatalogFixture fixture(key);
  fixture.now = now;
  fixture.policy = policy;

  const Bytes artifact = to_bytes(kArtifact);
  trust::Payload& payload = fixture.payload;
  payload.environment = fixture.policy.environment;
  payload.channel = fixture.policy.channel;
  payload.platform = fixture.policy.platform;
  payload.architecture = fixture.policy.architecture;
  // The running release is MAJOR.MINOR.BUILD with BUILD its patch component; the next one adds 1.
  const std::uint64_t next = std::stoull(fixture.policy.current_build) + 1;
  const std::string& current = fixture.policy.current_version;
  // The number comes from current_build, the prefix from current_version: "1.4.7" with build "7"
  // keeps "1.4." and gives "1.4.8", build "8" and release id "r-1.4.8".
  payload.version = current.substr(0, current.rfind('.') + 1) + std::to_string(next);
  payload.build = std::to_string(next);
  payload.release_id = "r-" + payload.version;
  payload.sequence = 1;
  // The subtraction is unsigned, so now must be at least 60 or the issue time wraps to a huge
  // value.
  payload.issued_at = now - 60;
  payload.expires_at = now + 86400;
  payload.size = artifact.size();
  payload.sha256 = trust::digest(artifact);
  payload.ed_signature = fixture.sign_base64(artifact);
  fixture.set_url();
  return fixture;
}

std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::int32_t verifyWithBuiltInPolicy(const Bytes& catalog, std::string_view stateDirectory,
                                     std::uint64_t now) {
  const std::string_view policy = orvo::deployment::kPolicyDocument;
  // Starts as null so that the unconditional free below gets a defined pointer whatever the
  // verdict.
  OrvoVerifiedOffer* offer = nullptr;
  const std::int32_t result = orvo_update_trust_verify(
      catalog.data(), catalog.size(), reinterpret_cast<const std::uint8_t*>(policy.data()),
      policy.size(), reinterpret_cast<const std::uint8_t*>(stateDirectory.data()),
      stateDirectory.size(), now, &offer);
  orvo_update_trust_offer_free(offer);
  return result;
}

}  // namespace orvo::testing
