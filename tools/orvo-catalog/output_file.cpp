#include <random>
#include <string>

#include "output_file.h"

namespace orvo::catalog {

std::string existing_name_refusal(std::string_view label) {
  return std::string(label) +
         ": refusing to overwrite: the name exists already (a secret key file is never replaced)";
}

std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  // std::random_device draws from the system's generator (getrandom on Linux, rand_s on Windows).
  std::random_device random;
  constexpr char kDigits[] = "0123456789abcdef";
  constexpr int kDraws = 4;  // 4 x 32 bits: 32 hex digits
  std::string suffix = ".";
  for (int draw = 0; draw < kDraws; ++draw) {
    const auto value = static_cast<std::uint32_t>(random());
    for (int shift = 28; shift >= 0; shift -= 4) {
      suffix.push_back(kDigits[(value >> shift) & 0xF]);
    }
  }
  suffix += ".tmp";
  std::filesystem::path temporary = path;
  temporary += suffix;
  return temporary;
}

}  // namespace orvo::catalog
