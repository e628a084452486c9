/*
 * Locates the helper's state directory through the helper's own lookup, so that tests can clear it
 * or plant files in it.
 */
#include "state_directory_win.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "helper/orvo_files.h"

namespace orvo::testing {

namespace {
constexpr wchar_t kApplicationName[] = L"VarnokiOrvo";
}  // namespace

std::wstring helperStateDirectory() {
  return orvo::stateDirectory(kApplicationName);
}

std::string helperStateDirectoryUtf8() {
  // u8string yields char8_t, so its units are copied one by one into a plain string.
  const std::u8string utf8 = std::filesystem::path(helperStateDirectory()).u8string();
  return std::string(utf8.begin(), utf8.end());
}

void resetHelperStateDirectory() {
  const std::filesystem::path directory = helperStateDirectory();
  std::error_code error;
  std::filesystem::remove_all(directory, error);
  // A directory that was already absent counts as success, since remove_all reports no error for
  // it.
  if (error || std::filesystem::exists(directory)) {
    throw std::runtime_error("the helper's state directory cannot be removed: " + error.message());
  }
}

void writeHelperStateFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(helperStateDirectory()) / name,
                    std::ios::binary | std::ios::trunc);
  out << bytes;
  // Flushing first brings buffered write errors to light; a failed open ends here too.
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + name + " into the helper's state directory");
  }
}

}  // namespace orvo::testing
