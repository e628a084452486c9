// Fuzz target: semantic version syntax and order. The input is split at its first two line feeds
// (a byte no version holds) into three texts a, b and c. For those that parse:
//  - the parsed version keeps its text, and the syntax test agrees with the parser;
//  - the order is antisymmetric (a < b exactly when b > a) and calls two versions equal only when
//    their texts are equal;
//  - the order is transitive over a, b and c in every arrangement;
//  - appending build metadata to a version without any makes it greater;
//  - the event channel's version rule (helper/orvo_shared.h) accepts every version of at most 64
//    bytes that the trust library accepts, so an accepted release can always be announced; and it
//    refuses only what the library refuses or what does not fit 64-bit numbers.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "orvo/block.h"
#include "semver.h"

namespace {

using orvo::trust::Version;

// Whether the first three dot-separated digit runs before any '-' or '+' fit 64 bits (the only
// syntax rule the event channel's check leaves out).
bool core_fits_64_bits(std::string_view text) {
  const std::size_t end = text.find_first_of("-+");
  std::string_view core = text.substr(0, end);
  while (true) {
    const std::size_t dot = core.find('.');
    const std::string_view part = core.substr(0, dot);
    std::uint64_t value = 0;
    for (const char c : part) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (value > (UINT64_MAX - digit) / 10) {
        return false;
      }
      value = value * 10 + digit;
    }
    if (dot == std::string_view::npos) {
      return true;
    }
    core.remove_prefix(dot + 1);
  }
}

void check_single(const std::string& text, const std::optional<Version>& version) {
  ORVO_FUZZ_REQUIRE(orvo::trust::semantic_version_text(text) == version.has_value());
  if (version) {
    ORVO_FUZZ_REQUIRE(version->text() == text);
    ORVO_FUZZ_REQUIRE((*version <=> *version) == 0);
    if (text.find('+') == std::string::npos) {
      const auto with_build = Version::parse(text + "+0");
      ORVO_FUZZ_REQUIRE(with_build && *with_build > *version);
    }
  }
  if (text.size() <= orvo::kVersionBytes - 1 && text.find('\0') == std::string::npos) {
    const bool announced = orvo::validVersion(text.c_str());
    if (version) {
      ORVO_FUZZ_REQUIRE(announced);
    } else if (announced) {
      ORVO_FUZZ_REQUIRE(!core_fits_64_bits(text));
    }
  }
}

void check_pair(const Version& a, const Version& b) {
  const std::strong_ordering ab = a <=> b;
  const std::strong_ordering ba = b <=> a;
  ORVO_FUZZ_REQUIRE((ab < 0) == (ba > 0));
  ORVO_FUZZ_REQUIRE((ab == 0) == (ba == 0));
  ORVO_FUZZ_REQUIRE((ab == 0) == (a.text() == b.text()));
  ORVO_FUZZ_REQUIRE((a == b) == (ab == 0));
}

void check_triple(const Version& a, const Version& b, const Version& c) {
  if (a <= b && b <= c) {
    ORVO_FUZZ_REQUIRE(a <= c);
  }
  if (a < b && b < c) {
    ORVO_FUZZ_REQUIRE(a < c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::array<std::string, 3> texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::size_t cut = i + 1 < texts.size() ? input.find('\n') : std::string_view::npos;
    texts[i] = std::string(input.substr(0, cut));
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  }
  std::array<std::optional<Version>, 3> versions;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    versions[i] = Version::parse(texts[i]);
    check_single(texts[i], versions[i]);
  }
  for (const auto& a : versions) {
    for (const auto& b : versions) {
      if (a && b) {
        check_pair(*a, *b);
      }
    }
  }
  if (versions[0] && versions[1] && versions[2]) {
    constexpr std::size_t kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                           {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : kOrders) {
      check_triple(*versions[order[0]], *versions[order[1]], *versions[order[2]]);
    }
  }
  return 0;
}
