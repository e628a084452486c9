// The helper's per-user state directory as the end-to-end tests see it: the same one the helper
// uses (local application data, "VarnokiOrvo", "Updater", on drive C: of the build's Wine prefix),
// since a test program runs as the same user in the same prefix.
#pragma once

#include <optional>
#include <string>

namespace orvo::testing {

// Creates the directory when missing (as the helper would) and returns its path.
std::wstring helperStateDirectory();

// The same path as UTF-8, as the trust library takes it.
std::string helperStateDirectoryUtf8();

// Removes the directory with everything in it, so that the next helper run starts without any
// trust state. Throws std::runtime_error when something stays behind.
void resetHelperStateDirectory();

// Writes `bytes` to the file `name` inside the directory (created or replaced).
void writeHelperStateFile(const std::string& name, const std::string& bytes);

// The two files of the helper's trust state, each absent or with its bytes.
struct TrustStateFiles {
  std::optional<std::string> state;        // "state.json"
  std::optional<std::string> initialized;  // "initialized"
  friend bool operator==(const TrustStateFiles&, const TrustStateFiles&) = default;
};
// Reads them; throws std::runtime_error when one exists but cannot be read.
TrustStateFiles readTrustState();

}  // namespace orvo::testing
