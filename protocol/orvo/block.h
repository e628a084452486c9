// The control block between the game (the parent) and the update helper, and the event channel
// over it: part of the parent-helper contract (with orvo/mode.h, orvo/exit_code.h and
// orvo/command_line.h). Both programs compile this header, so both apply the same layout and
// rules. Outside code includes it as "orvo/block.h" (the former "helper/orvo_shared.h" forwards
// here).
//
// Layout. `ControlBlock` is a cross-process format of exactly 5800 bytes, little-endian, every
// field at its natural alignment; the gaps between fields are reserved and neither side reads or
// writes them. The static_asserts below pin every offset: a change that moves a field does not
// compile.
//
// Ownership of the fields:
//  - the parent fills the header (`magic`, `size`, `parentId`, `parentCreated`, `token`), sets
//    `ready` to 1 and leaves everything else 0 before it starts the helper; later it may set
//    `closed` to tell the helper to stop writing;
//  - the helper appends records to `events` (`count` grows from 0 to at most 32), publishes
//    download progress into `progress`, records the installer hand-off in `handoff` and sets
//    `exited` as its last act.
//
// Concurrency. `count`, `events` and `progress` are guarded by the spin-lock word `lock` (0 free,
// 1 held): whoever reads or writes them, in either process and on any thread, holds it, and holds
// it only for a bounded copy. A holder can still end without releasing it (the helper's process
// may end while one of its threads holds it); then records below `count` are whole, since a
// record is written before it is counted, while a record beyond `count` may be half written. The
// lock records no owner and has no time-out for its holder; a taker gives up silently after
// `kLockAttempts` compare-and-swap attempts, each failure followed by a `kLockRetryPause` sleep.
// `ready`, `closed`, `exited` and `handoff` are single words accessed atomically only (see the
// helpers below). All atomic operations are sequentially consistent, so taking and releasing the
// lock are full barriers.
//
// Everything here is header-only and allocation-free, and builds natively (tests, sanitizers) and
// for Windows alike.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <thread>
#include <type_traits>

