// Fuzz target: strict Base64 and the canonical 64-byte form.
//  - canonical_base64 accepts a text exactly when the strict decoder gives 64 bytes that encode
//    back to the same text, and then returns those bytes;
//  - every text the strict decoder accepts is the encoding of what it decodes to (one written
//    form per byte string), and its length is a multiple of 4;
//  - the input's bytes, encoded, decode back to themselves.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base64.h"
#include "check.h"
#include "rules.h"
#include "trust_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvo::trust;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::span<const std::uint8_t> bytes(data, size);

  const auto decoded = base64_decode(text);
  if (decoded) {
    ORVO_FUZZ_REQUIRE(size % 4 == 0);
    ORVO_FUZZ_REQUIRE(base64_encode(*decoded) == text);
  }

  const auto canonical = canonical_base64(text);
  const bool expect_canonical = decoded && decoded->size() == kSignatureBytes;
  ORVO_FUZZ_REQUIRE(canonical.has_value() == expect_canonical);
  if (canonical) {
    ORVO_FUZZ_REQUIRE(size == kSignatureBase64Bytes);
    ORVO_FUZZ_REQUIRE(std::equal(canonical->begin(), canonical->end(), decoded->begin()));
  }

  const std::string encoded = base64_encode(bytes);
  ORVO_FUZZ_REQUIRE(encoded.size() == (size + 2) / 3 * 4);
  const auto round_trip = base64_decode(encoded);
  ORVO_FUZZ_REQUIRE(round_trip &&
                    std::equal(round_trip->begin(), round_trip->end(), bytes.begin(), bytes.end()));
  return 0;
}
