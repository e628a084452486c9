/*
 * Checks in memory, without connecting, that WinINet escapes a URL's space.
 */
#include "wininet_call.h"

#include <string_view>

#include <windows.h>
#include <wininet.h>

namespace orvo::standins {

bool wininetAnswers() {
  constexpr std::string_view kExpected = "https://localhost/a%20b";
  char text[64] = {};
  DWORD size = sizeof(text);
  // Success changes size from 64 to 23, excluding the null.
  return InternetCanonicalizeUrlA("https://localhost/a b", text, &size, 0) &&
         std::string_view(text, size) == kExpected;
}

}  // namespace orvo::standins
