// The parent-side client: what a game needs to start the update helper and follow what it reports.
// Windows only. Include it as "parent/orvo_parent.h" and link the `orvo_parent` library.
//
// Typical use:
//
//   orvo::parent::Block block(kHandshakeToken);        // the build's deployment token
//   orvo::parent::HelperProcess helper(block, L"C:\\Game\\orvo_updater_helper.exe",
//                                      orvo::parent::Mode::check);
//   // every frame, or on a timer:
//   if (auto snapshot = block.read()) { /* new records in snapshot->stored() */ }
//   if (block.exited()) { auto code = helper.wait(0); ... }
//   // when the game no longer listens:
//   block.close();
//
// Errors. A failing Windows call throws `WindowsError`, whose message names the call and carries
// GetLastError's code ("CreateProcessW failed (error 2)"). Arguments outside their contract throw
// std::invalid_argument; a second helper on one block throws `HelperAlreadyStarted` (a
// std::logic_error). The lock of the
// block being busy is not an error: `Block::read` then returns nothing and the caller tries again
// later. Nothing here writes to a console, a log or a file.
//
// The helper's end. The helper may end while one of its threads holds the block's lock (the
// update framework runs threads of its own, and the process ends without waiting for them). The
// lock records no owner, so it would then stay taken for good. Once the helper has ended,
// `Block::takeOverLock` frees it; after that, reads see the final content:
//
//   if (helper.wait(0)) { block.takeOverLock(helper); auto final = block.read(); ... }
//
// Threads. A `Block` and a `HelperProcess` may be used from one thread at a time each; the helper
// in the other process is the only concurrent party, and the block's lock serialises with it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "orvo/block.h"
#include "orvo/mode.h"

namespace orvo::parent {

// The helper's mode (orvo/mode.h): check and report, check and run the update framework, the same
// with an install request.
using Mode = orvo::Mode;

// A failed Windows call. `call()` is the function's name, `code()` the GetLastError value.
class WindowsError : public std::runtime_error {
 public:
  // `call` must be a string literal (it is kept, not copied).
  WindowsError(const char* call, unsigned long code);
  const char* call() const noexcept { return call_; }
  unsigned long code() const noexcept { return code_; }

 private:
  const char* call_;
  unsigned long code_;
};

// A second helper started on one block. Derived from std::logic_error, which callers may catch.
class HelperAlreadyStarted : public std::logic_error {
 public:
  HelperAlreadyStarted() : std::logic_error("a helper was already started on this block") {}
};

// A consistent copy of the helper's records and progress area, taken under the block's lock.
struct Snapshot {
  std::int32_t count = 0;         // `count` as the block held it
  Event events[kMaxEvents] = {};  // the block's 32 record slots as they were, stored or not
  Progress progress = {};
  // The stored records that orvo::eventValid accepts, in the block's order: of the first `count`
  // slots (`count` limited to 0..32), those the check accepts; the others are skipped.
  Event accepted[kMaxEvents] = {};
  std::int32_t acceptedCount = 0;

  // The records to act on: the first `acceptedCount` of `accepted`. Records are never changed or
  // removed once stored, so this only grows from one snapshot to the next.
  std::span<const Event> stored() const noexcept;
};

class HelperProcess;

// The shared control block, created by the parent in an unnamed mapping of the paging file.
class Block {
 public:
  // Creates the block and fills it as the helper's handshake expects: magic, size, this process's
  // id and creation time, `token`, `ready` 1, everything else 0. `token` must be the handshake
  // token the helper was built with: 64 lower-case hexadecimal characters (std::invalid_argument
  // otherwise). Throws WindowsError when the mapping cannot be created, mapped or the process
  // times read.
  explicit Block(std::string_view token);

  // Sets `closed` (the helper stops writing and ends its session), unmaps the block and closes
  // the mapping. A running helper keeps its own view until it exits.
  ~Block();

  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  // The mapped block. Reads and writes of `count`, `events` and `progress` must hold its lock
  // (orvo::acquireLock); the single words go through the atomic helpers of orvo_shared.h.
  ControlBlock* shared() const noexcept { return shared_; }

  // The mapping's handle, owned by the block (not inheritable).
  void* mapping() const noexcept { return mapping_; }

  // Copies `count`, `events` and `progress` under the lock and sorts out the accepted records.
  // Returns nothing when the lock could not be taken within its bounded attempts (the helper is
  // holding it; try again later, or, once the helper has ended, call `takeOverLock`). Never
  // changes the block: records are not consumed, so `count` only grows.
  std::optional<Snapshot> read() const noexcept;

