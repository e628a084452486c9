/*
 * Converts the signing seed between its 32 raw bytes and a hexadecimal text file, leaving file
 * access and permissions to the private file functions. Each buffer here that holds the seed or
 * its text has an owner whose destructor overwrites it, so early exits by exception clear it as
 * well.
 */
#include "secret_key.h"

#include <algorithm>
#include <string>
#include <vector>

#include "failure.h"
#include "options.h"
#include "private_file.h"

namespace orvo::catalog {

namespace {

constexpr std::size_t kHexDigits = 2 * SecretSeed::kBytes;
// 64 digits and two line-end bytes make 66; read_private_file refuses anything longer.
constexpr std::size_t kLongestFile = kHexDigits + 2;  // digits, CR, LF
constexpr char kDigits[] = "0123456789abcdef";

// Returns 0 to 15, or -1 for any other byte: 'b' and 'B' both give 11.
int nibble(std::uint8_t c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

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
  // Reserving all 65 bytes up front keeps the vector from growing, which would leave uncleared
  // copies of digits in freed memory.
  text.bytes.reserve(kHexDigits + 1);
  for (const std::uint8_t byte : seed.bytes()) {
    text.bytes.push_back(static_cast<std::uint8_t>(kDigits[byte >> 4]));
    text.bytes.push_back(static_cast<std::uint8_t>(kDigits[byte & 0x0F]));
  }
  text.bytes.push_back('\n');
  create_private_file(path, text.bytes);
}

SecretSeed read_secret_key(const std::filesystem::path& path) {
  WipedBytes text{read_private_file(path, kLongestFile)};
  std::size_t length = text.bytes.size();
  // A CR is dropped only in front of an LF, so lengths 64, 65 and 66 can all come down to 64. A
  // lone trailing CR stays and fails the length test.
  if (length > 0 && text.bytes[length - 1] == '\n') {
    --length;
    if (length > 0 && text.bytes[length - 1] == '\r') {
      --length;
    }
  }
  const std::string refusal = "secret key file \"" + path_utf8(path) +
                              "\" does not hold a secret key (64 hexadecimal digits and a line "
                              "feed, as written by keygen)";
  if (length != kHexDigits) {
    throw ToolError(refusal);
  }
  SecretSeed seed;
  for (std::size_t i = 0; i < SecretSeed::kBytes; ++i) {
    const int high = nibble(text.bytes[2 * i]);
    const int low = nibble(text.bytes[2 * i + 1]);
    if (high < 0 || low < 0) {
      throw ToolError(refusal);
    }
    // The first digit is the high half: '3' and 'f' give (3 << 4) | 15 = 63.
    seed.bytes_[i] = static_cast<std::uint8_t>((high << 4) | low);
  }
  return seed;
}

}  // namespace orvo::catalog
