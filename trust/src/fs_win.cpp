// Standard headers first: mingw's <windows.h> opens extern "C" blocks that must not wrap them.
#include "fs.h"
#include "fs_win.h"

#include <windows.h>

namespace orvo::trust::fs {

std::optional<std::wstring> widen(std::string_view utf8) {
  if (utf8.empty()) {
    return std::wstring();
  }
  if (utf8.find('\0') != std::string_view::npos || utf8.size() > 0x7fffffff) {
    return std::nullopt;
  }
  const int length = static_cast<int>(utf8.size());
  const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (count <= 0) {
    return std::nullopt;
  }
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), count) !=
      count) {
    return std::nullopt;
  }
  return wide;
}

namespace {
Attributes from_flags(DWORD flags) {
  return {(flags & FILE_ATTRIBUTE_DIRECTORY) != 0, (flags & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
}
}  // namespace

std::optional<Attributes> own_attributes(std::string_view path) {
  const auto wide = widen(path);
  if (!wide) {
    return std::nullopt;
  }
  // GetFileAttributesW reports a link or junction at the end of the path as itself.
  const DWORD flags = GetFileAttributesW(wide->c_str());
  if (flags == INVALID_FILE_ATTRIBUTES) {
    return std::nullopt;
  }
  return from_flags(flags);
}

std::optional<Attributes> followed_attributes(std::string_view path) {
  const auto wide = widen(path);
  if (!wide) {
    return std::nullopt;
  }
  // Opening without FILE_FLAG_OPEN_REPARSE_POINT resolves every link; zero access reads metadata.
  HANDLE h = CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok) {
    return std::nullopt;
  }
  return from_flags(info.dwFileAttributes);
}

}  // namespace orvo::trust::fs
