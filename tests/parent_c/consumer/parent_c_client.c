/* A game's use of the parent client through its C interface, written in C11 against the C header
 * and the DLL's import library only. Two runs:
 *
 *   parent_c_client run <token> <helper> <state> <detail> <version> <build>
 *     Starts the helper in mode "0" on a new block, follows the block until the helper has ended,
 *     takes the lock over, reads the final content and closes. Expects exactly one record with
 *     the given words ("-" for an empty version or build), `exited` 1, `handoff` 0 and exit code
 *     0; also that a second start on the block and a take-over through another block are refused.
 *
 *   parent_c_client refusals <token> <missing helper>
 *     Calls outside the contract, and a start of a program that does not exist: each returns the
 *     documented status and fills the error record, and leaves the out-parameter alone.
 *
 * A Linux path given for <helper> is read as Wine's drive Z:. Exit code 0 when every check
 * passed; otherwise 1, and each failed check is printed with its case. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "parent/orvo_parent_c.h"

/* Only guards against a helper that never ends; a run under a warm Wine takes about a second. */
#define RUN_GUARD_MS 120000u
/* Also the time the loop in run() waits between two reads, and the step its elapsed time is
   counted in: 120000 / 20 gives 6000 rounds before the guard trips. */
#define POLL_MS 20u
/* Includes the terminating NUL. A Windows path may have 1023 bytes, a Linux path 1021, because
   "Z:" takes two more. */
#define PATH_BYTES 1024

/* Shared by every check in both runs and never reset. A failed check only counts here, and the run
   goes on unless the code after it returns; the exit code is 1 as soon as this is not 0. */
static int failures = 0;

static void check(int ok, const char* where, const char* what) {
  if (!ok) {
    ++failures;
    printf("FAILED %s: %s\n", where, what);
  }
}

static void check_status(int got, int want, const char* where, const char* call) {
  if (got != want) {
    ++failures;
    printf("FAILED %s: %s returned %d, expected %d\n", where, call, got, want);
  }
}

/* Both strings must be NUL-terminated, as strcmp reads to the end. Where that is itself in
   question, refusals() tests the buffer first. */
static void check_text(const char* got, const char* want, const char* where, const char* field) {
  if (strcmp(got, want) != 0) {
    ++failures;
    printf("FAILED %s: %s is \"%s\", expected \"%s\"\n", where, field, got, want);
  }
}

/* "/a/b" -> "Z:\a\b"; any other path is kept. 0 when it does not fit. */
static int windows_path(const char* path, char* out, size_t size) {
  const size_t length = strlen(path);
  /* Only the first character decides. "C:/Game/x.exe" keeps its forward slashes, and an empty path
     is copied as it is. */
  const int linux_path = path[0] == '/';
  /* For "/a/b": 4 characters, 2 for the drive and 1 for the NUL make 7, the size of "Z:\a\b" with
     its terminator. */
  const size_t needed = length + (linux_path ? 2 : 0) + 1;
  size_t i;
  /* Tested before the first write, so a path that does not fit leaves the buffer untouched. */
  if (needed > size) {
    return 0;
  }
  if (!linux_path) {
    memcpy(out, path, length + 1);
    return 1;
  }
  out[0] = 'Z';
  out[1] = ':';
  /* Runs up to and including `length`, so the NUL moves along with the text. */
  for (i = 0; i <= length; ++i) {
    out[i + 2] = path[i] == '/' ? '\\' : path[i];
  }
  return 1;
}

/* Returns the argument itself or a literal, so there is nothing to free. */
static const char* or_empty(const char* word) {
  return strcmp(word, "-") == 0 ? "" : word;
}

/* --------------------------------------------------------------------------------------------- */

/* Wine fails a process start now and then inside its own start-up, with ERROR_INTERNAL_ERROR,
 * before the program's first instruction; the test harnesses start again then, at most three
 * times in all, and say so. Any other failure is the test's. */
