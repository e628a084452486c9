#include "arguments.h"

#include <string>
#include <vector>

#include "failure.h"

#include <windows.h>

// Needs the declarations of <windows.h> first.
#include <shellapi.h>

namespace orvo::catalog {

namespace {

std::string narrow(const wchar_t* wide) {
  const int wide_length = static_cast<int>(std::wcslen(wide));
  if (wide_length == 0) {
    return {};
  }
  const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, wide_length, nullptr,
                                         0, nullptr, nullptr);
  if (length <= 0) {
    throw UsageError("an argument is not valid Unicode text");
  }
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, wide_length, text.data(), length,
                      nullptr, nullptr);
  return text;
}

}  // namespace

std::vector<std::string> utf8_arguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    throw ToolError("the command line cannot be read");
  }
  std::vector<std::string> arguments;
  try {
    for (int i = 1; i < count; ++i) {
      arguments.push_back(narrow(wide[i]));
    }
  } catch (...) {
    LocalFree(wide);
    throw;
  }
  LocalFree(wide);
  return arguments;
}

}  // namespace orvo::catalog
