// The trust library's small file-system interface: everything the rules and the trust store ask
// of the file system, with one Win32 file (fs_win.cpp) and one POSIX file (fs_posix.cpp).
//
// Paths are UTF-8. On Windows they have Windows semantics and are converted to UTF-16 for the
// calls (invalid UTF-8 fails the call); on POSIX a symbolic link plays the Windows reparse point.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvo::trust::fs {

// The separator that `join` inserts: a backslash on Windows, "/" on POSIX.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

struct Attributes {
  bool directory = false;      // FILE_ATTRIBUTE_DIRECTORY / S_ISDIR
  bool reparse_point = false;  // FILE_ATTRIBUTE_REPARSE_POINT / S_ISLNK
};

// The attributes of the path itself: a link at the end of the path is not followed.
// nullopt when they cannot be read, for any reason (a missing path included).
[[nodiscard]] std::optional<Attributes> own_attributes(std::string_view path);

// The attributes of what the path finally designates, links followed.
[[nodiscard]] std::optional<Attributes> followed_attributes(std::string_view path);

// `directory`, then kSeparator unless it already ends in a separator, then `name`.
[[nodiscard]] std::string join(std::string_view directory, std::string_view name);

}  // namespace orvo::trust::fs
