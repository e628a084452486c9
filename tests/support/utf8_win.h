// UTF-16 <-> UTF-8 for the Windows test programs and stand-ins: paths, command lines and log
// lines. Header-only, so that a stand-in library or program takes it without linking anything.
// The conversion is Windows' own without flags: nothing is refused, whatever comes in.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace orvo::testing {

inline std::string narrow(std::wstring_view wide) {
  if (wide.empty()) {
    return {};
  }
  const int length = static_cast<int>(wide.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), size, nullptr, nullptr);
  return text;
}

inline std::wstring widen(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
  return wide;
}

}  // namespace orvo::testing
