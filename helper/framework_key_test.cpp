// The framework's form of the public key: hex decoding in front of the trust library's Base64,
// and the build's own key.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base64.h"
#include "helper/framework_key.h"
#include "orvo_deployment.h"

namespace {

using orvo::helper::frameworkPublicKey;

struct KeyRow {
  const char* hex;
  const char* base64;  // null: refused with "key"
};

TEST(FrameworkKey, HexBecomesBase64OfTheSameBytes) {
  // The Base64 column is RFC 4648's test vectors ("f", "fo", "foo", ...) and an all-ones byte,
  // which a wrong nibble order or sign extension would change.
  const std::vector<KeyRow> rows = {
      {"", ""},
      {"66", "Zg=="},
      {"666f", "Zm8="},
      {"666f6f", "Zm9v"},
      {"666f6f62", "Zm9vYg=="},
      {"666f6f6261", "Zm9vYmE="},
      {"666f6f626172", "Zm9vYmFy"},
      {"ff", "/w=="},
      {"0f", "Dw=="},
      {"6", nullptr},
      {"666", nullptr},
      {"6G", nullptr},
      {"FF", nullptr},
      {"0x", nullptr},
      {" 66", nullptr},
  };
  for (const KeyRow& row : rows) {
    SCOPED_TRACE(std::string("hex \"") + row.hex + "\"");
    if (row.base64 == nullptr) {
      EXPECT_THROW(frameworkPublicKey(row.hex), std::runtime_error);
    } else {
      EXPECT_EQ(frameworkPublicKey(row.hex), row.base64);
    }
  }
}

// The build's key: 44 characters that decode, with the trust library's strict decoder, to the 32
// bytes the hex value spells.
TEST(FrameworkKey, BuildKeyRoundTripsThroughTheTrustLibrary) {
  const std::string_view hex = orvo::deployment::kPublicKeyHex;
  ASSERT_EQ(hex.size(), 64u);
  const std::string base64 = frameworkPublicKey(hex);
  EXPECT_EQ(base64.size(), 44u);
  const auto decoded = orvo::trust::base64_decode(base64);
  ASSERT_TRUE(decoded.has_value()) << base64;
  std::string again;
  for (const std::uint8_t byte : *decoded) {
    static constexpr char kDigits[] = "0123456789abcdef";
    again += kDigits[byte >> 4];
    again += kDigits[byte & 15];
  }
  EXPECT_EQ(again, hex);
}

}  // namespace