#define START_ATTEMPTS 3
#define WINE_STARTUP_FAILURE 1359u

/* Passes on the status and error record of the last attempt. Every attempt uses the same block, so
   a retry counts on a failed start not using up the one helper a block may have. */
static int start_helper(orvo_parent_block* block, const char* path, orvo_parent_helper** helper,
                        orvo_parent_error* error) {
  int attempt;
  int status = ORVO_PARENT_INTERNAL_ERROR;
  for (attempt = 1; attempt <= START_ATTEMPTS; ++attempt) {
    status = orvo_parent_helper_start(block, path, ORVO_PARENT_MODE_CHECK, helper, error);
    /* All three must match for another attempt: a Windows failure, in CreateProcessW, with that
       one code. Success and every other failure leave the loop at once, so a real fault is not
       hidden by retrying. */
    if (status != ORVO_PARENT_WINDOWS_ERROR || strcmp(error->call, "CreateProcessW") != 0 ||
        error->code != WINE_STARTUP_FAILURE) {
      break;
    }
    /* Goes to stderr, apart from the FAILED lines on stdout. It is printed after the third failure
       too, when no further start follows. */
    fprintf(stderr,
            "harness: starting the helper failed with ERROR_INTERNAL_ERROR inside Wine's process "
            "start-up (attempt %d of %d)\n",
            attempt, START_ATTEMPTS);
  }
  return status;
}

/* Whole snapshots live here rather than on the stack (about 5 KB each). */
static orvo_parent_snapshot polled;
/* Kept apart from `polled`, which the loop overwrites on each round: this one is filled once,
   after the helper has ended and its lock was taken over. */
static orvo_parent_snapshot final_content;

/* A block or helper that cannot be had ends the run at once, since everything later needs both.
   After that, failures are only counted, so one run reports all of them. */
