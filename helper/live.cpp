/*
 * Checks the block before the parent process, because the process tests compare against parentId
 * and parentCreated stored in that block.
 */
#include "helper/live.h"

#include <cstdint>

namespace orvo::helper {

bool live(const Context& context) noexcept {
  orvo::Shared* const shared = context.shared;
  if (shared == nullptr) {
    return false;
  }
  if (shared->magic != orvo::kSharedMagic || shared->size != orvo::kSharedSize) {
    return false;
  }
  if (orvo::readClosed(shared) != 0) {
    return false;
  }
  if (orvo::readReady(shared) != 1) {
    return false;
  }
  if (context.parent == nullptr) {
    return false;
  }
  if (GetProcessId(context.parent) != shared->parentId) {
    return false;
  }
  FILETIME created{}, ended{}, kernel{}, user{};
  if (!GetProcessTimes(context.parent, &created, &ended, &kernel, &user)) {
    return false;
  }
  const std::uint64_t createdValue =
      (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  // Windows reuses process ids, so an equal id alone could belong to a later process.
  if (createdValue != shared->parentCreated) {
    return false;
  }
  // A process handle is signaled at exit, so this poll times out only while it runs.
  return WaitForSingleObject(context.parent, 0) == WAIT_TIMEOUT;
}

}  // namespace orvo::helper
