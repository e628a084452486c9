// Clock seam of the shipped helper: the real clock.
#include <ctime>

#include "helper/seams.h"

namespace orvo::helper::seams {

std::uint64_t now() noexcept {
  return static_cast<std::uint64_t>(_time64(nullptr));
}

}  // namespace orvo::helper::seams