static int run(const char* token, const char* helper_path, const char* state, const char* detail,
               const char* version, const char* build) {
  const char* where = "run";
  orvo_parent_error error;
  orvo_parent_block* block = NULL;
  orvo_parent_block* other = NULL;
  orvo_parent_helper* helper = NULL;
  orvo_parent_helper* second = NULL;
  char path[PATH_BYTES];
  /* Starts at a value no check accepts, like `handoff` and `exit_code` below. A call that reports
     success without writing its result then fails the check. */
  int32_t exited = -1;
  int32_t handoff = -1;
  int32_t seen = 0;
  uint32_t exit_code = 0xFFFFFFFFu;
  uint32_t waited = 0;
  int status;

  if (!windows_path(helper_path, path, sizeof path)) {
    check(0, where, "the helper path is too long");
    return 1;
  }
  status = orvo_parent_block_create(token, &block, &error);
  check_status(status, ORVO_PARENT_OK, where, "orvo_parent_block_create");
  if (status != ORVO_PARENT_OK) {
    return 1;
  }
  status = start_helper(block, path, &helper, &error);
  check_status(status, ORVO_PARENT_OK, where, "orvo_parent_helper_start");
  if (status != ORVO_PARENT_OK) {
    /* check_status prints only the client's status; this adds which call failed and its Windows
       code. */
    printf("  error: %s, code %lu\n", error.call, (unsigned long)error.code);
    (void)orvo_parent_block_free(block);
    return 1;
  }

  /* One helper per block; a helper's lock is taken over only through its own block. */
  status = orvo_parent_helper_start(block, path, ORVO_PARENT_MODE_CHECK, &second, &error);
  /* The start above is made directly and not through start_helper, because a refusal is wanted
     here and no retry. */
  check_status(status, ORVO_PARENT_ALREADY_STARTED, where, "a second orvo_parent_helper_start");
  /* A refusal by the client names its own function here, where a failure in Windows names the
     Windows function, as "CreateProcessW" in start_helper. */
  check_text(error.call, "orvo_parent_helper_start", where, "the second start's error call");
  check(second == NULL, where, "a refused start wrote its out-parameter");
  /* The same token is used while the first block is still open, and this must succeed. */
  status = orvo_parent_block_create(token, &other, &error);
  check_status(status, ORVO_PARENT_OK, where, "orvo_parent_block_create (another block)");
  if (status == ORVO_PARENT_OK) {
    status = orvo_parent_block_take_over_lock(other, helper, &error);
    check_status(status, ORVO_PARENT_INVALID_ARGUMENT, where,
                 "orvo_parent_block_take_over_lock through another block");
    check_text(error.call, "orvo_parent_block_take_over_lock", where, "its error call");
    (void)orvo_parent_block_free(other);
  }

  /* Follow the block as a game would each frame, until the helper says it is done or ends. The
   * record count seen never goes down. */
  for (;;) {
    status = orvo_parent_block_read(block, &polled, &error);
    /* BUSY is a normal answer while the helper runs. That round skips the count, and the next one
       reads again. */
    check(status == ORVO_PARENT_OK || status == ORVO_PARENT_BUSY, where,
          "orvo_parent_block_read while the helper runs returned neither OK nor BUSY");
    if (status == ORVO_PARENT_OK) {
      check(polled.event_count >= seen, where, "the record count went down between two reads");
      /* Kept after the loop as well: the final read may not hold fewer records than were seen
         here. */
      seen = polled.event_count;
    }
    status = orvo_parent_block_exited(block, &exited, &error);
    check_status(status, ORVO_PARENT_OK, where, "orvo_parent_block_exited");
    /* On a failed call `exited` says nothing, so the loop ends on that too. Records published
       after the last read are not lost, as the block is read once more below. */
    if (status != ORVO_PARENT_OK || exited == 1) {
      break;
    }
    /* Doubles as the pause between two rounds. RUNNING means the helper outlived the 20 ms; any
       other status ends the loop, and the wait after it judges how the helper ended. */
    status = orvo_parent_helper_wait(helper, POLL_MS, &exit_code, &error);
    if (status != ORVO_PARENT_RUNNING) {
      break;
    }
    waited += POLL_MS;
    if (waited >= RUN_GUARD_MS) {
      /* Leaves only the loop. The wait below then gives the helper up to another 120000 ms before
         its status is checked. */
      check(0, where, "the helper did not end");
      break;
    }
  }

  /* The block can say `exited` before the process is gone, so the process itself is waited for. If
     the loop already saw it end, this second wait must still succeed and give the exit code. */
  status = orvo_parent_helper_wait(helper, RUN_GUARD_MS, &exit_code, &error);
  check_status(status, ORVO_PARENT_OK, where, "orvo_parent_helper_wait");
  check(exit_code == 0, where, "the helper's exit code is not 0");
  /* Comes after the wait because the helper must have ended first. The same helper was refused
     through the other block, so this also shows that the refusal did no harm. */
  status = orvo_parent_block_take_over_lock(block, helper, &error);
  check_status(status, ORVO_PARENT_OK, where, "orvo_parent_block_take_over_lock after the end");

  status = orvo_parent_block_read(block, &final_content, &error);
  /* BUSY is no longer accepted: the lock is now the parent's, and no helper is left to hold it. */
  check_status(status, ORVO_PARENT_OK, where, "orvo_parent_block_read after the end");
  if (status == ORVO_PARENT_OK) {
    check(final_content.event_count == 1, where, "the helper did not leave exactly one record");
    /* `event_count` is what the client delivered, `block_count` what the block holds. With 1 and
       2, a record was left out and the check fails. */
    check(final_content.block_count == final_content.event_count, where,
          "the block holds records the client skipped");
    check(final_content.event_count >= seen, where, "the final read has fewer records");
    /* The count check above does not stop the run, so an empty snapshot must be kept from being
       read as a record here. */
    if (final_content.event_count >= 1) {
      const orvo_parent_event* event = &final_content.events[0];
      check_text(event->state, state, where, "state");
      check_text(event->detail, detail, where, "detail");
      check_text(event->version, or_empty(version), where, "version");
      check_text(event->build, or_empty(build), where, "build");
    }
    check(final_content.progress.active == 0 && final_content.progress.reported == 0, where,
          "a check alone published download progress");
  }
  /* Asked again because the loop may have ended through the wait, before `exited` was seen as 1. */
  status = orvo_parent_block_exited(block, &exited, &error);
  check_status(status, ORVO_PARENT_OK, where, "orvo_parent_block_exited");
  check(exited == 1, where, "exited is not 1 after the end");
  status = orvo_parent_block_handoff(block, &handoff, &error);
  check_status(status, ORVO_PARENT_OK, where, "orvo_parent_block_handoff");
  check(handoff == ORVO_PARENT_HANDOFF_NONE, where, "a check alone touched the hand-off");
  status = orvo_parent_block_close(block, &error);
  check_status(status, ORVO_PARENT_OK, where, "orvo_parent_block_close");
  /* This is the record the refused calls filled earlier. An empty call and code 0 show that
     success clears it and does not just leave it alone. */
  check(error.call[0] == '\0' && error.code == 0, where, "a call that succeeded left an error");

  (void)orvo_parent_helper_free(helper);
  (void)orvo_parent_block_free(block);
  if (failures == 0) {
    printf("run: one record \"%s\"/\"%s\" %s %s, exited 1, exit code 0\n", state, detail,
           or_empty(version), or_empty(build));
  }
  return failures == 0 ? 0 : 1;
}

