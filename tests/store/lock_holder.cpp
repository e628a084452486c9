// Test helper: takes the lock of a state directory and holds it until told to end.
//   orvo_store_lock_holder <state directory> <signal directory>
// Writes "held" into the signal directory once the store is open, then waits for a file named
// "release" there and ends the process WITHOUT closing the store, so that the lock is released
// by the end of the process. If the store cannot be opened it writes "refused-<error>" and ends
// with code 3. Ends with 2 if "release" never comes (about a minute).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "error.h"
#include "store.h"

namespace {
void signal(const std::filesystem::path& directory, const std::string& name) {
  std::ofstream(directory / name) << name;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    return 64;
  }
  const std::filesystem::path signals = argv[2];
  auto store = orvo::trust::TrustStore::open(argv[1]);
  if (!store) {
    signal(signals, "refused-" + std::string(orvo::trust::error_name(store.error())));
    return 3;
  }
  signal(signals, "held");
  for (int i = 0; i < 6000 && !std::filesystem::exists(signals / "release"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::_Exit(std::filesystem::exists(signals / "release") ? 0 : 2);
}
