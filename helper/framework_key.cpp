#include "helper/framework_key.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "base64.h"
#include "hex.h"

namespace orvo::helper {

std::string frameworkPublicKey(std::string_view hex) {
  std::vector<std::uint8_t> bytes(hex.size() / 2);
  if (!orvo::trust::hex_decode(hex, bytes, orvo::trust::HexLetters::lower)) {
    throw std::runtime_error("key");
  }
  return orvo::trust::base64_encode(bytes);
}

}  // namespace orvo::helper
