// Starting a test's process under Wine, which now and then fails a start that Windows would not.
//
// Wine 8 fails CreateProcessW, rarely, with ERROR_INTERNAL_ERROR (1359): the new process ended
// inside Wine's own start-up, before the first instruction of its program ran (Wine reports a
// process that never finished initialising this way; seen once in many thousand starts). Nothing
// of the test has happened yet, so the harness starts it again, at most kStartAttempts times in
// all, and says so on stderr. Any other failure, and this one on every attempt, stays the test's
// failure. Only test harnesses retry: product code reports a failed start as it is.
#pragma once

#include <windows.h>

#include <cstdio>

namespace orvo::testing {

inline constexpr int kStartAttempts = 3;

// Calls `start` (which returns 0 once its process has started, else the failed start's error
// code) until a process starts or a start fails with another error, at most kStartAttempts
// times. Returns the last call's result.
template <class Start>
unsigned long startRetryingWineStartupFailure(const char* what, Start&& start) {
  unsigned long error = 0;
  for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
    error = start();
    if (error != ERROR_INTERNAL_ERROR) {
      return error;
    }
    std::fprintf(stderr,
                 "harness: starting %s failed with ERROR_INTERNAL_ERROR inside Wine's process "
                 "start-up (attempt %d of %d)\n",
                 what, attempt, kStartAttempts);
  }
  return error;
}

// CreateProcessW without security attributes, environment or working directory of its own,
// through the retry above. On failure GetLastError() holds the last attempt's code.
inline BOOL createProcessRetrying(const wchar_t* program, wchar_t* commandLine, BOOL inherit,
                                  DWORD flags, STARTUPINFOW* startup,
                                  PROCESS_INFORMATION* started) {
  char what[260];
  std::snprintf(what, sizeof what, "%ls", program);
  const unsigned long error = startRetryingWineStartupFailure(what, [&]() -> unsigned long {
    return CreateProcessW(program, commandLine, nullptr, nullptr, inherit, flags, nullptr, nullptr,
                          startup, started)
               ? ERROR_SUCCESS
               : GetLastError();
  });
  SetLastError(error);
  return error == ERROR_SUCCESS ? TRUE : FALSE;
}

}  // namespace orvo::testing
