// The generated deployment header against what the helper, the parent and the publisher rely on:
// the token's form, the policy document's exact shape and values, the framework's copy of the key,
// the pins' form, and the build's throwaway signing key belonging to the built-in policy, so that
// the trust library accepts this build's catalogs with this build's policy.
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base64.h"
#include "build_catalogs.h"
#include "catalog_fixture.h"
#include "crypto.h"
#include "helper/framework_key.h"
#include "orvo_deployment.h"
#include "orvo_update_trust.h"
#include "rules.h"

namespace {

using orvo::testing::builtInPolicy;
using orvo::testing::verifyWithBuiltInPolicy;

bool lowerHex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST(Deployment, HandshakeTokenIs64LowerCaseHexCharacters) {
  const std::string_view token = orvo::deployment::kHandshakeToken;
  EXPECT_EQ(token.size(), 64u);
  EXPECT_TRUE(lowerHex(token)) << token;
}

TEST(Deployment, PolicyDocumentIsCompactWithKeysInOrder) {
  // Writing the policy back in the canonical compact form gives the very same bytes: no white
  // space, the eight keys in their order, the key as 32 decimal integers.
  const orvo::trust::Policy policy = builtInPolicy();
  EXPECT_EQ(orvo::testing::CatalogFixture::policy_json(policy),
            std::string(orvo::deployment::kPolicyDocument));
}

TEST(Deployment, PolicyNamesTheHelpersLaneAndRunningRelease) {
  const orvo::trust::Policy policy = builtInPolicy();
  EXPECT_EQ(policy.environment, "production");
  EXPECT_EQ(policy.channel, "stable");
  EXPECT_EQ(policy.platform, "windows");
  EXPECT_EQ(policy.architecture, "x86_64");
  EXPECT_EQ(policy.current_version, orvo::deployment::kCurrentVersion);
  EXPECT_EQ(policy.current_build, orvo::deployment::kCurrentBuild);
  // The build number is the version's last component.
  const std::string version = orvo::deployment::kCurrentVersion;
  EXPECT_EQ(version.substr(version.rfind('.') + 1), orvo::deployment::kCurrentBuild);
}

TEST(Deployment, ArtifactPrefixIsAnHttpsHostRoot) {
  const std::string prefix = builtInPolicy().artifact_prefix;
  EXPECT_TRUE(orvo::trust::safe_prefix(prefix)) << prefix;
  ASSERT_EQ(prefix.rfind("https://", 0), 0u) << prefix;
  // Scheme, host, one "/": no path below the host.
  EXPECT_EQ(prefix.find('/', 8), prefix.size() - 1) << prefix;
}

TEST(Deployment, PublicKeyIsAValidKeyAndTheFrameworkGetsTheSameOne) {
  const orvo::trust::Policy policy = builtInPolicy();
  EXPECT_TRUE(orvo::trust::ed25519_public_key_valid(policy.public_key));
  const std::string base64 = orvo::helper::frameworkPublicKey(orvo::deployment::kPublicKeyHex);
  EXPECT_EQ(base64.size(), 44u);
  const auto decoded = orvo::trust::base64_decode(base64);
  ASSERT_TRUE(decoded.has_value()) << base64;
  EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), policy.public_key.begin(),
                         policy.public_key.end()));
}

TEST(Deployment, LibraryPinsAreUnsetOrDigests) {
  // Empty means "not pinned yet" (every library refused); anything else is a SHA-256 in hex.
  for (const std::string_view pin : {std::string_view(orvo::deployment::kWebView2LoaderSha256),
                                     std::string_view(orvo::deployment::kWinSparkleSha256)}) {
    EXPECT_TRUE(pin.empty() || (pin.size() == 64 && lowerHex(pin))) << pin;
  }
}

TEST(Deployment, BuildSigningKeyBelongsToThePolicy) {
  EXPECT_EQ(orvo::testing::buildSigningKey().public_key, builtInPolicy().public_key);
}

TEST(Deployment, TrustLibraryAcceptsTheBuildsCatalogsWithTheBuiltInPolicy) {
  // The built-in policy is readable and configured (never result 2), and it tells the build's key
  // from any other.
  const std::uint64_t now = 1'800'000'000;
  const orvo::testing::CatalogFixture fixture = orvo::testing::buildCatalogFixture(now);
  {
    const orvo::testing::TempDir state;
    EXPECT_EQ(verifyWithBuiltInPolicy(fixture.catalog(), state.str(), now), ORVO_UPDATE_TRUST_OK);
  }
  {
    orvo::testing::CatalogFixture foreign = fixture;
    const auto other = orvo::trust::ed25519_generate();
    ASSERT_TRUE(other.has_value());
    foreign.key = *other;
    const orvo::testing::TempDir state;
    EXPECT_EQ(verifyWithBuiltInPolicy(foreign.catalog(), state.str(), now),
              ORVO_UPDATE_TRUST_SIGNATURE);
  }
}

}  // namespace
