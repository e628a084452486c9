// The C interface over the parent client: each function runs the C++ call inside one guard that
// turns every exception into a status code and an error record, so nothing thrown crosses the
// interface.
#include "parent/orvo_parent_c.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "helper/orvo_files.h"
#include "parent/orvo_parent.h"
#include "parent/parent_c_handles_win.h"

#include <windows.h>

// The C header names the block's sizes and words once more; these keep both spellings equal.
static_assert(ORVO_PARENT_TOKEN_CHARS == orvo::kTokenChars);
// `copySnapshot` fills a C array of this length from the client's accepted records, so a larger
// block limit without this match would let its index run past the end.
static_assert(ORVO_PARENT_MAX_EVENTS == orvo::kMaxEvents);
static_assert(ORVO_PARENT_STATE_BYTES == orvo::kStateBytes);
static_assert(ORVO_PARENT_DETAIL_BYTES == orvo::kDetailBytes);
static_assert(ORVO_PARENT_VERSION_BYTES == orvo::kVersionBytes);
static_assert(ORVO_PARENT_BUILD_BYTES == orvo::kBuildBytes);
static_assert(ORVO_PARENT_MODE_CHECK == static_cast<int>(orvo::parent::Mode::check));
static_assert(ORVO_PARENT_MODE_FRAMEWORK == static_cast<int>(orvo::parent::Mode::framework));
static_assert(ORVO_PARENT_MODE_INSTALL == static_cast<int>(orvo::parent::Mode::install));
static_assert(ORVO_PARENT_HANDOFF_NONE == orvo::kHandoffNone);
static_assert(ORVO_PARENT_HANDOFF_CLAIMED == orvo::kHandoffClaimed);
static_assert(ORVO_PARENT_HANDOFF_STARTED == orvo::kHandoffStarted);
static_assert(ORVO_PARENT_HANDOFF_FAILED == orvo::kHandoffFailed);
// The record texts are copied bytewise into `char` fields, so the element type has to match as
// well as the sizes checked next.
static_assert(std::is_same_v<std::remove_all_extents_t<decltype(orvo::Event::state)>, char>);
static_assert(sizeof(orvo_parent_event::state) == sizeof(orvo::Event::state));
static_assert(sizeof(orvo_parent_event::detail) == sizeof(orvo::Event::detail));
static_assert(sizeof(orvo_parent_event::version) == sizeof(orvo::Event::version));
static_assert(sizeof(orvo_parent_event::build) == sizeof(orvo::Event::build));
static_assert(sizeof(orvo_parent_snapshot::events) / sizeof(orvo_parent_event) == orvo::kMaxEvents);
// Equal types keep the plain assignments in `copySnapshot` from narrowing or changing sign.
static_assert(
    std::is_same_v<decltype(orvo_parent_progress::received), decltype(orvo::Progress::received)>);
static_assert(
    std::is_same_v<decltype(orvo_parent_progress::active), decltype(orvo::Progress::active)>);
// `guard` casts the error value to 32 bits; with a DWORD of that same size nothing is cut off.
static_assert(std::is_same_v<decltype(orvo_parent_error::code), std::uint32_t> &&
              sizeof(DWORD) == sizeof(std::uint32_t));

// The C structures' layout is what other languages declare field by field (P/Invoke, FFI), so it
// is pinned like the block's: a change that moves a field does not build.
static_assert(sizeof(orvo_parent_error) == 68 && offsetof(orvo_parent_error, code) == 64);
// 24 + 48 + 65 + 17 = 154. All members are `char` arrays, so there is no padding between them or
// at the end.
static_assert(sizeof(orvo_parent_event) == 154);
static_assert(offsetof(orvo_parent_event, detail) == 24);
static_assert(offsetof(orvo_parent_event, version) == 72);
static_assert(offsetof(orvo_parent_event, build) == 137);
// Four 64-bit counters take bytes 0 to 31, and the four 32-bit flags the 16 after them.
static_assert(sizeof(orvo_parent_progress) == 48 && offsetof(orvo_parent_progress, active) == 32);
// Two 32-bit counts make 8 bytes, 32 records of 154 bytes make 4928, so `progress` starts at 4936,
// a multiple of 8 that needs no padding. Its 48 bytes bring the total to 4984.
static_assert(sizeof(orvo_parent_snapshot) == 4984);
static_assert(offsetof(orvo_parent_snapshot, events) == 8);
static_assert(offsetof(orvo_parent_snapshot, progress) == 4936);

