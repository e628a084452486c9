// The roll-out seed's generator on POSIX: getrandom(2) from the kernel's pool, blocking only until
// the pool has been initialised once after boot.
#include <sys/random.h>

#include <cerrno>

#include "seed_random.h"

namespace orvo::trust {

bool seed_random(std::span<std::uint8_t> out) noexcept {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (got == 0) {
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace orvo::trust
