/* The parent-side client through a C interface, for games whose engine reaches native code only
 * through a C ABI (P/Invoke, GDExtension, an FFI). Windows only. Include it as
 * "parent/orvo_parent_c.h" and link `orvo_parent.dll` through its import library (CMake target
 * `orvo::parent_shared`). The header is C11 and C++; it uses only fixed-size C types.
 *
 * Typical use (error handling shortened):
 *
 *   orvo_parent_error error;
 *   orvo_parent_block* block = NULL;
 *   orvo_parent_helper* helper = NULL;
 *   orvo_parent_block_create(kHandshakeToken, &block, &error);   // the build's deployment token
 *   orvo_parent_helper_start(block, "C:\\Game\\orvo_updater_helper.exe",
 *                            ORVO_PARENT_MODE_CHECK, &helper, &error);
 *   // every frame, or on a timer:
 *   static orvo_parent_snapshot snapshot;
 *   if (orvo_parent_block_read(block, &snapshot, &error) == ORVO_PARENT_OK) { ... }
 *   // once the helper has ended:
 *   uint32_t code;
 *   if (orvo_parent_helper_wait(helper, 0, &code, &error) == ORVO_PARENT_OK) {
 *     orvo_parent_block_take_over_lock(block, helper, &error);
 *     orvo_parent_block_read(block, &snapshot, &error);              // the final content
 *   }
 *   // when the game no longer listens:
 *   orvo_parent_block_close(block, &error);
 *   orvo_parent_helper_free(helper);
 *   orvo_parent_block_free(block);
 *
 * Results. Every function returns a status code (ORVO_PARENT_OK and the other ORVO_PARENT_*
 * codes below); none throws, aborts or writes to a console, a log or a file. Each takes an
 * optional `orvo_parent_error*` (NULL when not wanted): it is cleared at the start of every call
 * and, when the call fails, names the failing call and carries GetLastError's code. Out-parameters
 * are written only when the call returns ORVO_PARENT_OK.
 *
 * Handles. `orvo_parent_block` and `orvo_parent_helper` are opaque. A block and a helper may be
 * used from one thread at a time each. A helper belongs to the block it was started on; the block
 * may be freed before or after it. Freeing the helper's handle does not stop the helper; closing
 * or freeing the block tells it to stop.
 *
 * The helper's end. The helper may end while one of its threads holds the block's lock (the update
 * framework runs threads of its own). Reads then keep returning ORVO_PARENT_BUSY until
 * orvo_parent_block_take_over_lock, called once the helper has ended, frees the lock.
 */
#ifndef ORVO_PARENT_C_H_
#define ORVO_PARENT_C_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define ORVO_PARENT_NODISCARD __attribute__((warn_unused_result))
#else
#define ORVO_PARENT_NODISCARD
#endif

/* Marks every function the DLL exports; it exports exactly these. */
#define ORVO_PARENT_API

/* ------------------------------------------------------------------------------------------- */
/* Sizes, in bytes. Each text field keeps a terminating NUL, so it carries at most one character
 * less. They are the shared block's own sizes: the DLL does not build if they drift apart. */

#define ORVO_PARENT_TOKEN_CHARS 64   /* the handshake token: lower-case hexadecimal */
#define ORVO_PARENT_MAX_EVENTS 32    /* records one helper run can store */
#define ORVO_PARENT_STATE_BYTES 24   /* an event's state word */
#define ORVO_PARENT_DETAIL_BYTES 48  /* an event's detail word */
#define ORVO_PARENT_VERSION_BYTES 65 /* a release version; empty when no release is concerned */
#define ORVO_PARENT_BUILD_BYTES 17   /* a release build number in decimal; empty likewise */
#define ORVO_PARENT_CALL_BYTES 64    /* the failing call's name in orvo_parent_error */

/* ------------------------------------------------------------------------------------------- */
/* Status codes. */

#define ORVO_PARENT_OK 0
/* The block's lock was busy (the helper holds it): nothing was read or changed; call again later,
 * or once the helper has ended call orvo_parent_block_take_over_lock. */
#define ORVO_PARENT_BUSY 1
/* The helper still runs: the wait timed out, or the lock was not taken over. */
#define ORVO_PARENT_RUNNING 2
/* An argument outside its contract: a NULL pointer, a token that is not 64 lower-case hexadecimal
 * characters, a helper path that is empty, not UTF-8, holds a quote, ends in a backslash or is not
 * a full path (see orvo_parent_helper_start), a mode outside the three, a helper started on
 * another block. */
