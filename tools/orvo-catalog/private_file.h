// Reading a file that holds a secret: only when others cannot read it. (Secret files are written
// by write_output, output_file.h, as OutputKind::secret.)
//
// POSIX: read only when the file is a regular file (a link is not followed) whose mode grants
// nothing to group or others (mode & 077 == 0).
// Windows: read only when the file is not a directory or a reparse point. Reading does not inspect
// the access list: a file made readable to others afterwards is not detected there (Windows has
// no mode bits to test, and judging arbitrary access lists is left to the operating system's own
// tools).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace orvo::catalog {

// Reads at most `most` + 1 bytes of a private file (a file longer than `most` shows as one byte
// more, for the caller to refuse). A file that others may read (POSIX), anything but a regular
// file, or one that cannot be read is refused with a ToolError naming `label` (the option and its
// value, e.g. --secret "x").
std::vector<std::uint8_t> read_private_file(const std::filesystem::path& path, std::size_t most,
                                            std::string_view label);

}  // namespace orvo::catalog
