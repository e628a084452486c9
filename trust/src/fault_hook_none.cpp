// The fault hook of the library as it ships: no operation is ever made to fail.
#include "fault_hook.h"

namespace orvo::trust::fs {

bool inject_failure(Operation, std::string_view) noexcept {
  return false;
}

}  // namespace orvo::trust::fs
