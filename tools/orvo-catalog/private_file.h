// Files that hold a secret: created new and owner-only, and read only when others cannot read them.
//
// POSIX: created with O_CREAT | O_EXCL | O_NOFOLLOW and mode 0600 (an existing name, a link
// included, is never overwritten or followed); read only when the file is a regular file whose
// mode grants nothing to group or others (mode & 077 == 0).
// Windows: created with CREATE_NEW and a protected access list that grants access to the current
// user only. Reading does not inspect the access list: a file made readable to others afterwards
// is not detected there (Windows has no mode bits to test, and judging arbitrary access lists is
// left to the operating system's own tools).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace orvo::catalog {

// Creates `path` as a new owner-only file holding `bytes`, flushed to the disk. An existing
// name is refused. On failure after creation the partial file is removed.
void create_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Reads at most `most` bytes of a private file; a longer file, one that others may read (POSIX)
// or anything but a regular file is refused with a ToolError naming the file.
std::vector<std::uint8_t> read_private_file(const std::filesystem::path& path, std::size_t most);

}  // namespace orvo::catalog
