/*
 * Takes the process's UTF-16 command line from Windows, splits it into arguments and converts each
 * to UTF-8, leaving argc and argv unread.
 */
#include "arguments.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "failure.h"
#include "helper/orvo_files.h"

#include <windows.h>
#include <shellapi.h>

namespace orvo::catalog {

namespace {

std::string narrow(const wchar_t* wide) {
  if (*wide == L'\0') {
    return {};
  }
  try {
    return orvo::toUtf8(wide);
  } catch (const std::runtime_error&) {
    throw UsageError("an argument is not valid Unicode text");
  }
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
    // The array is one block that the caller must release with LocalFree. narrow and push_back can
    // both throw, so it is released here as well as on the normal path.
    LocalFree(wide);
    throw;
  }
  LocalFree(wide);
  return arguments;
}

}  // namespace orvo::catalog
