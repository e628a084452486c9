// Fuzz target: strict Ed25519 on arbitrary keys, signatures and messages. Input: 32 bytes of key,
// 64 bytes of signature, then the message. For every input:
//  - neither the key test nor the verification crashes (libgcrypt aborts the process on some
//    special points when its own decoder or verifier is used; the library must never reach them);
//  - an accepted signature has a valid key, a canonical S below the group order and an R that is
//    not of small order;
//  - with the key bytes taken as a secret seed: the signature made over the message verifies under
//    the derived public key, and neither that signature with S + L (the malleable twin) nor the
//    same signature over the message with one more byte verifies.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "check.h"
#include "crypto.h"

namespace {

using namespace orvo::trust;

// The group order L, little-endian.
constexpr std::array<std::uint8_t, 32> kOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// Whether the 32 little-endian bytes are below L.
bool below_order(std::span<const std::uint8_t> s) {
  for (std::size_t i = s.size(); i-- > 0;) {
    if (s[i] != kOrder[i]) {
      return s[i] < kOrder[i];
    }
  }
  return false;
}

// S + L, little-endian (no overflow: S < L < 2^253).
void add_order(std::span<std::uint8_t> s) {
  unsigned carry = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned sum = s[i] + kOrder[i] + carry;
    s[i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kEd25519PublicKeyBytes + kEd25519SignatureBytes) {
    return 0;
  }
  const std::span<const std::uint8_t> key(data, kEd25519PublicKeyBytes);
  const std::span<const std::uint8_t> signature(data + kEd25519PublicKeyBytes,
                                                kEd25519SignatureBytes);
  const std::span<const std::uint8_t> message(
      data + kEd25519PublicKeyBytes + kEd25519SignatureBytes,
      size - kEd25519PublicKeyBytes - kEd25519SignatureBytes);

  const bool key_valid = ed25519_public_key_valid(key);
  if (ed25519_verify(key, message, signature)) {
    ORVO_FUZZ_REQUIRE(key_valid);
    ORVO_FUZZ_REQUIRE(below_order(signature.last(32)));
    ORVO_FUZZ_REQUIRE(ed25519_public_key_valid(signature.first(32)));
  }

  const auto derived = ed25519_public_key(key);
  ORVO_FUZZ_REQUIRE(derived.has_value());
  ORVO_FUZZ_REQUIRE(ed25519_public_key_valid(*derived));
  auto made = ed25519_sign(key, message);
  ORVO_FUZZ_REQUIRE(made.has_value());
  ORVO_FUZZ_REQUIRE(ed25519_verify(*derived, message, *made));
  std::vector<std::uint8_t> longer(message.begin(), message.end());
  longer.push_back(data[0]);
  ORVO_FUZZ_REQUIRE(!ed25519_verify(*derived, longer, *made));
  add_order(std::span(*made).last(32));
  ORVO_FUZZ_REQUIRE(!ed25519_verify(*derived, message, *made));
  return 0;
}
