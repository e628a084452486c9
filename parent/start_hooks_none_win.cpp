// The shipped client's start hooks: nothing happens at either point.
#include "parent/start_hooks_win.h"

namespace orvo::parent::start_hooks {

void afterDuplicates(void*, void*) noexcept {}

void afterCreateProcess(void*, void*) noexcept {}

}  // namespace orvo::parent::start_hooks
