// TrustStore: exclusive, crash-safe use of one per-user state directory.
//
// open() checks that the directory and every ancestor are real directories (no links, junctions
// or other reparse points), creates the directory when only it is missing, and takes an exclusive,
// non-waiting lock on "state.lock" inside it: a second opener, in this process or another, gets
// state_busy at once. Destroying the store closes the lock file, which releases the lock.
//
// verify() runs the whole catalog verification and the trust-state checks and update under that
// lock. atomic_write() replaces a file so that it holds either the old or the new bytes, never a
// mix: a flushed temporary file ".state-<pid>-<attempt>.tmp" is put in the target's place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "documents.h"
#include "error.h"
#include "offer.h"

namespace orvo::trust {

namespace fs {
class LockedFile;  // defined by the file-system interface
}

class TrustStore {
 public:
  // Errors: invalid_state (not absolute, reparse point, not a directory, lock file a directory or
  // link), state_io (a file-system call failed), state_busy (the lock is held elsewhere).
  [[nodiscard]] static Result<TrustStore> open(std::string_view directory);

  // Replaces `target` with `bytes` through a temporary file in `directory`. Error: state_io; the
  // temporary file is removed on failure, and a failure before the final rename leaves the target
  // untouched.
  [[nodiscard]] static Status atomic_write(std::string_view directory, std::string_view target,
                                           std::span<const std::uint8_t> bytes);

  // Verifies `catalog` against `policy` at `now` and checks and updates the stored trust state.
  // Nothing in the directory changes unless every check before the state update passed.
  [[nodiscard]] Result<VerifiedOffer> verify(std::span<const std::uint8_t> catalog,
                                             const Policy& policy, std::uint64_t now);

  const std::string& directory() const noexcept { return directory_; }

  TrustStore(TrustStore&&) noexcept;
  TrustStore& operator=(TrustStore&&) noexcept;
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;
  ~TrustStore();

 private:
  TrustStore(std::string directory, fs::LockedFile* lock) noexcept;

  std::string directory_;
  fs::LockedFile* lock_ = nullptr;  // owned; closing it releases the lock
};

}  // namespace orvo::trust