namespace orvo {

// ---------------------------------------------------------------------------------------------
// Fixed values of the format

inline constexpr std::uint32_t kBlockMagic = 0x4F555032;  // 'OUP2': bytes 32 50 55 4F in memory
inline constexpr std::uint32_t kBlockSize = 5800;

inline constexpr std::size_t kTokenChars = 64;  // the handshake token: lower-case hexadecimal
inline constexpr std::size_t kTokenBytes = kTokenChars + 1;

inline constexpr std::size_t kMaxEvents = 32;
inline constexpr std::size_t kEventSize = 176;
inline constexpr std::size_t kProgressSize = 48;

// Byte sizes of the event record's text fields; each keeps a terminating NUL, so it carries at
// most one character less.
inline constexpr std::size_t kStateBytes = 24;
inline constexpr std::size_t kVersionBytes = 65;
inline constexpr std::size_t kBuildBytes = 17;
inline constexpr std::size_t kDetailBytes = 48;

// Taking the lock: this many compare-and-swap attempts, with this pause after each failed one.
inline constexpr int kLockAttempts = 100;
inline constexpr std::chrono::milliseconds kLockRetryPause{1};

// Progress counters and an "available" build number must stay below 2^53, so that the parent can
// hold them in a double without loss.
inline constexpr std::uint64_t kCounterLimit = std::uint64_t{1} << 53;
inline constexpr std::string_view kMaxBuildText = "9007199254740991";  // 2^53 - 1
static_assert(kMaxBuildText.size() == kBuildBytes - 1);

// The only kind of progress report that is accepted.
inline constexpr int kProgressKindDownload = 1;

// `handoff` values. It moves 0 -> 1 -> 2 or 3 and never back; 0 -> 1 only by compare-and-swap, so
// a block sees at most one installer start.
inline constexpr std::int32_t kHandoffNone = 0;
inline constexpr std::int32_t kHandoffClaimed = 1;
inline constexpr std::int32_t kHandoffStarted = 2;
inline constexpr std::int32_t kHandoffFailed = 3;  // failed or revoked

// The state words: a closed vocabulary, compared exactly and case-sensitively. The helper emits
// "available", "downloading", "ready", "installing", "up_to_date" and "error"; the others belong to
// the parent's use.
inline constexpr char kStateUnavailable[] = "unavailable";
inline constexpr char kStateIdle[] = "idle";
inline constexpr char kStateChecking[] = "checking";
inline constexpr char kStateAvailable[] = "available";
inline constexpr char kStateDownloading[] = "downloading";
inline constexpr char kStateReady[] = "ready";
inline constexpr char kStateInstalling[] = "installing";
inline constexpr char kStateDeferred[] = "deferred";
inline constexpr char kStateUpToDate[] = "up_to_date";
inline constexpr char kStateError[] = "error";
inline constexpr char kStateStopped[] = "stopped";
inline constexpr const char* kStateWords[] = {kStateUnavailable, kStateIdle,        kStateChecking,
                                              kStateAvailable,   kStateDownloading, kStateReady,
                                              kStateInstalling,  kStateDeferred,    kStateUpToDate,
                                              kStateError,       kStateStopped};
inline constexpr std::size_t kStateWordCount = std::size(kStateWords);
static_assert(kStateWordCount == 11);

// The detail words the helper emits. Any detail is at most 47 characters of a-z, 0-9 and '_'.
inline constexpr char kDetailVerified[] = "verified";
inline constexpr char kDetailVerifying[] = "verifying";
inline constexpr char kDetailCatalogRejected[] = "catalog_rejected";
inline constexpr char kDetailCheckFailed[] = "check_failed";
inline constexpr char kDetailFrameworkError[] = "framework_error";
inline constexpr char kDetailHandoffRevoked[] = "handoff_revoked";
inline constexpr char kDetailInstallerFailed[] = "installer_failed";

// ---------------------------------------------------------------------------------------------
// The format

// One event record, 176 bytes. Records the helper stores have every byte after each text's NUL
// set to zero, `hasProgress` 0 and both counters 0: download progress travels in the progress
// area. `eventValid` still checks the progress fields for any writer that sets them.
struct Event {
  char state[kStateBytes];      // state word, NUL-terminated
  char version[kVersionBytes];  // release version, NUL-terminated; empty when no release concerned
  char build[kBuildBytes];      // release build number in decimal, NUL-terminated; empty likewise
  char detail[kDetailBytes];    // detail word, NUL-terminated
  // 2 reserved bytes (alignment gap)
  std::int32_t hasProgress;  // 0 or 1: whether `received` and `total` carry download progress
  std::uint64_t received;    // bytes received
  std::uint64_t total;       // total bytes expected, 0 when not known
};

// The download progress area, 48 bytes. The pair `received`/`total` only moves forward, its total
// never changes once known, and it is cleared (with `valid` 0) the moment a report breaks those
// rules; `lastReceived`/`lastTotal` keep the last accepted report through rejected ones.
struct Progress {
  std::uint64_t received;      // bytes received in the last accepted report; 0 after a rejected one
  std::uint64_t total;         // total of the last accepted report (0: unknown); 0 after rejection
  std::uint64_t lastReceived;  // as `received`, but survives rejected reports
  std::uint64_t lastTotal;     // as `total`, but survives rejected reports
  std::int32_t active;         // 1 while progress publication is switched on
  std::int32_t reported;       // 1 once a report arrived while `active` was set
  std::int32_t valid;          // 1 when `received`/`total` hold an accepted report
  std::int32_t seen;           // 1 once a report was accepted since publication was switched on
};

// The control block, 5800 bytes.
struct ControlBlock {
  std::uint32_t magic;     // parent: kBlockMagic
  std::uint32_t size;      // parent: kBlockSize
  std::uint32_t parentId;  // parent: its process id
  // 4 reserved bytes
  std::uint64_t parentCreated;  // parent: its creation time, FILETIME as one 64-bit count
  char token[kTokenBytes];      // parent: handshake token, 64 characters and a NUL
  // 3 reserved bytes
  std::int32_t ready;    // parent: 1 for the helper to count the parent as present (atomic)
  std::int32_t closed;   // parent: non-zero tells the helper to stop writing (atomic)
  std::int32_t lock;     // both: spin lock over `count`, `events`, `progress`
  std::int32_t count;    // helper: records stored in `events`, 0 to 32 (under `lock`)
  std::int32_t exited;   // helper: 1 immediately before the helper ends (atomic)
  std::int32_t handoff;  // helper: kHandoff* (atomic)
  // 4 reserved bytes
  Event events[kMaxEvents];  // helper: record i at 120 + 176 * i (under `lock`)
  Progress progress;         // helper: download progress (under `lock`)
};

static_assert(std::is_standard_layout_v<Event> && std::is_trivially_copyable_v<Event>);
static_assert(std::is_standard_layout_v<Progress> && std::is_trivially_copyable_v<Progress>);
static_assert(std::is_standard_layout_v<ControlBlock> &&
              std::is_trivially_copyable_v<ControlBlock>);

static_assert(sizeof(Event) == kEventSize);
static_assert(offsetof(Event, state) == 0);
static_assert(offsetof(Event, version) == 24);
static_assert(offsetof(Event, build) == 89);
static_assert(offsetof(Event, detail) == 106);
static_assert(offsetof(Event, hasProgress) == 156);
static_assert(offsetof(Event, received) == 160);
static_assert(offsetof(Event, total) == 168);

static_assert(sizeof(Progress) == kProgressSize);
static_assert(offsetof(Progress, received) == 0);
static_assert(offsetof(Progress, total) == 8);
static_assert(offsetof(Progress, lastReceived) == 16);
static_assert(offsetof(Progress, lastTotal) == 24);
static_assert(offsetof(Progress, active) == 32);
static_assert(offsetof(Progress, reported) == 36);
static_assert(offsetof(Progress, valid) == 40);
static_assert(offsetof(Progress, seen) == 44);

static_assert(sizeof(ControlBlock) == kBlockSize);
static_assert(offsetof(ControlBlock, magic) == 0);
static_assert(offsetof(ControlBlock, size) == 4);
static_assert(offsetof(ControlBlock, parentId) == 8);
static_assert(offsetof(ControlBlock, parentCreated) == 16);
static_assert(offsetof(ControlBlock, token) == 24);
static_assert(offsetof(ControlBlock, ready) == 92);
static_assert(offsetof(ControlBlock, closed) == 96);
static_assert(offsetof(ControlBlock, lock) == 100);
static_assert(offsetof(ControlBlock, count) == 104);
static_assert(offsetof(ControlBlock, exited) == 108);
static_assert(offsetof(ControlBlock, handoff) == 112);
static_assert(offsetof(ControlBlock, events) == 120);
static_assert(offsetof(ControlBlock, progress) == 5752);
static_assert(offsetof(ControlBlock, progress) + offsetof(Progress, lastReceived) == 5768);
static_assert(offsetof(ControlBlock, progress) + offsetof(Progress, active) == 5784);
static_assert(offsetof(ControlBlock, progress) + offsetof(Progress, seen) == 5796);

// The atomic words must be lock-free to work between processes, and the fields must satisfy the
// alignment that std::atomic_ref demands.
static_assert(std::atomic_ref<std::int32_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::int32_t>::required_alignment <= alignof(std::int32_t));

// ---------------------------------------------------------------------------------------------
// Atomic accesses to the block's words. Every access to `lock`, `ready`, `closed`, `exited` and
// `handoff` goes through these, in both programs. All are sequentially consistent.

namespace internal {

inline std::int32_t loadWord(std::int32_t& word) noexcept {
  return std::atomic_ref<std::int32_t>(word).load();
}

inline void storeWord(std::int32_t& word, std::int32_t value) noexcept {
  std::atomic_ref<std::int32_t>(word).store(value);
}

inline std::int32_t exchangeWord(std::int32_t& word, std::int32_t value) noexcept {
  return std::atomic_ref<std::int32_t>(word).exchange(value);
}

inline bool compareExchangeWord(std::int32_t& word, std::int32_t expected,
                                std::int32_t desired) noexcept {
  return std::atomic_ref<std::int32_t>(word).compare_exchange_strong(expected, desired);
}

}  // namespace internal

// Takes `lock`: up to kLockAttempts compare-and-swaps of 0 to 1, each failure followed by a
// kLockRetryPause sleep. Returns false, holding nothing, when every attempt failed; the caller
// then gives up. `shared` must not be null.
inline bool acquireLock(ControlBlock* shared) noexcept {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (internal::compareExchangeWord(shared->lock, 0, 1)) {
      return true;
    }
    std::this_thread::sleep_for(kLockRetryPause);
  }
  return false;
}

