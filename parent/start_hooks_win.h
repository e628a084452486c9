// Two points inside HelperProcess's start where a test build of the client looks at what another
// thread of the game could see at that moment. Chosen at link time: the client as it ships
// (`orvo_parent`, and through it orvo_parent.dll) links start_hooks_none_win.cpp, which does
// nothing; the test variant of the client (`orvo_parent_start_probed`, tests/shared) links the
// tests' unit instead, which starts a child process with handle inheritance at each point.
//
// `mapping` and `parent` are the values of the two duplicates made for the helper (the block's
// mapping and this process's handle). Both functions are called on the starting thread, never
// throw, and must not start a helper themselves.
#pragma once

namespace orvo::parent::start_hooks {

// Right after both duplicates exist, before anything else of the start.
void afterDuplicates(void* mapping, void* parent) noexcept;

// Once CreateProcessW has returned, successful or not, and the start is done with the duplicates
// (the values may then name closed handles); before the start reports a failure.
void afterCreateProcess(void* mapping, void* parent) noexcept;

}  // namespace orvo::parent::start_hooks