namespace {

// Writes `name` into the error record, cut to fit and always NUL-terminated.
void setCall(orvo_parent_error* error, const char* name) {
  // One byte is held back for the NUL: a name of 70 characters is cut to 63 and the terminator
  // lands in the last byte, index 63.
  const std::size_t n = std::min(std::strlen(name), sizeof error->call - 1);
  std::memcpy(error->call, name, n);
  error->call[n] = '\0';
}

// Runs `body` (which returns a status code) as the interface function `function`: clears the
// error record first and, for every exception `body` lets out, fills it and returns the code the
// header promises for it.
template <class Body>
int guard(const char* function, orvo_parent_error* error, Body&& body) noexcept {
  // Stands in when the caller passes NULL, so the code below can write to `out` without testing it
  // again.
  orvo_parent_error ignored;
  orvo_parent_error* out = error != nullptr ? error : &ignored;
  // Clearing comes before `body` runs, so OK, BUSY and RUNNING leave an empty name and code 0,
  // whatever an earlier call left there.
  std::memset(out, 0, sizeof *out);
  try {
    const int status = body();
    // Bodies report bad pointers by returning this code instead of throwing; naming the function
    // here gives both routes the same error record.
    if (status == ORVO_PARENT_INVALID_ARGUMENT) {
      setCall(out, function);
    }
    return status;
  } catch (const orvo::parent::WindowsError& failure) {
    setCall(out, failure.call());
    // The value was stored in the exception when the call failed. Asking GetLastError here could
    // give another one, since cleanup during unwinding may have changed it.
    out->code = static_cast<std::uint32_t>(failure.code());
    return ORVO_PARENT_WINDOWS_ERROR;
  } catch (const std::invalid_argument&) {
    setCall(out, function);
    return ORVO_PARENT_INVALID_ARGUMENT;
  } catch (const orvo::parent::HelperAlreadyStarted&) {
    // This type and std::invalid_argument both derive from std::logic_error but not from each
    // other, so the handler above does not swallow it.
    setCall(out, function);
    return ORVO_PARENT_ALREADY_STARTED;
  } catch (const std::bad_alloc&) {
    setCall(out, function);
    return ORVO_PARENT_OUT_OF_MEMORY;
  } catch (...) {
    // `guard` is noexcept, so an exception without a handler would end the game's process. This
    // one has to stay last and catch everything.
    setCall(out, function);
    return ORVO_PARENT_INTERNAL_ERROR;
  }
}

// The UTF-8 path as the client takes it; nothing for an empty or malformed one.
std::optional<std::wstring> widePath(const char* path) {
  try {
    // A std::runtime_error from the conversion becomes an empty result, which the caller reports
    // as a bad argument; left to `guard` it would count as an internal error. Others, such as
    // std::bad_alloc, pass through to `guard`.
    return orvo::toWide(path);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

// Takes both arrays by reference, so their sizes are deduced and compared at compile time. The
// whole array is copied, which needs no NUL in the source; a text filling all N bytes loses its
// last character to the terminator.
template <std::size_t N, std::size_t M>
void copyText(char (&to)[N], const char (&from)[M]) {
  static_assert(N == M);
  std::memcpy(to, from, N);
  to[N - 1] = '\0';
}

// Builds the C snapshot from the client's private copy, so it needs no lock. Clearing first also
// sets `event_count` to 0, which the loop relies on, and leaves unused record slots zero.
void copySnapshot(const orvo::parent::Snapshot& from, orvo_parent_snapshot& to) {
  std::memset(&to, 0, sizeof to);
  // The raw count comes from shared memory, so it is limited here: 40 becomes 32 and -1 becomes 0.
  to.block_count = std::clamp<std::int32_t>(from.count, 0, ORVO_PARENT_MAX_EVENTS);
  for (const orvo::Event& event : from.stored()) {
    // `event_count` serves as write index and final count. With a block count of 5 and one record
    // rejected, it ends at 4 while `block_count` stays 5.
    orvo_parent_event& out = to.events[to.event_count++];
    copyText(out.state, event.state);
    copyText(out.detail, event.detail);
    copyText(out.version, event.version);
    copyText(out.build, event.build);
  }
  to.progress.received = from.progress.received;
  to.progress.total = from.progress.total;
  to.progress.last_received = from.progress.lastReceived;
  to.progress.last_total = from.progress.lastTotal;
  to.progress.active = from.progress.active;
  to.progress.reported = from.progress.reported;
  to.progress.valid = from.progress.valid;
  to.progress.seen = from.progress.seen;
}

}  // namespace

extern "C" {

int orvo_parent_block_create(const char* token, orvo_parent_block** block,
                             orvo_parent_error* error) {
  return guard(__func__, error, [&] {
    // The NULL test must precede the construction, because building a string_view from a null
    // pointer is undefined. The token's length is found from its NUL, so a 63-character one
    // reaches `Block` as such and is refused by an exception. `*block` is assigned only after
    // construction succeeds.
    if (token == nullptr || block == nullptr) {
      return ORVO_PARENT_INVALID_ARGUMENT;
    }
    *block = new orvo_parent_block(token);
    return ORVO_PARENT_OK;
  });
}

int orvo_parent_block_read(orvo_parent_block* block, orvo_parent_snapshot* snapshot,
                           orvo_parent_error* error) {
  return guard(__func__, error, [&] {
    if (block == nullptr || snapshot == nullptr) {
      return ORVO_PARENT_INVALID_ARGUMENT;
    }
    // The C++ snapshot holds two arrays of 32 records, the raw slots and the accepted ones, so
    // this local takes more than 9 KB of the calling thread's stack.
    const std::optional<orvo::parent::Snapshot> read = block->block.read();
    if (!read) {
      return ORVO_PARENT_BUSY;
    }
    copySnapshot(*read, *snapshot);
    return ORVO_PARENT_OK;
  });
}

// A value of 1 does not yet mean the process is gone: taking over the lock waits on the process
// itself and can still answer RUNNING at this point.
int orvo_parent_block_exited(const orvo_parent_block* block, int32_t* exited,
                             orvo_parent_error* error) {
  return guard(__func__, error, [&] {
    if (block == nullptr || exited == nullptr) {
      return ORVO_PARENT_INVALID_ARGUMENT;
    }
    *exited = block->block.exited() ? 1 : 0;
    return ORVO_PARENT_OK;
  });
}

int orvo_parent_block_handoff(const orvo_parent_block* block, int32_t* handoff,
                              orvo_parent_error* error) {
  return guard(__func__, error, [&] {
    if (block == nullptr || handoff == nullptr) {
      return ORVO_PARENT_INVALID_ARGUMENT;
    }
    *handoff = block->block.handoff();
    return ORVO_PARENT_OK;
  });
}

int orvo_parent_block_take_over_lock(orvo_parent_block* block, const orvo_parent_helper* helper,
                                     orvo_parent_error* error) {
  return guard(__func__, error, [&] {
    if (block == nullptr || helper == nullptr) {
      return ORVO_PARENT_INVALID_ARGUMENT;
    }
    // Only "still running" comes back as false. A helper of another block and a failed wait arrive
    // as exceptions, which `guard` turns into their own codes.
    return block->block.takeOverLock(helper->process) ? ORVO_PARENT_OK : ORVO_PARENT_RUNNING;
  });
}

int orvo_parent_block_close(orvo_parent_block* block, orvo_parent_error* error) {
  return guard(__func__, error, [&] {
    if (block == nullptr) {
      return ORVO_PARENT_INVALID_ARGUMENT;
    }
    return block->block.close() ? ORVO_PARENT_OK : ORVO_PARENT_BUSY;
  });
}

// Has no error record to fill and so runs without `guard`. Deleting NULL does nothing; otherwise
// the `Block` destructor signals the helper and unmaps the memory, after which the pointer must
// not be used.
int orvo_parent_block_free(orvo_parent_block* block) {
  delete block;
  return ORVO_PARENT_OK;
}

int orvo_parent_helper_start(orvo_parent_block* block, const char* path, int32_t mode,
                             orvo_parent_helper** helper, orvo_parent_error* error) {
  return guard(__func__, error, [&] {
    // The mode is checked as a plain integer before it is cast to the enum.
    if (block == nullptr || path == nullptr || helper == nullptr ||
        (mode != ORVO_PARENT_MODE_CHECK && mode != ORVO_PARENT_MODE_FRAMEWORK &&
         mode != ORVO_PARENT_MODE_INSTALL)) {
      return ORVO_PARENT_INVALID_ARGUMENT;
    }
    // Only the encoding is judged here. A path like "C:helper.exe" converts well and is refused
    // later by the `HelperProcess` constructor, with the same status. If that constructor throws,
    // `*helper` keeps its old value.
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide) {
      return ORVO_PARENT_INVALID_ARGUMENT;
    }
    *helper = new orvo_parent_helper(block->block, *wide, static_cast<orvo::parent::Mode>(mode));
    return ORVO_PARENT_OK;
  });
}

int orvo_parent_helper_wait(const orvo_parent_helper* helper, uint32_t milliseconds,
                            uint32_t* exit_code, orvo_parent_error* error) {
  return guard(__func__, error, [&] {
    if (helper == nullptr || exit_code == nullptr) {
      return ORVO_PARENT_INVALID_ARGUMENT;
    }
    const std::optional<unsigned long> code = helper->process.wait(milliseconds);
    // Tests whether a code is present, not its value: a helper that ended with exit code 0 yields
    // OK, not RUNNING.
    if (!code) {
      return ORVO_PARENT_RUNNING;
    }
    *exit_code = static_cast<std::uint32_t>(*code);
    return ORVO_PARENT_OK;
  });
}

// Taking over the block's lock needs this handle, so do that, and fetch the exit code, before
// freeing it.
int orvo_parent_helper_free(orvo_parent_helper* helper) {
  delete helper;
  return ORVO_PARENT_OK;
}

}  // extern "C"
