// Whole-file reading for the tool's inputs (outputs are written by write_output, output_file.h).
// Failures are ToolErrors that name the file by `what` (the option that gave it, e.g. "--policy",
// or what it is) and its path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace orvo::catalog {

using Bytes = std::vector<std::uint8_t>;

// The whole file; a file longer than `most` bytes is refused.
Bytes read_whole_file(const std::filesystem::path& path, std::uint64_t most, std::string_view what);

// At most `count` bytes from the start of the file (a caller that needs to know whether a file
// exceeds a bound reads one byte more than the bound).
Bytes read_file_head(const std::filesystem::path& path, std::uint64_t count, std::string_view what);

// Whether anything (a file, a folder, a link, even a dangling one) has the name `path`.
bool something_at(const std::filesystem::path& path);

// A fresh, empty directory under the system's temporary folder, removed with its contents when
// the value is destroyed.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace orvo::catalog
