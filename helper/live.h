// Liveness: is the parent still there and the block still open? True while the block is mapped
// and intact, the parent has not closed it, and the parent process is still the one that created
// it (same id, same creation time) and still running. False on any other state, including a
// context without a block or a parent. Writes nothing, never throws; safe on any thread.
#pragma once

#include "helper/context.h"

namespace orvo::helper {

bool live(const Context& context) noexcept;

}  // namespace orvo::helper
