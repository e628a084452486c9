#include "fs.h"

namespace orvo::trust::fs {

namespace {
bool is_separator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}
}  // namespace

std::string join(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || !is_separator(path.back())) {
    path.push_back(kSeparator);
  }
  path.append(name);
  return path;
}

}  // namespace orvo::trust::fs
