/*
 * Turns a command's words into a name-to-value map and converts single values to numbers, times
 * and paths. Options::parse runs first and enforces the command's OptionSpec list; get and value
 * then only look names up. Bad input ends in a UsageError.
 */
#include "options.h"

#include <charconv>
#include <chrono>

#include "failure.h"

namespace orvo::catalog {

Options Options::parse(std::span<const std::string> arguments, std::span<const OptionSpec> known) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--help" || word == "-h") {
      options.help_ = true;
      continue;
    }
    // The length test also refuses a bare "--", which would leave an empty name.
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
      throw UsageError("unexpected argument \"" + word + "\"");
    }
    const std::string name = word.substr(2);
    bool recognised = false;
    for (const OptionSpec& spec : known) {
      recognised = recognised || spec.name == name;
    }
    if (!recognised) {
      throw UsageError("unknown option \"" + word + "\"");
    }
    if (i + 1 >= arguments.size()) {
      throw UsageError("option \"" + word + "\" needs a value");
    }
    // emplace keeps the first value and reports false for a name already present, which is how a
    // repeat is noticed.
    if (!options.values_.emplace(name, arguments[i + 1]).second) {
      throw UsageError("option \"" + word + "\" given twice");
    }
    // Steps over the value just stored: for "--secret k" at 0 and 1, the loop resumes at 2.
    ++i;
  }
  if (!options.help_) {
    for (const OptionSpec& spec : known) {
      if (spec.required && !options.values_.contains(spec.name)) {
        throw UsageError("missing option \"--" + std::string(spec.name) + "\"");
      }
    }
  }
  return options;
}

std::optional<std::string> Options::get(std::string_view name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) {
    return std::nullopt;
  }
  return found->second;
}

// The reference points into this object's map, so it must not outlive the Options.
const std::string& Options::value(std::string_view name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) {
    throw UsageError("missing option \"--" + std::string(name) + "\"");
  }
  return found->second;
}

std::uint64_t parse_decimal(std::string_view text, std::string_view option,
                            std::string_view meaning) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that is not a digit, so "12x" leaves stop short of
  // end. A sign or leading space fails at once, and 18446744073709551616 is out of range.
  if (text.empty() || error != std::errc() || stop != end) {
    throw UsageError("option \"--" + std::string(option) + "\" takes " + std::string(meaning));
  }
  return value;
}

std::uint64_t parse_unix_time(std::string_view text, std::string_view option) {
  return parse_decimal(text, option, "seconds since 1970-01-01 UTC as a plain decimal number");
}

std::uint64_t current_unix_time() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives 0; a plain cast would wrap to a huge time.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::filesystem::path utf8_path(std::string_view text) {
  // The char8_t string makes the path constructor read the text as UTF-8 on every platform; plain
  // char would use the native narrow encoding on Windows.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string option_label(std::string_view option, const std::filesystem::path& path) {
  return "--" + std::string(option) + " \"" + path_utf8(path) + "\"";
}

}  // namespace orvo::catalog
