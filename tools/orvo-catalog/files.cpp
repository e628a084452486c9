/*
 * Gives the tool bounded file reads, a test for whether a path is taken, and a temporary directory
 * that lives as long as its object. Both readers share one loop and differ only in what a longer
 * file means: an error for one, a cut for the other. Failures become ToolErrors naming the path,
 * except while the temporary directory is being removed.
 */
#include "files.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "failure.h"
#include "options.h"

namespace orvo::catalog {

namespace {

std::string describe(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " \"" + path_utf8(path) + "\"";
}

Bytes read_up_to(const std::filesystem::path& path, std::uint64_t count, std::string_view what,
                 bool refuse_longer) {
  std::error_code error;
  // Tested first because some platforms open a directory as a stream and fail only on reading. If
  // the test itself fails it yields false, and the open below reports the problem.
  if (std::filesystem::is_directory(path, error)) {
    throw ToolError(describe(what, path) + " is a directory");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw ToolError(describe(what, path) + " cannot be opened for reading");
  }
  Bytes bytes;
  constexpr std::size_t kChunk = 1 << 16;
  // One byte more than allowed is requested to detect a longer file: with count 100, reading 101
  // bytes proves it too long without loading the rest.
  const std::uint64_t limit = refuse_longer ? count + 1 : count;
  while (bytes.size() < limit) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, limit - bytes.size()));
    const std::size_t old = bytes.size();
    bytes.resize(old + want);
    in.read(reinterpret_cast<char*>(bytes.data() + old), static_cast<std::streamsize>(want));
    const auto got = static_cast<std::size_t>(in.gcount());
    // Cuts off the part of the chunk that was not filled, so the size is the number of bytes
    // really read. A short chunk means end of file or an error; `bad()` after the loop tells
    // which.
    bytes.resize(old + got);
    if (got < want) {
      break;
    }
  }
  if (in.bad()) {
    throw ToolError(describe(what, path) + " cannot be read");
  }
  if (refuse_longer && bytes.size() > count) {
    throw ToolError(describe(what, path) + " is longer than " + std::to_string(count) + " bytes");
  }
  return bytes;
}

}  // namespace

Bytes read_whole_file(const std::filesystem::path& path, std::uint64_t most,
                      std::string_view what) {
  return read_up_to(path, most, what, true);
}

Bytes read_file_head(const std::filesystem::path& path, std::uint64_t count,
                     std::string_view what) {
  return read_up_to(path, count, what, false);
}

// The link itself is examined, not its target, so a symbolic link that points nowhere still counts
// as something.
bool something_at(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  // An error other than "not found" counts as something: the caller then reads it and reports
  // why it cannot.
  return status.type() != std::filesystem::file_type::not_found;
}

TemporaryDirectory::TemporaryDirectory() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) {
    throw ToolError("no temporary folder: " + error.message());
  }
  std::random_device random;
  constexpr int kAttempts = 64;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::filesystem::path candidate =
        base / ("orvo-catalog-" + std::to_string(random()) + "-" + std::to_string(random()));
    // An existing directory yields false without an error and leads to a new name. The object
    // therefore never adopts a directory it did not create, which matters because the destructor
    // deletes the whole tree.
    if (std::filesystem::create_directory(candidate, error) && !error) {
      // An absolute path keeps pointing to the same directory if the working directory changes
      // before the removal.
      path_ = std::filesystem::absolute(candidate, error);
      if (error) {
        path_ = candidate;
      }
      return;
    }
  }
  throw ToolError("cannot create a temporary state directory under \"" + path_utf8(base) + "\"");
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // The overload with an error code does not throw, as a destructor must not; files that cannot be
  // deleted are left behind silently.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace orvo::catalog