/* --------------------------------------------------------------------------------------------- */

static const char* g_token;
/* Points into the static buffer of refusals(). The case functions receive only a block and an
   error record, so the token and this path reach them through these two variables, set before the
   first case. */
static const char* g_missing;

/* Frees the block when the call succeeds, so a case has nothing to clean up whichever way it ends. */
static int create_with(const char* token, orvo_parent_error* error) {
  /* Never dereferenced. Unlike NULL, it also exposes a refused call that sets the out-parameter to
     NULL. */
  orvo_parent_block* block = (orvo_parent_block*)&g_token; /* a marker the call must not replace */
  const int status = orvo_parent_block_create(token, &block, error);
  if (status == ORVO_PARENT_OK) {
    (void)orvo_parent_block_free(block);
  } else {
    check(block == (orvo_parent_block*)&g_token, "refusals", "a refused create wrote its block");
  }
  return status;
}

/* Takes the mode as a plain number so that values outside the contract, such as 3 and -1, can be
   passed. */
static int start_with(orvo_parent_block* block, const char* path, int32_t mode,
                      orvo_parent_error* error) {
  orvo_parent_helper* helper = NULL;
  const int status = orvo_parent_helper_start(block, path, mode, &helper, error);
  if (status == ORVO_PARENT_OK) {
    uint32_t code = 0;
    /* Reached only if a program did start, which no row expects. It is waited for so that it does
       not run on into the next cases. */
    check(orvo_parent_helper_wait(helper, RUN_GUARD_MS, &code, NULL) == ORVO_PARENT_OK, "refusals",
          "a started program did not end");
    (void)orvo_parent_helper_free(helper);
  } else {
    check(helper == NULL, "refusals", "a refused start wrote its helper");
  }
  return status;
}

/* Each case gets a fresh block of the valid token, which it may use or ignore. */
static int token_too_short(orvo_parent_block* b, orvo_parent_error* e) {
  (void)b;
  /* Only hexadecimal digits in lower case, so the length, 8 in place of 64, is the one thing
     wrong. */
  return create_with("0123abcd", e);
}
/* Turns a to f into capitals and keeps digits: "9f" becomes "9F". The token needs at least one
   such letter, otherwise it stays valid and the call succeeds. The loop includes the terminator. */
