/*
 * Tests the block first and the parent process second, giving up at the first mismatch.
 */
#include "helper/live.h"

#include <cstdint>

namespace orvo::helper {

bool live(const Context& context) noexcept {
  orvo::ControlBlock* const block = context.block;
  if (block == nullptr) {
    return false;
  }
  if (block->magic != orvo::kBlockMagic || block->size != orvo::kBlockSize) {
    return false;
  }
  if (orvo::readClosed(block) != 0) {
    return false;
  }
  if (orvo::readReady(block) != 1) {
    return false;
  }
  if (context.parent == nullptr) {
    return false;
  }
  if (GetProcessId(context.parent) != block->parentId) {
    return false;
  }
  FILETIME created{}, ended{}, kernel{}, user{};
  if (!GetProcessTimes(context.parent, &created, &ended, &kernel, &user)) {
    return false;
  }
  // Joins the two 32-bit halves into one value: high 1 and low 2 give 0x100000002.
  const std::uint64_t createdValue =
      (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  if (createdValue != block->parentCreated) {
    return false;
  }
  // A zero timeout polls without blocking; a process handle is signalled once the process ends, so
  // only a timeout means it still runs.
  return WaitForSingleObject(context.parent, 0) == WAIT_TIMEOUT;
}

}  // namespace orvo::helper
