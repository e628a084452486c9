// Semantic versions: the exact SemVer 2.0.0 syntax and a total order on it.
//
// The order is SemVer precedence, then build metadata where precedence ties: no metadata is
// smaller than any; identifiers compare left to right, all-digit ones by value (leading zeros
// removed) and, for equal values, by length (so 0 < 00 < 1 < 01 < 001 < 2); all-digit before
// alphanumeric; alphanumeric byte-wise; a longer list of equal identifiers is greater. With the
// syntax's ban on leading zeros in the numeric parts, two versions compare equal exactly when
// their texts are equal, so the order agrees with operator==.
#include "semver.h"

#include <algorithm>
#include <cstdint>

namespace orvo::trust {

namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}
bool identifier_byte(char c) {
  return digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}
bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), digit);
}

// "0" or digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> core_number(std::string_view text) {
  if (text.empty() || !all_digits(text) || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - d) / 10) {
      return std::nullopt;
    }
    value = value * 10 + d;
  }
  return value;
}

// Splits at every "."; each piece must be a non-empty identifier (and, for a pre-release, an
// all-digit piece must not have a leading zero).
std::optional<std::vector<std::string>> identifiers(std::string_view text, bool prerelease) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t cut = text.find('.');
    const std::string_view piece = text.substr(0, cut);
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), identifier_byte)) {
      return std::nullopt;
    }
    if (prerelease && piece.size() > 1 && piece.front() == '0' && all_digits(piece)) {
      return std::nullopt;
    }
    out.emplace_back(piece);
    if (cut == std::string_view::npos) {
      return out;
    }
    text.remove_prefix(cut + 1);
  }
}

std::strong_ordering bytewise(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0   ? std::strong_ordering::less
         : c > 0 ? std::strong_ordering::greater
                 : std::strong_ordering::equal;
}

// All-digit texts by numeric value without limit of size: drop leading zeros, then the shorter
// is smaller, then byte-wise.
std::strong_ordering by_value(std::string_view a, std::string_view b) {
  const auto strip = [](std::string_view t) {
    const std::size_t first = t.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : t.substr(first);
  };
  const std::string_view x = strip(a);
  const std::string_view y = strip(b);
  if (x.size() != y.size()) {
    return x.size() <=> y.size();
  }
  return bytewise(x, y);
}

std::strong_ordering identifier_order(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    const auto by = by_value(a, b);
    // Equal values differ only in leading zeros (build metadata): fewer characters first.
    return by != 0 ? by : a.size() <=> b.size();
  }
  if (a_numeric != b_numeric) {
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return bytewise(a, b);
}

std::strong_ordering list_order(const std::vector<std::string>& a,
                                const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (const auto c = identifier_order(a[i], b[i]); c != 0) {
      return c;
    }
  }
  return a.size() <=> b.size();
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  Version v;
  std::string_view rest = text;
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(rest.substr(plus + 1), false);
    if (!build) {
      return std::nullopt;
    }
    v.build_ = std::move(*build);
    rest = rest.substr(0, plus);
  }
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    auto prerelease = identifiers(rest.substr(dash + 1), true);
    if (!prerelease) {
      return std::nullopt;
    }
    v.prerelease_ = std::move(*prerelease);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* const parts[] = {&v.major_, &v.minor_, &v.patch_};
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    const std::size_t dot = rest.find('.');
    const bool last = i + 1 == std::size(parts);
    if (last != (dot == std::string_view::npos)) {
      return std::nullopt;  // fewer or more than three parts
    }
    const auto number = core_number(rest.substr(0, dot));
    if (!number) {
      return std::nullopt;
    }
    *parts[i] = *number;
    rest = last ? std::string_view() : rest.substr(dot + 1);
  }
  v.text_ = std::string(text);
  return v;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (const auto c = a.major_ <=> b.major_; c != 0) {
    return c;
  }
  if (const auto c = a.minor_ <=> b.minor_; c != 0) {
    return c;
  }
  if (const auto c = a.patch_ <=> b.patch_; c != 0) {
    return c;
  }
  // A release is greater than any of its pre-releases.
  if (a.prerelease_.empty() != b.prerelease_.empty()) {
    return a.prerelease_.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (const auto c = list_order(a.prerelease_, b.prerelease_); c != 0) {
    return c;
  }
  // Build metadata decides where precedence ties: none is smaller than any.
  if (a.build_.empty() != b.build_.empty()) {
    return a.build_.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return list_order(a.build_, b.build_);
}

bool semantic_version_text(std::string_view text) {
  return Version::parse(text).has_value();
}

}  // namespace orvo::trust
