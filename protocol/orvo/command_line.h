// The helper's command line, part of the parent-helper contract:
//   "<executable>" <mapping handle> <parent process handle> <mode>
// the quoted full path of the helper, the handle of the block's mapping and a handle of the
// parent's process (both inherited by the helper) in lower-case hexadecimal without prefix, and
// the mode's word (orvo/mode.h), separated by single blanks. The helper reads the handles as
// wcstoull reads base 16 (optional leading white space, sign and 0x prefix) and refuses any other
// argument count (exit code kExitRefused). Header-only and portable; `commandLine` allocates
// and may throw std::bad_alloc, nothing else throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvo/mode.h"

namespace orvo {

// Positions in the helper's argv; argv[0] is the program itself.
inline constexpr int kArgumentCount = 4;
inline constexpr int kMappingArgument = 1;
inline constexpr int kParentArgument = 2;
inline constexpr int kModeArgument = 3;

// A handle's argument as the parent writes it: lower-case hexadecimal, no prefix, no leading zero
// ("0" for zero, which the helper refuses).
inline std::wstring handleArgument(std::uint64_t value) {
  constexpr wchar_t kDigits[] = L"0123456789abcdef";
  wchar_t text[16];
  std::size_t length = 0;
  do {
    text[length++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  std::wstring argument;
  argument.reserve(length);
  while (length > 0) {
    argument.push_back(text[--length]);
  }
  return argument;
}

// The whole command line; nothing when `mode` is outside the three. `executable` is quoted as it
// is: the caller checks that it holds no quote and does not end in a backslash.
inline std::optional<std::wstring> commandLine(std::wstring_view executable, std::uint64_t mapping,
                                               std::uint64_t parent, Mode mode) {
  const std::optional<std::wstring_view> word = modeWord(mode);
  if (!word) {
    return std::nullopt;
  }
  std::wstring line;
  line.reserve(executable.size() + 40);
  line.append(L"\"").append(executable).append(L"\" ");
  line.append(handleArgument(mapping)).append(L" ").append(handleArgument(parent)).append(L" ");
  line.append(*word);
  return line;
}

}  // namespace orvo
