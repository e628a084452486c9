// Session-deadline seam of the shipped helper: a session ends after 30 minutes at the latest.
#include "helper/seams.h"

namespace orvo::helper::seams {

std::uint64_t sessionDeadlineMs() noexcept {
  return 1800000;
}

}  // namespace orvo::helper::seams
