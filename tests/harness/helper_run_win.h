// Running a built helper under Wine and collecting what it left behind, for the end-to-end suites.
//
//  - `runHelper` starts it the way a game does, through the parent client, on a fresh block, and
//    can read the block while it runs (progress samples, a watcher that makes the parent leave).
//  - `runProgram` starts any program with a command line the test spells out (the helper on a
//    block the test has prepared or damaged, or another test program), optionally handing it the
//    handles the test made inheritable.
// Both wait for the program to end. The wait has a generous limit that only guards against a
// program that never ends (the run then fails with std::runtime_error); no test measures time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orvo/block.h"
#include "parent/orvo_parent.h"

namespace orvo::testing {

// What the parent saw of one helper run.
struct HelperRun {
  std::vector<Event> events;  // the stored records once the helper has ended, in order
  std::int32_t exited = 0;    // the block's `exited` word
  std::int32_t handoff = 0;   // the block's `handoff` word
  unsigned long exitCode = 0;
  std::vector<Progress> progress;    // the progress area at every read while it ran (if sampled)
  std::vector<std::int32_t> counts;  // `count` at the same reads
};

// Called at every successful read of the block while the helper runs; true makes the parent leave
// (close the block) at once. It is not called again once the parent has left.
using BlockWatcher = std::function<bool(const parent::Snapshot&)>;

struct RunOptions {
  // Reads the block every few milliseconds while the helper runs and keeps its progress area and
  // `count` in HelperRun::progress and HelperRun::counts.
  bool sampleProgress = false;
  // Reads the block while the helper runs (also without sampling) and calls this at every read.
  BlockWatcher leaveWhen = {};
};

// The full Windows path of a program given by its Linux path (a build output).
std::wstring helperProgram(const char* linuxPath);

// Starts `helper` through the parent client in `mode` on a new block with this build's handshake
// token, reads the block while it runs as `options` ask, waits for it to end and reads the block.
// Without a reason to read, the block is left alone until the helper has ended.
HelperRun runHelper(const std::wstring& helper, parent::Mode mode, const RunOptions& options = {});

enum class Inherit : bool { nothing = false, inheritableHandles = true };

// Starts `program` with the command line: the quoted program path, then each argument quoted
// (arguments hold no quote and no trailing backslash), separated by blanks, without a window.
// With Inherit::inheritableHandles the child inherits every inheritable handle of this process.
// Waits for it to end and returns its exit code.
unsigned long runProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                         Inherit inherit = Inherit::nothing);

// An inheritable duplicate of one of this process's handles, closed on destruction. `access` 0
// keeps the source's access.
class InheritableHandle {
 public:
  InheritableHandle(void* source, unsigned long access);
  ~InheritableHandle();
  InheritableHandle(const InheritableHandle&) = delete;
  InheritableHandle& operator=(const InheritableHandle&) = delete;
  void* get() const noexcept { return handle_; }
  // The handle's value in hexadecimal: lower-case letters, no prefix.
  std::wstring hex() const;

 private:
  void* handle_ = nullptr;
};

}  // namespace orvo::testing
