// The platform-neutral part of the file-system interface: path shape.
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

#ifdef _WIN32
bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// End of the non-empty component starting at `from` (the index of the next separator or the end);
// std::string_view::npos when the component is empty.
std::size_t component_end(std::string_view path, std::size_t from) {
  std::size_t end = from;
  while (end < path.size() && !is_separator(path[end])) {
    ++end;
  }
  return end == from ? std::string_view::npos : end;
}

// Includes the separator after the component at `end`, when there is one.
std::size_t with_separator(std::string_view path, std::size_t end) {
  return end < path.size() ? end + 1 : end;
}

// "\\server\share\" from `from` (just after the two leading separators or "UNC\").
std::size_t unc_root(std::string_view path, std::size_t from) {
  const std::size_t server = component_end(path, from);
  if (server == std::string_view::npos || server == path.size()) {
    return 0;
  }
  const std::size_t share = component_end(path, server + 1);
  if (share == std::string_view::npos) {
    return 0;
  }
  return with_separator(path, share);
}
#endif

// Length of the root of an absolute path, with its separator; 0 when the path is not absolute.
std::size_t root_length(std::string_view path) {
#ifdef _WIN32
  if (path.size() >= 3 && is_letter(path[0]) && path[1] == ':' && is_separator(path[2])) {
    return 3;  // C:\ .
  }
  if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) {
    return 0;  // relative, "\dir" or "C:dir"
  }
  if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && is_separator(path[3])) {
    // Device or verbatim path: \\?\C:\ , \\?\UNC\server\share\ , \\.\device\ .
    const std::string_view rest = path.substr(4);
    if (rest.size() >= 3 && is_letter(rest[0]) && rest[1] == ':' && is_separator(rest[2])) {
      return 7;
    }
    if (rest.size() >= 4 && (rest[0] == 'U' || rest[0] == 'u') &&
        (rest[1] == 'N' || rest[1] == 'n') && (rest[2] == 'C' || rest[2] == 'c') &&
        is_separator(rest[3])) {
      return unc_root(path, 8);
    }
    const std::size_t device = component_end(path, 4);
    return device == std::string_view::npos ? 0 : with_separator(path, device);
  }
  return unc_root(path, 2);
#else
  return !path.empty() && path[0] == '/' ? 1 : 0;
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

bool absolute(std::string_view path) {
  return root_length(path) != 0;
}

std::string_view without_trailing_separators(std::string_view path) {
  const std::size_t root = root_length(path);
  std::size_t end = path.size();
  while (end > root && is_separator(path[end - 1])) {
    --end;
  }
  return end == 0 ? path : path.substr(0, end);
}

std::optional<std::string> parent(std::string_view path) {
  const std::size_t root = root_length(path);
  if (root == 0) {
    return std::nullopt;
  }
  std::size_t end = path.size();
  while (end > root && is_separator(path[end - 1])) {
    --end;
  }
  if (end <= root) {
    return std::nullopt;  // the root itself
  }
  std::size_t cut = end;
  while (cut > root && !is_separator(path[cut - 1])) {
    --cut;
  }
  // path[cut - 1] is the separator before the last component (or cut == root).
  while (cut > root && is_separator(path[cut - 1])) {
    --cut;
  }
  return std::string(path.substr(0, cut));
}

std::vector<std::string> ancestors(std::string_view path) {
  std::vector<std::string> chain;
  std::optional<std::string> next = parent(path);
  while (next) {
    chain.push_back(*next);
    next = parent(chain.back());
  }
  return chain;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    native_ = other.release();
  }
  return *this;
}

}  // namespace orvo::trust::fs
