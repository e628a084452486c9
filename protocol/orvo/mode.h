// The helper's mode: what the game asks one helper run to do, part of the parent-helper contract.
// The mode travels as the last command-line argument (orvo/command_line.h), as one of the words
// below; the parent writes the word of a Mode, the helper parses it once at its entry point and
// refuses any other text (exit code kExitRefused, orvo/exit_code.h). Header-only, portable, no
// allocation; none of these functions throws.
#pragma once

#include <optional>
#include <string_view>

namespace orvo {

// The values are the C interface's ORVO_PARENT_MODE_* numbers (parent/orvo_parent_c.h), which the
// parent's DLL checks at compile time.
enum class Mode : int {
  check = 0,      // check and report ("available", "up_to_date" or "error")
  framework = 1,  // check and run the update framework's session
  install = 2,    // the same with an install request
};

// Each mode with its command-line word: the only place the words are spelled.
struct ModeWord {
  Mode mode;
  std::wstring_view word;
};
inline constexpr ModeWord kModeWords[] = {
    {Mode::check, L"0"},
    {Mode::framework, L"1"},
    {Mode::install, L"2"},
};

// The mode a word names, compared exactly; nothing for any other text (also "00", " 0", "").
inline std::optional<Mode> parseMode(std::wstring_view word) noexcept {
  for (const ModeWord& entry : kModeWords) {
    if (entry.word == word) {
      return entry.mode;
    }
  }
  return std::nullopt;
}

// The word of `mode`; nothing for a value outside the three (a cast integer).
inline std::optional<std::wstring_view> modeWord(Mode mode) noexcept {
  for (const ModeWord& entry : kModeWords) {
    if (entry.mode == mode) {
      return entry.word;
    }
  }
  return std::nullopt;
}

// Whether a run in `mode` hands a verified offer to the update framework (modes "1" and "2").
inline bool runsFramework(Mode mode) noexcept {
  return mode == Mode::framework || mode == Mode::install;
}

}  // namespace orvo