static int token_upper_case(orvo_parent_block* b, orvo_parent_error* e) {
  char upper[ORVO_PARENT_TOKEN_CHARS + 1];
  size_t i;
  (void)b;
  for (i = 0; i <= ORVO_PARENT_TOKEN_CHARS; ++i) {
    upper[i] =
        (g_token[i] >= 'a' && g_token[i] <= 'f') ? (char)(g_token[i] - 'a' + 'A') : g_token[i];
  }
  return create_with(upper, e);
}
static int token_null(orvo_parent_block* b, orvo_parent_error* e) {
  (void)b;
  return create_with(NULL, e);
}
/* Opens a second block beside the case's own with the same token. The row expects an empty error
   record, so the filler put there before the call must be gone. */
static int token_valid(orvo_parent_block* b, orvo_parent_error* e) {
  (void)b;
  return create_with(g_token, e);
}
/* Its row has no expected error call, because the record passed by refusals() is never handed on
   and keeps its filler. */
static int no_error_record(orvo_parent_block* b, orvo_parent_error* e) {
  orvo_parent_block* block = NULL;
  (void)b;
  (void)e;
  return orvo_parent_block_create("0123abcd", &block, NULL);
}
static int no_block_out(orvo_parent_block* b, orvo_parent_error* e) {
  (void)b;
  return orvo_parent_block_create(g_token, NULL, e);
}
/* The program does not exist either, so INVALID_ARGUMENT in place of a CreateProcessW failure
   shows that the mode is refused before a start is tried. */
static int mode_three(orvo_parent_block* b, orvo_parent_error* e) {
  return start_with(b, g_missing, 3, e);
}
static int mode_negative(orvo_parent_block* b, orvo_parent_error* e) {
  return start_with(b, g_missing, -1, e);
}
static int path_empty(orvo_parent_block* b, orvo_parent_error* e) {
  return start_with(b, "", ORVO_PARENT_MODE_CHECK, e);
}
/* The bytes 0xFF and 0xFE occur in no valid UTF-8 text. */
static int path_not_utf8(orvo_parent_block* b, orvo_parent_error* e) {
  return start_with(b, "C:\\Game\\\xff\xfe.exe", ORVO_PARENT_MODE_CHECK, e);
}
/* A Windows file name cannot contain a double quote, and in a command line it would end a quoted
   path early. */
static int path_with_quote(orvo_parent_block* b, orvo_parent_error* e) {
  return start_with(b, "C:\\Game\\\" x.exe", ORVO_PARENT_MODE_CHECK, e);
}
/* Under the usual Windows argument rules, a backslash right before a closing quote escapes that
   quote. */
static int path_final_backslash(orvo_parent_block* b, orvo_parent_error* e) {
  return start_with(b, "C:\\Game\\", ORVO_PARENT_MODE_CHECK, e);
}
static int path_missing(orvo_parent_block* b, orvo_parent_error* e) {
  return start_with(b, g_missing, ORVO_PARENT_MODE_CHECK, e);
}
static int read_no_snapshot(orvo_parent_block* b, orvo_parent_error* e) {
  return orvo_parent_block_read(b, NULL, e);
}
static int read_no_block(orvo_parent_block* b, orvo_parent_error* e) {
  (void)b;
  return orvo_parent_block_read(NULL, &polled, e);
}
static int read_fresh_block(orvo_parent_block* b, orvo_parent_error* e) {
  int status;
  /* `polled` is static and may already be zero, so it is filled first: the zeros checked below can
     then only come from the call. */
  memset(&polled, 0x5A, sizeof polled);
  status = orvo_parent_block_read(b, &polled, e);
  check(polled.event_count == 0 && polled.block_count == 0 && polled.events[0].state[0] == '\0' &&
            polled.progress.active == 0,
        "refusals", "a fresh block's snapshot is not empty");
  return status;
}
static int exited_no_out(orvo_parent_block* b, orvo_parent_error* e) {
  return orvo_parent_block_exited(b, NULL, e);
}
static int handoff_no_out(orvo_parent_block* b, orvo_parent_error* e) {
  return orvo_parent_block_handoff(b, NULL, e);
}
static int wait_no_helper(orvo_parent_block* b, orvo_parent_error* e) {
  uint32_t code = 0;
  (void)b;
  return orvo_parent_helper_wait(NULL, 0, &code, e);
}
static int take_over_no_helper(orvo_parent_block* b, orvo_parent_error* e) {
  return orvo_parent_block_take_over_lock(b, NULL, e);
}
static int close_no_block(orvo_parent_block* b, orvo_parent_error* e) {
  (void)b;
  return orvo_parent_block_close(NULL, e);
}
static int close_fresh_block(orvo_parent_block* b, orvo_parent_error* e) {
  return orvo_parent_block_close(b, e);
}
static int free_null(orvo_parent_block* b, orvo_parent_error* e) {
  (void)b;
  (void)e;
  /* Adding the statuses lets one row cover both calls. The row's expected OK can match only
     because OK is 0. */
  return orvo_parent_block_free(NULL) + orvo_parent_helper_free(NULL);
}

