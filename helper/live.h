// `live`: is the parent still there and the block still open? True while the block is mapped and
// intact, the parent has not closed it, and the parent process is still the one that created it
// (same id, same creation time) and still running. Writes nothing; safe on any thread.
//
// Part of the helper's single translation unit: internal linkage. Needs helper_state.h.
#pragma once

#include <cstdint>

#include "helper/helper_state.h"

namespace {

bool live() {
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
  if (parent == nullptr) {
    return false;
  }
  if (GetProcessId(parent) != shared->parentId) {
    return false;
  }
  FILETIME created{}, ended{}, kernel{}, user{};
  if (!GetProcessTimes(parent, &created, &ended, &kernel, &user)) {
    return false;
  }
  const std::uint64_t createdValue =
      (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  if (createdValue != shared->parentCreated) {
    return false;
  }
  return WaitForSingleObject(parent, 0) == WAIT_TIMEOUT;
}

}  // namespace
