/*
 * Gives tests access to the helper's state directory, to clear it, plant files in it and read the
 * trust state back. Every function gets the path from helperStateDirectory, which creates a
 * missing directory, so files can be written right after a reset.
 */
#include "state_directory_win.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "case_folder_win.h"
#include "helper/orvo_files.h"

namespace orvo::testing {

namespace {

// The error code separates a missing file, which gives nullopt, from a failed lookup, which
// throws.
std::optional<std::string> readIfPresent(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    if (error) {
      throw std::runtime_error("cannot look for " + file.string());
    }
    return std::nullopt;
  }
  return readFileBytes(file);
}

}  // namespace

std::wstring helperStateDirectory() {
  return orvo::stateDirectory(orvo::kApplicationName);
}

std::string helperStateDirectoryUtf8() {
  // u8string holds char8_t, so the bytes are copied unchanged into a plain string.
  const std::u8string utf8 = std::filesystem::path(helperStateDirectory()).u8string();
  return std::string(utf8.begin(), utf8.end());
}

void resetHelperStateDirectory() {
  const std::filesystem::path directory = helperStateDirectory();
  std::error_code error;
  std::filesystem::remove_all(directory, error);
  if (error || std::filesystem::exists(directory)) {
    throw std::runtime_error("the helper's state directory cannot be removed: " + error.message());
  }
}

void writeHelperStateFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(helperStateDirectory()) / name,
                    std::ios::binary | std::ios::trunc);
  out << bytes;
  // Flushing first brings out errors of buffered writes; a failed open also shows here.
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + name + " into the helper's state directory");
  }
}

TrustStateFiles readTrustState() {
  const std::filesystem::path directory(helperStateDirectory());
  return {readIfPresent(directory / L"state.json"), readIfPresent(directory / L"initialized")};
}

}  // namespace orvo::testing
