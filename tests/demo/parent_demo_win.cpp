// The demo's parent: starts the helper the way a game does (parent client, this build's handshake
// token) and prints, for a person, every event as it arrives, then `exited` and the exit code.
//   orvo_parent_demo <helper program: Linux or Windows path> [mode 0|1|2]
// Exit code 0 when the helper ended with exit code 0 after setting `exited`; 1 otherwise; 64 for
// a wrong command line.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "orvo/mode.h"
#include "orvo_deployment.h"
#include "parent/orvo_parent.h"
#include "wine_path.h"

#include <windows.h>

namespace {

constexpr DWORD kPollMs = 20;
// Only a guard for the demo: a helper in mode "0" reports in about a second.
constexpr ULONGLONG kGiveUpMs = 120000;

std::string quoted(const char* text) {
  return std::string("\"") + text + "\"";
}

// Prints the records from `printed` on; returns the new number printed.
std::size_t printNew(const orvo::parent::Snapshot& snapshot, std::size_t printed) {
  const auto stored = snapshot.stored();
  for (; printed < stored.size(); ++printed) {
    const orvo::Event& event = stored[printed];
    std::printf("event %zu: state %-13s detail %-18s version %s  build %s\n", printed + 1,
                quoted(event.state).c_str(), quoted(event.detail).c_str(),
                quoted(event.version).c_str(), quoted(event.build).c_str());
  }
  std::fflush(stdout);
  return printed;
}

int run(const std::wstring& helperPath, orvo::parent::Mode mode, const std::string& modeWord) {
  orvo::parent::Block block(orvo::deployment::kHandshakeToken);
  const orvo::parent::HelperProcess helper(block, helperPath, mode);
  std::printf("parent: started the helper in mode \"%s\" (process %lu)\n", modeWord.c_str(),
              helper.processId());
  std::fflush(stdout);

  std::size_t printed = 0;
  const ULONGLONG giveUp = GetTickCount64() + kGiveUpMs;
  std::optional<unsigned long> code;
  for (;;) {
    if (const auto snapshot = block.read()) {
      printed = printNew(*snapshot, printed);
    }
    code = helper.wait(0);
    if (code) {
      break;
    }
    if (GetTickCount64() > giveUp) {
      std::printf("parent: no end after %llu ms; closing the block\n",
                  static_cast<unsigned long long>(kGiveUpMs));
      block.close();
      code = helper.wait(INFINITE);
      break;
    }
    Sleep(kPollMs);
  }
  // The helper has ended: whatever it stored is in the block now, and a lock it left taken is
  // freed.
  block.takeOverLock(helper);
  if (const auto snapshot = block.read()) {
    printNew(*snapshot, printed);
  }
  const bool exited = block.exited();
  std::printf("exited: %d\n", exited ? 1 : 0);
  std::printf("exit code: %lu\n", *code);
  return exited && *code == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: orvo_parent_demo <helper program> [mode 0|1|2]\n");
    return 64;
  }
  const std::string modeWord = argc == 3 ? argv[2] : "0";
  const auto mode = orvo::parseMode(std::wstring(modeWord.begin(), modeWord.end()));
  if (!mode) {
    std::fprintf(stderr, "orvo_parent_demo: the mode is 0, 1 or 2\n");
    return 64;
  }
  try {
    return run(orvo::testing::givenPath(argv[1]), *mode, modeWord);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvo_parent_demo: %s\n", error.what());
    return 1;
  }
}
