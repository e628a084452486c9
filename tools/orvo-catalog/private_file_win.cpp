/*
 * Opens a secret file without following a link, checks the attributes of the opened handle, then
 * reads up to one byte past the limit.
 */
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "handle_win.h"
#include "private_file.h"

#include <windows.h>

namespace orvo::catalog {

namespace {}  // namespace

std::vector<std::uint8_t> read_private_file(const std::filesystem::path& path, std::size_t most,
                                            std::string_view label) {
  const std::string name(label);
  // Sharing only reads keeps others from opening the file for writing or deletion while it is
  // read. A link is opened as itself, so the reparse attribute tested below shows it.
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    throw ToolError(name + " cannot be opened (error " + std::to_string(GetLastError()) + ")");
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) {
    throw ToolError(name + ": its attributes cannot be read");
  }
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    throw ToolError(name + " is not a regular file");
  }
  std::vector<std::uint8_t> bytes(most + 1);  // one more: a longer file shows
  std::size_t got = 0;
  while (got < bytes.size()) {
    DWORD n = 0;
    if (!ReadFile(file.get(), bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n,
                  nullptr)) {
      throw ToolError(name + " cannot be read");
    }
    // A successful read of 0 bytes marks the end of the file; with a limit of 66, a file of 65
    // bytes ends here and is returned at that length.
    if (n == 0) {
      break;
    }
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace orvo::catalog
