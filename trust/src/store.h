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
#include "fs.h"
#include "offer.h"

namespace orvo::trust {

class TrustStore {
 public:
  // Errors: invalid_state (not absolute, reparse point, not a directory, lock file a directory or
  // link), state_io (a file-system call failed), state_busy (the lock is held elsewhere).
  [[nodiscard]] static Result<TrustStore> open(std::string_view directory);

  // Replaces `target` (or creates it when absent) with `bytes` through a flushed temporary file
  // ".state-<pid>-<attempt>.tmp" in `directory`, attempts 0..127, skipping names left by earlier
  // crashes, renamed over the target in one step. Error: state_io, when the final rename did not
  // happen: the target is then untouched and the temporary file removed. Once the rename has
  // happened the write succeeded, even if the directory could not be flushed after it.
  [[nodiscard]] static Status atomic_write(std::string_view directory, std::string_view target,
                                           std::span<const std::uint8_t> bytes);

  // Verifies `catalog` against `policy` at `now`, checks and updates the stored trust state, then
  // decides the staged roll-out (rollout.h). Nothing in the directory changes unless every check
  // before the state update passed; not_in_rollout (and an error of the seed) comes after the
  // update, whose state stays written, and the seed may have been created or replaced.
  [[nodiscard]] Result<VerifiedOffer> verify(std::span<const std::uint8_t> catalog,
                                             const Policy& policy, std::uint64_t now);

  const std::string& directory() const noexcept { return directory_; }

  TrustStore(TrustStore&&) noexcept;
  TrustStore& operator=(TrustStore&&) noexcept;
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;
  ~TrustStore();

 private:
  TrustStore(std::string directory, fs::File lock) noexcept;

  std::string directory_;
  fs::File lock_;  // "state.lock", locked; closing it releases the lock
};

// Replaces `target`, which existed when last looked at, with `bytes`: atomic_write without asking
// the file system first whether the target is there (the rename replaces the name in one step,
// and takes it as well should it have gone meanwhile). Error: state_io, as for atomic_write.
[[nodiscard]] Status atomic_replace(std::string_view directory, std::string_view target,
                                    std::span<const std::uint8_t> bytes);

// Creates `target`, which must not exist yet, holding `bytes`: a flushed temporary file of the same
// kind as atomic_write's takes the target's name with a rename that refuses an existing name, so
// the target never exists with partial content. Error: state_io (the name exists already, or a
// file-system call before the rename failed); the temporary file is removed on failure.
[[nodiscard]] Status atomic_create(std::string_view directory, std::string_view target,
                                   std::span<const std::uint8_t> bytes);

}  // namespace orvo::trust
