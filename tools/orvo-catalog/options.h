// Command-line options of one command: "--name value" pairs and "--help".
// Unknown, repeated or valueless options, and missing required ones, are UsageErrors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvo::catalog {

struct OptionSpec {
  std::string_view name;  // without the leading "--"
  bool required;
};

class Options {
 public:
  // Parses the arguments after the command word. With "--help" anywhere, help() is true and
  // required options are not demanded.
  static Options parse(std::span<const std::string> arguments, std::span<const OptionSpec> known);

  bool help() const noexcept { return help_; }
  std::optional<std::string> get(std::string_view name) const;
  // The value of a required option (parse has checked that it is present).
  const std::string& value(std::string_view name) const;

 private:
  bool help_ = false;
  std::map<std::string, std::string, std::less<>> values_;
};

// A plain unsigned decimal number (no sign, no spaces, 64 bits); a UsageError names the option
// and says that it takes `meaning`.
std::uint64_t parse_decimal(
    std::string_view text, std::string_view option,
    std::string_view meaning = "a plain unsigned decimal number of at most 64 bits");

// A decimal count of seconds since 1970-01-01 UTC ("--now"); a UsageError names the option.
std::uint64_t parse_unix_time(std::string_view text, std::string_view option);

// The current time, for commands run without "--now".
std::uint64_t current_unix_time();

// A path from UTF-8 text (the form every argument has inside the tool), and back.
std::filesystem::path utf8_path(std::string_view text);
std::string path_utf8(const std::filesystem::path& path);

// How messages name a file an option gave: --name "value".
std::string option_label(std::string_view option, const std::filesystem::path& path);

}  // namespace orvo::catalog