#define ORVO_PARENT_INVALID_ARGUMENT -1
/* A Windows call failed: the error names it and carries its GetLastError code. */
#define ORVO_PARENT_WINDOWS_ERROR -2
/* A helper was already started on this block (one helper per block). */
#define ORVO_PARENT_ALREADY_STARTED -3
/* Memory for a handle could not be allocated. */
#define ORVO_PARENT_OUT_OF_MEMORY -4
/* Anything else that went wrong inside the library; the error names the interface function. */
#define ORVO_PARENT_INTERNAL_ERROR -5

/* The helper's mode: check and report, check and run the update framework, the same with an
 * install request (orvo::Mode of orvo/mode.h, whose values the DLL checks these against). */
#define ORVO_PARENT_MODE_CHECK 0
#define ORVO_PARENT_MODE_FRAMEWORK 1
#define ORVO_PARENT_MODE_INSTALL 2

/* The block's `handoff` word: no installer start, start claimed, installer started, start failed
 * or revoked. It moves 0 -> 1 -> 2 or 3 and never back. */
#define ORVO_PARENT_HANDOFF_NONE 0
#define ORVO_PARENT_HANDOFF_CLAIMED 1
#define ORVO_PARENT_HANDOFF_STARTED 2
#define ORVO_PARENT_HANDOFF_FAILED 3

/* ------------------------------------------------------------------------------------------- */
/* Plain data. */

/* Why a call failed. `call` is NUL-terminated: the Windows function's name for
 * ORVO_PARENT_WINDOWS_ERROR ("CreateProcessW"), otherwise the interface function's own name;
 * empty after a call that succeeded. `code` is GetLastError's value for ORVO_PARENT_WINDOWS_ERROR,
 * otherwise 0. */
typedef struct orvo_parent_error {
  char call[ORVO_PARENT_CALL_BYTES];
  uint32_t code;
} orvo_parent_error;

/* One record the helper stored, every text NUL-terminated. */
typedef struct orvo_parent_event {
  char state[ORVO_PARENT_STATE_BYTES];
  char detail[ORVO_PARENT_DETAIL_BYTES];
  char version[ORVO_PARENT_VERSION_BYTES];
  char build[ORVO_PARENT_BUILD_BYTES];
} orvo_parent_event;

/* The download progress area. `received`/`total` hold the last accepted report (total 0: not
 * known) and are cleared with `valid` 0 when a report breaks the rules (moving backwards, a
 * changed total); `last_received`/`last_total` keep the last accepted report through such
 * rejections. Counters stay below 2^53, so a double holds them exactly. */
typedef struct orvo_parent_progress {
  uint64_t received;
  uint64_t total;
  uint64_t last_received;
  uint64_t last_total;
  int32_t active;   /* 1 while the helper publishes progress */
  int32_t reported; /* 1 once a report arrived while `active` was set */
  int32_t valid;    /* 1 when `received`/`total` hold an accepted report */
  int32_t seen;     /* 1 once a report was accepted since publication was switched on */
} orvo_parent_progress;

/* A consistent copy of the block, taken under its lock. About 5 KB: keep one per game rather than
 * on a small stack. */
typedef struct orvo_parent_snapshot {
  /* The records to act on: the first `event_count` of `events`, in the helper's order. Records
   * the block holds but that fail the block's record check (unknown words, broken texts) are
   * skipped. Records are never changed or removed once stored, so this only grows from one
   * snapshot to the next. */
  int32_t event_count;
  /* The block's own record count, 0 to ORVO_PARENT_MAX_EVENTS; above `event_count` only when
   * records were skipped. */
  int32_t block_count;
  orvo_parent_event events[ORVO_PARENT_MAX_EVENTS];
  orvo_parent_progress progress;
} orvo_parent_snapshot;

typedef struct orvo_parent_block orvo_parent_block;
typedef struct orvo_parent_helper orvo_parent_helper;

/* ------------------------------------------------------------------------------------------- */
/* The block. */

/* Creates the shared block in an unnamed mapping and fills it as the helper's handshake expects.
 * `token` is the handshake token the helper was built with: ORVO_PARENT_TOKEN_CHARS lower-case
 * hexadecimal characters, NUL-terminated. On success `*block` is the new block (free it with
 * orvo_parent_block_free). INVALID_ARGUMENT for a malformed token; WINDOWS_ERROR when the mapping
 * cannot be created or mapped or the process times cannot be read. */
ORVO_PARENT_API ORVO_PARENT_NODISCARD int orvo_parent_block_create(const char* token,
                                                                   orvo_parent_block** block,
                                                                   orvo_parent_error* error);

/* Copies the records and the progress area into `*snapshot` under the lock. OK, or BUSY when the
 * lock stayed taken through a bounded number of attempts, each followed by a short pause;
 * `*snapshot` is then left as it was. Never changes the block. */
