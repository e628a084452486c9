// The install demo's parent (scripts/demo.sh --install): starts the helper in mode "2" the way a
// game does and shows, for a person, every event as it arrives and a progress bar drawn from the
// block's progress area (redrawn in place on a console, a line per tenth into a pipe or a file),
// then `handoff`, `exited` and the exit code.
//   orvo_install_demo <helper program: Windows path>
// Exit code 0 when the helper ended with exit code 0 after setting `exited` and `handoff` 2; 1
// otherwise; 64 for a wrong command line.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "orvo_deployment.h"
#include "parent/orvo_parent.h"
#include "progress_bar.h"

#include <windows.h>

namespace {

constexpr DWORD kPollMs = 10;
// Only a guard for the demo: the session of the demo build ends well before.
constexpr ULONGLONG kGiveUpMs = 180000;

std::string quoted(const char* text) {
  std::string result = "\"";
  result += text;
  result += '"';
  return result;
}

// Prints the records from `printed` on; returns the new number printed.
std::size_t printNew(const orvo::parent::Snapshot& snapshot, std::size_t printed,
                     orvo::demo::ProgressBar& bar) {
  const auto stored = snapshot.stored();
  for (; printed < stored.size(); ++printed) {
    std::fputs(bar.close().c_str(), stdout);
    const orvo::Event& event = stored[printed];
    std::printf("event %zu: state %-13s detail %-11s version %s  build %s\n", printed + 1,
                quoted(event.state).c_str(), quoted(event.detail).c_str(),
                quoted(event.version).c_str(), quoted(event.build).c_str());
  }
  return printed;
}

// Draws the last accepted progress report, if any.
void drawBar(const orvo::Progress& progress, orvo::demo::ProgressBar& bar) {
  if (progress.seen == 0) {
    return;
  }
  std::fputs(bar.update(progress.lastReceived, progress.lastTotal).c_str(), stdout);
}

// A console gets the bar redrawn in place; a pipe or a file a line per tenth.
orvo::demo::ProgressBar::Mode barMode() {
  return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR
             ? orvo::demo::ProgressBar::Mode::redraw
             : orvo::demo::ProgressBar::Mode::lines;
}

int run(const std::wstring& helperPath) {
  orvo::parent::Block block(orvo::deployment::kHandshakeToken);
  const orvo::parent::HelperProcess helper(block, helperPath, orvo::parent::Mode::install);
  std::printf("parent: started the helper in mode \"2\" (process %lu)\n", helper.processId());
  std::fflush(stdout);

  std::size_t printed = 0;
  orvo::demo::ProgressBar bar(barMode());
  const ULONGLONG giveUp = GetTickCount64() + kGiveUpMs;
  std::optional<unsigned long> code;
  for (;;) {
    if (const auto snapshot = block.read()) {
      drawBar(snapshot->progress, bar);
      printed = printNew(*snapshot, printed, bar);
      std::fflush(stdout);
    }
    code = helper.wait(0);
    if (code) {
      break;
    }
    if (GetTickCount64() > giveUp) {
      std::printf("\nparent: no end after %llu ms; closing the block\n",
                  static_cast<unsigned long long>(kGiveUpMs));
      block.close();
      code = helper.wait(INFINITE);
      break;
    }
    Sleep(kPollMs);
  }
  block.takeOverLock(helper);  // the helper has ended: a lock it left taken is freed
  if (const auto snapshot = block.read()) {
    printNew(*snapshot, printed, bar);
  }
  std::fputs(bar.close().c_str(), stdout);
  const std::int32_t handoff = block.handoff();
  const bool exited = block.exited();
  std::printf("handoff: %d\nexited: %d\nexit code: %lu\n", handoff, exited ? 1 : 0, *code);
  return exited && *code == 0 && handoff == orvo::kHandoffStarted ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvo_install_demo <helper program>\n");
    return 64;
  }
  try {
    return run(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvo_install_demo: %s\n", error.what());
    return 1;
  }
}