// Releases `lock` (atomic exchange with 0). Only the holder calls it.
inline void releaseLock(ControlBlock* shared) noexcept {
  internal::exchangeWord(shared->lock, 0);
}

inline std::int32_t readReady(ControlBlock* shared) noexcept {
  return internal::loadWord(shared->ready);
}
inline std::int32_t readClosed(ControlBlock* shared) noexcept {
  return internal::loadWord(shared->closed);
}
inline std::int32_t readExited(ControlBlock* shared) noexcept {
  return internal::loadWord(shared->exited);
}
inline std::int32_t readHandoff(ControlBlock* shared) noexcept {
  return internal::loadWord(shared->handoff);
}

// Parent side: `ready` before the helper starts, `closed` when it stops listening.
inline void markReady(ControlBlock* shared) noexcept {
  internal::exchangeWord(shared->ready, 1);
}
inline void markClosed(ControlBlock* shared) noexcept {
  internal::exchangeWord(shared->closed, 1);
}

// Helper side: `exited` as its last act.
inline void markExited(ControlBlock* shared) noexcept {
  internal::exchangeWord(shared->exited, 1);
}

// Claims the installer hand-off: moves `handoff` from kHandoffNone to kHandoffClaimed. True only
// for the one caller that made the move; every later claim on the same block fails.
inline bool claimHandoff(ControlBlock* shared) noexcept {
  return internal::compareExchangeWord(shared->handoff, kHandoffNone, kHandoffClaimed);
}