/* A NULL `call` leaves the error record unchecked (the case passes none). */
typedef struct refusal {
  const char* name;
  int (*call)(orvo_parent_block*, orvo_parent_error*);
  int status;
  /* The function the record must name; "" means the call had to clear the record. */
  const char* error_call;
  uint32_t error_code;
} refusal;

/* Windows gives this code when the folder exists but the file does not; a missing folder gives
   another one. The path passed to this run must therefore lie in an existing folder. */
#define ERROR_FILE_NOT_FOUND_CODE 2u

/* Rows do not depend on each other, as each gets its own block and error record. The name is what
   a failed check prints. */
static const refusal kRefusals[] = {
    {"TokenTooShort", token_too_short, ORVO_PARENT_INVALID_ARGUMENT, "orvo_parent_block_create", 0},
    {"TokenUpperCase", token_upper_case, ORVO_PARENT_INVALID_ARGUMENT, "orvo_parent_block_create",
     0},
    {"TokenNull", token_null, ORVO_PARENT_INVALID_ARGUMENT, "orvo_parent_block_create", 0},
    {"TokenValidClearsTheErrorRecord", token_valid, ORVO_PARENT_OK, "", 0},
    {"NoErrorRecordWanted", no_error_record, ORVO_PARENT_INVALID_ARGUMENT, NULL, 0},
    {"NoBlockOutParameter", no_block_out, ORVO_PARENT_INVALID_ARGUMENT, "orvo_parent_block_create",
     0},
    {"ModeThree", mode_three, ORVO_PARENT_INVALID_ARGUMENT, "orvo_parent_helper_start", 0},
    {"ModeNegative", mode_negative, ORVO_PARENT_INVALID_ARGUMENT, "orvo_parent_helper_start", 0},
    {"PathEmpty", path_empty, ORVO_PARENT_INVALID_ARGUMENT, "orvo_parent_helper_start", 0},
    {"PathNotUtf8", path_not_utf8, ORVO_PARENT_INVALID_ARGUMENT, "orvo_parent_helper_start", 0},
    {"PathWithQuote", path_with_quote, ORVO_PARENT_INVALID_ARGUMENT, "orvo_parent_helper_start", 0},
    {"PathEndsInBackslash", path_final_backslash, ORVO_PARENT_INVALID_ARGUMENT,
     "orvo_parent_helper_start", 0},
    {"HelperProgramMissing", path_missing, ORVO_PARENT_WINDOWS_ERROR, "CreateProcessW",
     ERROR_FILE_NOT_FOUND_CODE},
    {"ReadWithoutSnapshot", read_no_snapshot, ORVO_PARENT_INVALID_ARGUMENT,
     "orvo_parent_block_read", 0},
    {"ReadWithoutBlock", read_no_block, ORVO_PARENT_INVALID_ARGUMENT, "orvo_parent_block_read", 0},
    {"ReadOfAFreshBlockIsEmpty", read_fresh_block, ORVO_PARENT_OK, "", 0},
    {"ExitedWithoutOutParameter", exited_no_out, ORVO_PARENT_INVALID_ARGUMENT,
     "orvo_parent_block_exited", 0},
    {"WaitWithoutHelper", wait_no_helper, ORVO_PARENT_INVALID_ARGUMENT, "orvo_parent_helper_wait",
     0},
    {"HandoffWithoutOutParameter", handoff_no_out, ORVO_PARENT_INVALID_ARGUMENT,
     "orvo_parent_block_handoff", 0},
    {"TakeOverWithoutHelper", take_over_no_helper, ORVO_PARENT_INVALID_ARGUMENT,
     "orvo_parent_block_take_over_lock", 0},
    {"CloseWithoutBlock", close_no_block, ORVO_PARENT_INVALID_ARGUMENT, "orvo_parent_block_close",
     0},
    {"CloseOfAFreshBlock", close_fresh_block, ORVO_PARENT_OK, "", 0},
    {"FreeingNothing", free_null, ORVO_PARENT_OK, NULL, 0},
};

