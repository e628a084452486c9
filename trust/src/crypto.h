// Hashes and Ed25519 on libgcrypt, the trust library's only cryptography.
//
// Verification is the strict form: S below the group order L; R and the key decoded per RFC 8032
// (non-canonical encodings refused) to points not of small order (a mixed-order key is valid);
// k = SHA-512(R || A || M) mod L; the encoding of [S]B - [k]A equals R byte for byte. libgcrypt's
// own gcry_pk_verify is not used for it: it is lenient and aborts on some keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace orvo::trust {

inline constexpr std::size_t kEd25519SeedBytes = 32;
inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

// Prepares libgcrypt once per process (thread-safe; every function below calls it). False when
// the library cannot be initialised; the functions below then fail closed.
bool crypto_ready() noexcept;

[[nodiscard]] std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::array<std::uint8_t, 64> sha512(std::span<const std::uint8_t> bytes);

// Wrong lengths give false.
bool ed25519_verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature) noexcept;
// The key decodes (canonically) to a curve point that is not of small order.
bool ed25519_public_key_valid(std::span<const std::uint8_t> public_key) noexcept;

// Signing side, for the publisher tool and the tests' fixtures. A secret key is its 32-byte seed.
struct Ed25519KeyPair {
  std::array<std::uint8_t, kEd25519SeedBytes> seed{};
  std::array<std::uint8_t, kEd25519PublicKeyBytes> public_key{};
};
[[nodiscard]] std::optional<Ed25519KeyPair> ed25519_generate();
[[nodiscard]] std::optional<std::array<std::uint8_t, 32>> ed25519_public_key(
    std::span<const std::uint8_t> seed);
[[nodiscard]] std::optional<std::array<std::uint8_t, 64>> ed25519_sign(
    std::span<const std::uint8_t> seed, std::span<const std::uint8_t> message);

}  // namespace orvo::trust
