// Starting the helper through the parent client in a test harness, with the retry of
// start_retry_win.h for Wine's rare start-up failure.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "parent/orvo_parent.h"
#include "start_retry_win.h"

namespace orvo::testing {

// Starts `executable` on `block` in `mode` as orvo::parent::HelperProcess does, and throws what
// it throws; only a start that Wine failed inside its own start-up is tried again.
inline std::unique_ptr<parent::HelperProcess> startHelper(parent::Block& block,
                                                          const std::wstring& executable,
                                                          parent::Mode mode) {
  std::unique_ptr<parent::HelperProcess> helper;
  std::optional<parent::WindowsError> failure;
  const unsigned long error = startRetryingWineStartupFailure("the helper", [&]() -> unsigned long {
    try {
      helper = std::make_unique<parent::HelperProcess>(block, executable, mode);
      return 0;
    } catch (const parent::WindowsError& e) {
      if (std::strcmp(e.call(), "CreateProcessW") != 0) {
        throw;
      }
      failure.emplace(e);
      return e.code() == 0 ? ERROR_INVALID_FUNCTION : e.code();  // a failure is never 0
    }
  });
  if (error != 0) {
    throw *failure;
  }
  return helper;
}

}  // namespace orvo::testing