/* Runs every row even after failures. Only unusable arguments end it early. */
static int refusals(const char* token, const char* missing_path) {
  /* Static because g_missing keeps pointing to it. */
  static char missing[PATH_BYTES];
  size_t i;
  /* The length must be settled first: token_upper_case reads exactly that many characters and the
     terminator. */
  if (strlen(token) != ORVO_PARENT_TOKEN_CHARS ||
      !windows_path(missing_path, missing, sizeof missing)) {
    check(0, "refusals", "usage: a 64-character token and a path that fits");
    return 1;
  }
  g_token = token;
  g_missing = missing;
  for (i = 0; i < sizeof kRefusals / sizeof kRefusals[0]; ++i) {
    const refusal* row = &kRefusals[i];
    orvo_parent_block* fresh = NULL;
    orvo_parent_error error;
    int status;
    if (orvo_parent_block_create(token, &fresh, NULL) != ORVO_PARENT_OK) {
      check(0, row->name, "no block for the case");
      /* Already counted as a failure, so skipping the row cannot let the run pass. */
      continue;
    }
    memset(&error, 'X', sizeof error); /* the call must clear it */
    /* The block stays owned by this loop and is freed right after, so a case may close it but must
       not free it. */
    status = row->call(fresh, &error);
    (void)orvo_parent_block_free(fresh);
    check_status(status, row->status, row->name, "the call");
    if (row->error_call != NULL) {
      /* An untouched record is all 'X' without a NUL. strcmp would read past its end, so the text
         is compared only once a terminator is found. */
      check(memchr(error.call, '\0', sizeof error.call) != NULL, row->name,
            "the error's call is not NUL-terminated");
      if (memchr(error.call, '\0', sizeof error.call) != NULL) {
        check_text(error.call, row->error_call, row->name, "the error's call");
      }
      if (error.code != row->error_code) {
        ++failures;
        printf("FAILED %s: the error's code is %lu, expected %lu\n", row->name,
               (unsigned long)error.code, (unsigned long)row->error_code);
      }
    }
  }
  if (failures == 0) {
    /* `i` has run to the end of the table here, so it is the number of rows. */
    printf("refusals: %u cases passed\n", (unsigned)i);
  }
  return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  /* The count includes the program's name: 8 is the name, "run" and six arguments. */
  if (argc == 8 && strcmp(argv[1], "run") == 0) {
    return run(argv[2], argv[3], argv[4], argv[5], argv[6], argv[7]);
  }
  if (argc == 4 && strcmp(argv[1], "refusals") == 0) {
    return refusals(argv[2], argv[3]);
  }
  printf(
      "usage: %s run <token> <helper> <state> <detail> <version|-> <build|->\n"
      "       %s refusals <token> <missing helper>\n",
      argv[0], argv[0]);
  /* Differs from the 1 of a failed check, so a wrong call of the program can be told apart. */
  return 2;
}
