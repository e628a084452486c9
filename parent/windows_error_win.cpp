// WindowsError: the message names the failed call and GetLastError's code.
#include <string>

#include "parent/orvo_parent.h"

namespace orvo::parent {

WindowsError::WindowsError(const char* call, unsigned long code)
    : std::runtime_error(std::string(call) + " failed (error " + std::to_string(code) + ")"),
      call_(call),
      code_(code) {}

}  // namespace orvo::parent