// Records the outcome of a claimed hand-off (kHandoffStarted or kHandoffFailed).
inline void settleHandoff(ControlBlock* shared, std::int32_t outcome) noexcept {
  internal::exchangeWord(shared->handoff, outcome);
}

// ---------------------------------------------------------------------------------------------
// Validation

namespace internal {

inline bool isDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}
inline bool isLetter(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool isDetailChar(char c) noexcept {
  return (c >= 'a' && c <= 'z') || isDigit(c) || c == '_' || c == '\0';
}

inline bool hasNul(const char* field, std::size_t bytes) noexcept {
  for (std::size_t i = 0; i < bytes; ++i) {
    if (field[i] == '\0') {
      return true;
    }
  }
  return false;
}

inline bool allDigits(std::string_view text) noexcept {
  for (char c : text) {
    if (!isDigit(c)) {
      return false;
    }
  }
  return true;
}

// Dot-separated identifiers, each non-empty and made of ASCII letters, digits and hyphens. With
// `numericRule`, an identifier of digits alone is "0" or does not begin with '0'.
inline bool validIdentifiers(std::string_view text, bool numericRule) noexcept {
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view identifier = text.substr(0, dot);
    if (identifier.empty()) {
      return false;
    }
    for (char c : identifier) {
      if (!isLetter(c) && !isDigit(c) && c != '-') {
        return false;
      }
    }
    if (numericRule && allDigits(identifier) && identifier.size() > 1 && identifier[0] == '0') {
      return false;
    }
    if (dot == std::string_view::npos) {
      return true;
    }
    text.remove_prefix(dot + 1);
  }
}

inline bool isStateWord(const char* state) noexcept {
  for (const char* word : kStateWords) {
    if (std::strcmp(state, word) == 0) {
      return true;
    }
  }
  return false;
}

// An "available" build: 1 to 16 ASCII digits, no leading zero, at most 2^53 - 1.
inline bool validBuild(const char* build) noexcept {
  const std::string_view text(build);  // NUL known to lie within kBuildBytes
  if (text.empty() || text.size() > kMaxBuildText.size() || !allDigits(text) || text[0] == '0') {
    return false;
  }
  return text.size() < kMaxBuildText.size() || text <= kMaxBuildText;
}

}  // namespace internal

