/*
 * Decodes the hex text pair by pair into bytes and hands them to the trust library's encoder, so a
 * bad digit throws before anything is encoded.
 */
#include "helper/framework_key.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "base64.h"

namespace orvo::helper {
namespace {

int nibble(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  throw std::runtime_error("key");
}

}  // namespace

std::string frameworkPublicKey(std::string_view hex) {
  if (hex.size() % 2 != 0) {
    throw std::runtime_error("key");
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // The high digit comes first: "0f" gives 0 << 4 | 15 = 15.
    bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return orvo::trust::base64_encode(bytes);
}

}  // namespace orvo::helper
