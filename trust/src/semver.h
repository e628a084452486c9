// Semantic versions: SemVer 2.0.0 syntax, and its precedence extended so that build metadata
// decides where SemVer would call two versions equal. Two versions compare equal only when their
// texts are equal.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::trust {

class Version {
 public:
  // Parses the exact SemVer 2.0.0 syntax (no length limit here); nullopt when the text is not one.
  [[nodiscard]] static std::optional<Version> parse(std::string_view text);

  const std::string& text() const noexcept { return text_; }

  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return a.text_ == b.text_; }

 private:
  std::string text_;
  std::uint64_t major_ = 0, minor_ = 0, patch_ = 0;
  std::vector<std::string> prerelease_;
  std::vector<std::string> build_;
};

// Whether `text` is a semantic version text.
[[nodiscard]] bool semantic_version_text(std::string_view text);

}  // namespace orvo::trust