// Whether `text` is an acceptable release version: SemVer 2.0.0 syntax, 1 to 64 characters.
// `text` is read up to its NUL or for kVersionBytes bytes, whichever comes first, and never
// beyond; no NUL within those bytes rejects. Numeric parts have no limit beyond the length.
inline bool validVersion(const char* text) noexcept {
  std::size_t length = 0;
  while (length < kVersionBytes && text[length] != '\0') {
    ++length;
  }
  if (length == 0 || length >= kVersionBytes) {
    return false;
  }
  std::string_view rest(text, length);
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    if (!internal::validIdentifiers(rest.substr(plus + 1), false)) {
      return false;
    }
    rest = rest.substr(0, plus);
  }
  if (const std::size_t hyphen = rest.find('-'); hyphen != std::string_view::npos) {
    if (!internal::validIdentifiers(rest.substr(hyphen + 1), true)) {
      return false;
    }
    rest = rest.substr(0, hyphen);
  }
  for (int component = 0; component < 3; ++component) {
    const std::size_t dot = rest.find('.');
    if ((component < 2) == (dot == std::string_view::npos)) {
      return false;  // fewer or more than three components
    }
    const std::string_view number = rest.substr(0, dot);
    if (number.empty() || !internal::allDigits(number) || (number.size() > 1 && number[0] == '0')) {
      return false;
    }
    rest.remove_prefix(component < 2 ? dot + 1 : rest.size());
  }
  return true;
}

// Whether a record may be stored or trusted. Checks, the first failure giving false: a NUL within
// each text field; a state word of the vocabulary; `hasProgress` 0 or 1 (read unsigned); with
// progress, state "downloading", both counters below 2^53 and `total` 0 or not below `received`;
// every one of the 48 `detail` bytes (after its NUL too) in a-z, 0-9, '_' or NUL; and for
// "available" a valid version and a valid build (1 to 16 digits, no leading zero, at most
// 2^53 - 1). Other states do not have their version or build examined.
inline bool eventValid(const Event& event) noexcept {
  if (!internal::hasNul(event.state, kStateBytes) ||
      !internal::hasNul(event.version, kVersionBytes) ||
      !internal::hasNul(event.build, kBuildBytes) ||
      !internal::hasNul(event.detail, kDetailBytes)) {
    return false;
  }
  if (!internal::isStateWord(event.state)) {
    return false;
  }
  const auto hasProgress = static_cast<std::uint32_t>(event.hasProgress);
  if (hasProgress > 1) {
    return false;
  }
  if (hasProgress == 1) {
    if (std::strcmp(event.state, kStateDownloading) != 0 || event.received >= kCounterLimit ||
        event.total >= kCounterLimit || (event.total != 0 && event.total < event.received)) {
      return false;
    }
  }
  for (char c : event.detail) {
    if (!internal::isDetailChar(c)) {
      return false;
    }
  }
  if (std::strcmp(event.state, kStateAvailable) != 0) {
    return true;
  }
  return validVersion(event.version) && internal::validBuild(event.build);
}

// ---------------------------------------------------------------------------------------------
// Writing events and progress (helper side)

namespace internal {

// Copies at most `maxChars` characters of `source`, stopping at its NUL, into `target`, which the
// caller zeroed, so the target keeps a terminating NUL and zeros after it.
inline void copyCut(char* target, const char* source, std::size_t maxChars) noexcept {
  for (std::size_t i = 0; i < maxChars && source[i] != '\0'; ++i) {
    target[i] = source[i];
  }
}

// The progress switch an event causes, decided on the texts as the caller passed them: the first
// "downloading"/"verified" zeroes the whole area and switches publication on, a further one keeps
// what was gathered; every other event switches publication off and clears `reported`, leaving
// the values readable. Caller holds `lock`.
inline void switchProgress(Progress& progress, const char* state, const char* detailWord) noexcept {
  if (std::strcmp(state, kStateDownloading) == 0 && std::strcmp(detailWord, kDetailVerified) == 0) {
    if (progress.active == 0) {
      std::memset(&progress, 0, sizeof progress);
      progress.active = 1;
    }
  } else {
    progress.active = 0;
    progress.reported = 0;
  }
}

}  // namespace internal

