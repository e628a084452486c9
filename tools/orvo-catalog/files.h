// Whole-file reading and writing for the tool's inputs and outputs. Failures are ToolErrors that
// name the file and what it was meant to be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace orvo::catalog {

using Bytes = std::vector<std::uint8_t>;

// The whole file; a file longer than `most` bytes is refused.
Bytes read_whole_file(const std::filesystem::path& path, std::uint64_t most, std::string_view what);

// At most `count` bytes from the start of the file (a caller that needs to know whether a file
// exceeds a bound reads one byte more than the bound).
Bytes read_file_head(const std::filesystem::path& path, std::uint64_t count, std::string_view what);

// Replaces (or creates) `path` with exactly `bytes`: they go to "<path>.partial" first, which
// then takes the name, so a failure never leaves a half-written output under the final name.
void replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                  std::string_view what);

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
