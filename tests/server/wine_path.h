// Paths of the Linux side as Windows programs under Wine see them: Wine's drive Z: is the Linux
// root. Throws std::runtime_error for a relative or non-ASCII path rather than guess.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace orvo::testing {

inline std::wstring windowsPath(std::string_view linuxPath) {
  if (linuxPath.empty() || linuxPath.front() != '/') {
    throw std::runtime_error("not an absolute Linux path: " + std::string(linuxPath));
  }
  std::wstring path = L"Z:";
  for (const char c : linuxPath) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      throw std::runtime_error("only ASCII paths are converted: " + std::string(linuxPath));
    }
    path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  }
  return path;
}

// A path given on a test program's command line: an absolute Linux path converted as above,
// anything else taken as a Windows path as it stands (ASCII only, as the scripts give them).
inline std::wstring givenPath(std::string_view given) {
  if (!given.empty() && given.front() == '/') {
    return windowsPath(given);
  }
  return std::wstring(given.begin(), given.end());
}

}  // namespace orvo::testing