// Appends one event to the block. `state`, `detail`, `version` and `build` are NUL-terminated
// texts, never null; each is cut to its field (23, 47, 64 and 16 characters) before validation.
//
// The event is dropped without any report when `shared` is null, when `closed` is set (read
// before and again after taking the lock, so that once the parent has set `closed` and then held
// the lock, nothing more is written), when the lock cannot be taken, when the record fails
// `eventValid`, or when `count` is outside 0..31 (32 records stored). In the last two cases the
// event's progress switch (see `internal::switchProgress`) has already taken effect. Never
// allocates; waits at most kLockAttempts lock attempts.
inline void emit(ControlBlock* shared, const char* state, const char* detail, const char* version,
                 const char* build) noexcept {
  if (shared == nullptr || readClosed(shared) != 0) {
    return;
  }
  if (!acquireLock(shared)) {
    return;
  }
  if (readClosed(shared) != 0) {
    releaseLock(shared);
    return;
  }
  internal::switchProgress(shared->progress, state, detail);

  Event record;
  std::memset(&record, 0, sizeof record);
  internal::copyCut(record.state, state, kStateBytes - 1);
  internal::copyCut(record.version, version, kVersionBytes - 1);
  internal::copyCut(record.build, build, kBuildBytes - 1);
  internal::copyCut(record.detail, detail, kDetailBytes - 1);

  const std::int32_t count = shared->count;
  if (eventValid(record) && count >= 0 && count < static_cast<std::int32_t>(kMaxEvents)) {
    // The record first, then the count (an atomic store, so that neither the compiler nor the
    // processor moves the copy after it): a helper stopped in between leaves the record beyond
    // `count`, never a counted record half written.
    std::memcpy(&shared->events[count], &record, sizeof record);
    internal::storeWord(shared->count, count + 1);
  }
  releaseLock(shared);
}

// Publishes one download-progress report into the progress area. Only reports of `kind`
// kProgressKindDownload are accepted.
//
// Gives up silently when `shared` is null, the lock cannot be taken, `closed` is set (read under
// the lock) or publication is switched off. Otherwise it sets `reported`, and the report is
// rejected when `kind` is wrong, a counter is 2^53 or more, `received` exceeds a known `total`,
// `received` falls below the last accepted report's, or a known total changes. A rejected report
// zeroes `received`, `total` and `valid` and keeps `lastReceived`, `lastTotal` and `seen`; an
// accepted one stores the pair in both `received`/`total` and `lastReceived`/`lastTotal` and
// sets `valid` and `seen`. Never allocates; waits at most kLockAttempts lock attempts.
inline void publishProgress(ControlBlock* shared, std::uint64_t received, std::uint64_t total,
                            int kind) noexcept {
  if (shared == nullptr || !acquireLock(shared)) {
    return;
  }
  Progress& progress = shared->progress;
  if (readClosed(shared) != 0 || progress.active == 0) {
    releaseLock(shared);
    return;
  }
  progress.reported = 1;
  const bool rejected = kind != kProgressKindDownload || received >= kCounterLimit ||
                        total >= kCounterLimit || (total != 0 && received > total) ||
                        (progress.seen != 0 && received < progress.lastReceived) ||
                        (progress.lastTotal != 0 && total != progress.lastTotal);
  if (rejected) {
    progress.valid = 0;
    progress.received = 0;
    progress.total = 0;
  } else {
    progress.received = received;
    progress.lastReceived = received;
    progress.total = total;
    progress.lastTotal = total;
    progress.valid = 1;
    progress.seen = 1;
  }
  releaseLock(shared);
}

// ---------------------------------------------------------------------------------------------
// Former names, kept so that code written against "helper/orvo_shared.h" builds unchanged.

using Shared = ControlBlock;
inline constexpr std::uint32_t kSharedMagic = kBlockMagic;
inline constexpr std::uint32_t kSharedSize = kBlockSize;

}  // namespace orvo