ORVO_PARENT_API ORVO_PARENT_NODISCARD int orvo_parent_block_read(orvo_parent_block* block,
                                                                 orvo_parent_snapshot* snapshot,
                                                                 orvo_parent_error* error);

/* `*exited` is 1 once the helper has set the block's `exited` word (its last act), else 0. */
ORVO_PARENT_API ORVO_PARENT_NODISCARD int orvo_parent_block_exited(const orvo_parent_block* block,
                                                                   int32_t* exited,
                                                                   orvo_parent_error* error);

/* `*handoff` is the block's `handoff` word (ORVO_PARENT_HANDOFF_*). */
ORVO_PARENT_API ORVO_PARENT_NODISCARD int orvo_parent_block_handoff(const orvo_parent_block* block,
                                                                    int32_t* handoff,
                                                                    orvo_parent_error* error);

/* Frees the lock from a helper that has ended, so that the final content can be read. The lock is
 * freed only once a zero-time wait on `helper`'s process says the process has ended; it is never
 * taken from a running helper. OK when the helper has ended (the lock is then free, and later
 * reads and the close succeed); RUNNING, changing nothing, while it runs. INVALID_ARGUMENT when
 * `helper` was not started on `block` (also when `block` was created where a freed block lay: each
 * block is told apart by a serial of its own, never by its address); WINDOWS_ERROR when the wait
 * fails. */
ORVO_PARENT_API ORVO_PARENT_NODISCARD int orvo_parent_block_take_over_lock(
    orvo_parent_block* block, const orvo_parent_helper* helper, orvo_parent_error* error);

/* Tells the helper to stop: sets the block's `closed` word, then takes and releases the lock once.
 * OK when that lock round trip succeeded (from then on the helper writes nothing more, so a read
 * sees the final content); BUSY when the lock stayed taken (`closed` is set all the same). */
ORVO_PARENT_API ORVO_PARENT_NODISCARD int orvo_parent_block_close(orvo_parent_block* block,
                                                                  orvo_parent_error* error);

/* Closes the block (as orvo_parent_block_close), unmaps it and frees the handle. A running helper
 * keeps its own view until it ends. `block` may be NULL. Always OK. */
ORVO_PARENT_API int orvo_parent_block_free(orvo_parent_block* block);

/* ------------------------------------------------------------------------------------------- */
/* The helper process. */

/* Starts the helper program `path` (a full path, UTF-8, NUL-terminated) on `block` in `mode`
 * (ORVO_PARENT_MODE_*). A full path is one that no current folder or drive completes: "X:\...",
 * "\\?\X:\..." or a UNC path "\\server\share\..."; a relative path ("helper.exe"), a
 * drive-relative one ("C:helper.exe"), a rooted one without a drive ("\Game\helper.exe"), a device
 * path ("\\.\...") and any forward slash are INVALID_ARGUMENT. The helper inherits exactly two
 * handles: the block's mapping and a handle of this process; no console window is shown. On success
 * `*helper` is the started helper (free it with orvo_parent_helper_free). INVALID_ARGUMENT for a
 * path or mode outside the contract; ALREADY_STARTED when a helper was started on `block` before;
 * WINDOWS_ERROR when a handle cannot be duplicated or made inheritable, the inherited-handle list
 * cannot be built or the process cannot be created (the error then names DuplicateHandle,
 * SetHandleInformation, InitializeProcThreadAttributeList, UpdateProcThreadAttribute or
 * CreateProcessW). The two handles are inheritable only during the process creation and closed
 * right after it (see docs/integrating.md for other threads that start processes meanwhile). */
ORVO_PARENT_API ORVO_PARENT_NODISCARD int orvo_parent_helper_start(orvo_parent_block* block,
                                                                   const char* path, int32_t mode,
                                                                   orvo_parent_helper** helper,
                                                                   orvo_parent_error* error);

/* Waits up to `milliseconds` (0xFFFFFFFF: without limit) for the helper to end. OK with
 * `*exit_code` set once it has ended; RUNNING while it still runs; WINDOWS_ERROR when the wait or
 * the exit code's reading fails. */
ORVO_PARENT_API ORVO_PARENT_NODISCARD int orvo_parent_helper_wait(const orvo_parent_helper* helper,
                                                                  uint32_t milliseconds,
                                                                  uint32_t* exit_code,
                                                                  orvo_parent_error* error);

/* Closes the process handle and frees the handle. Does not stop the helper. `helper` may be
 * NULL. Always OK. */
ORVO_PARENT_API int orvo_parent_helper_free(orvo_parent_helper* helper);

#ifdef __cplusplus
}
#endif

#endif /* ORVO_PARENT_C_H_ */
