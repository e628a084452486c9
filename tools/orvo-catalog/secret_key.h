// The publisher's secret key: the 32-byte Ed25519 seed of the catalog-signing key pair.
//
// Stored in a text file of exactly 64 lower-case hexadecimal digits followed by one line feed
// (upper-case digits and a missing or CR LF line end are read too). The file is created new and
// owner-only, and is read only when others cannot read it (see private_file.h). The seed is
// never printed; the memory holding it is cleared when it is no longer needed.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace orvo::catalog {

class SecretSeed {
 public:
  static constexpr std::size_t kBytes = 32;
  SecretSeed() = default;
  explicit SecretSeed(std::span<const std::uint8_t, kBytes> bytes);
  ~SecretSeed();
  // Moving copies the seed and clears the source; copying is not offered.
  SecretSeed(SecretSeed&& other) noexcept;
  SecretSeed(const SecretSeed&) = delete;
  SecretSeed& operator=(const SecretSeed&) = delete;
  SecretSeed& operator=(SecretSeed&&) = delete;
  std::span<const std::uint8_t, kBytes> bytes() const noexcept { return bytes_; }

 private:
  friend SecretSeed read_secret_key(const std::filesystem::path& path);
  std::array<std::uint8_t, kBytes> bytes_{};
};

// What a secret key file holds and which command makes one, as refusals state it.
inline constexpr std::string_view kKeyFileForm =
    "it must hold exactly 64 hexadecimal digits and a line feed, as `orvo-catalog keygen "
    "--secret <file>` writes one";

// Writes a new secret key file (write_output's OutputKind::secret); an existing name is refused.
void write_secret_key(const std::filesystem::path& path, const SecretSeed& seed);

// Reads a secret key file; a file others can read, or one not in the text form above, is refused.
SecretSeed read_secret_key(const std::filesystem::path& path);

// Overwrites memory in a way the compiler does not remove.
void wipe(std::span<std::uint8_t> bytes) noexcept;

}  // namespace orvo::catalog
