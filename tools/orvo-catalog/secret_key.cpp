/*
 * Converts a key seed between its 32 bytes in memory and its hexadecimal text file, clearing the
 * buffers used on the way. Writing and reading both hold the text in a scope object that zeroes it
 * on destruction, including when an exception passes through.
 */
#include "secret_key.h"

#include <algorithm>
#include <string>
#include <vector>

#include "failure.h"
#include "hex.h"
#include "options.h"
#include "output_file.h"
#include "private_file.h"

namespace orvo::catalog {

namespace {

constexpr std::size_t kHexDigits = 2 * SecretSeed::kBytes;
constexpr std::size_t kLongestFile = kHexDigits + 2;  // digits, CR, LF
constexpr char kDigits[] = "0123456789abcdef";

// Holds the file's bytes and clears them on every path.
struct WipedBytes {
  std::vector<std::uint8_t> bytes;
  ~WipedBytes() { wipe(bytes); }
};

}  // namespace

void wipe(std::span<std::uint8_t> bytes) noexcept {
  // Writes through a volatile pointer count as observable, so they stay even though the memory is
  // not read again.
  volatile std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    p[i] = 0;
  }
}

SecretSeed::SecretSeed(std::span<const std::uint8_t, kBytes> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

SecretSeed::SecretSeed(SecretSeed&& other) noexcept : bytes_(other.bytes_) {
  wipe(other.bytes_);
}

SecretSeed::~SecretSeed() {
  wipe(bytes_);
}

void write_secret_key(const std::filesystem::path& path, const SecretSeed& seed) {
  WipedBytes text;
  // Reserving all 65 bytes up front prevents a reallocation, which would free a block holding
  // digits without clearing it.
  text.bytes.reserve(kHexDigits + 1);
  for (const std::uint8_t byte : seed.bytes()) {
    // High half first: the byte 0xA7 becomes "a7".
    text.bytes.push_back(static_cast<std::uint8_t>(kDigits[byte >> 4]));
    text.bytes.push_back(static_cast<std::uint8_t>(kDigits[byte & 0x0F]));
  }
  text.bytes.push_back('\n');
  write_output(path, text.bytes, OutputKind::secret, option_label("secret", path));
}

SecretSeed read_secret_key(const std::filesystem::path& path) {
  const std::string label = option_label("secret", path);
  WipedBytes text{read_private_file(path, kLongestFile, label)};
  std::size_t length = text.bytes.size();
  // At most one line end is removed, and a CR only before an LF. 66 bytes ending in CR LF leave
  // 64; an overlong file comes in as 67 bytes and leaves at least 65, so it is refused.
  if (length > 0 && text.bytes[length - 1] == '\n') {
    --length;
    if (length > 0 && text.bytes[length - 1] == '\r') {
      --length;
    }
  }
  const std::string refusal = label + " is not a secret key file: " + std::string(kKeyFileForm);
  if (length != kHexDigits) {
    throw ToolError(refusal);
  }
  SecretSeed seed;
  // Upper-case digits are read too: a key file edited by hand stays usable.
  if (!trust::hex_decode(std::span<const std::uint8_t>(text.bytes.data(), kHexDigits), seed.bytes_,
                         trust::HexLetters::either)) {
    throw ToolError(refusal);
  }
  return seed;
}

}  // namespace orvo::catalog
