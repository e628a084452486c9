#include <sys/stat.h>

#include "fs.h"

namespace orvo::trust::fs {

namespace {
Attributes from_mode(mode_t mode) { return {S_ISDIR(mode), S_ISLNK(mode)}; }
}  // namespace

std::optional<Attributes> own_attributes(std::string_view path) {
  const std::string p(path);
  if (p.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return from_mode(st.st_mode);
}

std::optional<Attributes> followed_attributes(std::string_view path) {
  const std::string p(path);
  if (p.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return from_mode(st.st_mode);
}

}  // namespace orvo::trust::fs