  // Frees the lock from a helper that has ended, so that the final content can be read. Only the
  // helper's process can hold the lock when this is called (nobody else has the block: the helper
  // keeps both its handles from any process it starts, and this client holds the lock only inside
  // its own calls), so the lock is freed only once a zero-time wait on `helper`'s process says
  // the process has ended; the lock is never taken from a running helper.
  //
  // Returns true when the helper has ended: the lock is then free (released here if the helper
  // left it taken) and every later `read` and `close` succeeds. What such a read sees is whole up
  // to `count`, because the helper writes each record before it counts it; a record the helper
  // was writing when it ended lies beyond `count` and is never part of `stored()`. The progress
  // area may hold a report the helper was midway through. Returns false, changing nothing, while
  // the helper runs: `read` then keeps failing for as long as the helper holds the lock.
  // Throws std::invalid_argument when `helper` was not started on this block (told apart by the
  // block's serial, never by its address: a block created where a destroyed one lay is another
  // block), WindowsError when the wait fails.
  bool takeOverLock(const HelperProcess& helper);

  // `exited` and `handoff`, read atomically.
  bool exited() const noexcept;
  std::int32_t handoff() const noexcept;

  // Tells the helper to stop: sets `closed`, then takes and releases the lock once. Returns true
  // when that lock round trip succeeded: from then on the helper writes no further record or
  // progress report, so a following `read` sees the final content. Returns false when the lock
  // stayed busy; `closed` is set all the same.
  bool close() noexcept;

 private:
  friend class HelperProcess;
  void* mapping_ = nullptr;
  ControlBlock* shared_ = nullptr;
  bool served_ = false;  // a helper has been started on this block
  // Unique among the blocks this process has created, also when one is created in the storage
  // of a destroyed one (the heap reuses addresses); never 0.
  std::uint64_t serial_ = 0;
};

// A started helper process.
class HelperProcess {
 public:
  // Starts `executable` (a full path) on `block` with `mode`. The helper receives, as its only
  // inherited handles, an inheritable duplicate of the block's mapping and a handle of this
  // process allowing PROCESS_QUERY_INFORMATION and SYNCHRONIZE: the start names exactly these two
  // in an attribute list (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), so no other inheritable handle of
  // this process reaches the helper. The duplicates are made not inheritable, are inheritable only
  // during the CreateProcessW call (the client's helper starts take turns under one lock of the
  // process) and are closed right after it, whether it succeeded or not: a process that another
  // thread starts with inheritance before or after that call receives neither (one started during
  // the call without a handle list can; see docs/integrating.md). Command line: "<executable>"
  // <mapping hex> <parent hex> <mode>. No console window is shown.
  //
  // `executable` must name the program without depending on a current folder or drive: a drive
  // path "X:\...", the same behind "\\?\" ("\\?\X:\..."), or a UNC path "\\server\share\..."
  // (also as "\\?\UNC\server\share\..."). Refused: a relative path ("helper.exe",
  // "bin\helper.exe"), a drive-relative one ("C:helper.exe"), a rooted one without a drive
  // ("\Game\helper.exe"), a device path ("\\.\..."), and any forward slash.
  //
  // Throws std::invalid_argument for an empty path, one holding a quote, a NUL or ending in a
  // backslash, one the rule above refuses, or a mode outside the three; HelperAlreadyStarted (a
  // std::logic_error) when a helper was already started on `block`; WindowsError when a handle
  // cannot be duplicated or made inheritable (SetHandleInformation), the attribute list cannot be
  // built (the error names InitializeProcThreadAttributeList or UpdateProcThreadAttribute; the
  // helper is then not started) or the process cannot be created.
  HelperProcess(Block& block, const std::wstring& executable, Mode mode);

  // Closes the process handle. The helper is not stopped (Block::close does that).
  ~HelperProcess();

  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Waits up to `milliseconds` (0xFFFFFFFF: without limit) for the helper to end. Returns its exit
  // code once it has ended, nothing while it still runs. Throws WindowsError if the wait fails.
  std::optional<unsigned long> wait(unsigned long milliseconds) const;

  void* process() const noexcept { return process_; }
  unsigned long processId() const noexcept { return processId_; }

 private:
  friend class Block;
  std::uint64_t blockSerial_ = 0;  // the serial of the block the helper was started on
  void* process_ = nullptr;
  unsigned long processId_ = 0;
};

// The command line a helper is started with (orvo/command_line.h): the quoted executable path, the
// two handle values in lower-case hexadecimal without prefix, and the mode word, separated by
// single blanks. Throws
// std::invalid_argument as HelperProcess does for the path and the mode.
std::wstring helperCommandLine(const std::wstring& executable, void* mapping, void* parent,
                               Mode mode);

}  // namespace orvo::parent
