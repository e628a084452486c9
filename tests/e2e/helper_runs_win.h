// Running a built helper under Wine and collecting what it left behind, for the end-to-end tests.
//
//  - `runHelper` starts it the way a game does, through the parent client, on a fresh block.
//  - `runHelperRaw` starts it with any command line the test spells out, on a block the test has
//    prepared (or damaged), with the handles the test made inheritable.
// Both wait for the helper to end. The wait has a generous limit that only guards against a
// helper that never ends (the run then fails with std::runtime_error); no test measures time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "helper/orvo_shared.h"
#include "parent/orvo_parent.h"

namespace orvo::testing {

// What a finished helper left in its block.
struct HelperOutcome {
  std::vector<Event> events;  // the stored records, in order
  std::int32_t exited = 0;    // the block's `exited` word
  std::int32_t handoff = 0;   // the block's `handoff` word
  unsigned long exitCode = 0;
};

// The full Windows path of a helper program given by its Linux path (a build output).
std::wstring helperProgram(const char* linuxPath);

// Starts `helper` through the parent client in `mode` on a new block with this build's handshake
// token, waits for it to end and reads the block.
HelperOutcome runHelper(const std::wstring& helper, parent::Mode mode);

// Starts `helper` with the command line: the quoted program path, then each argument quoted
// (arguments hold no quote and no backslash), separated by blanks. The child inherits every
// inheritable handle of this process. Waits for it to end and returns its exit code.
unsigned long runHelperRaw(const std::wstring& helper, const std::vector<std::wstring>& arguments);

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
