// The file-system interface's fault hook: the one place where a program can make chosen file
// operations fail as the operating system would, without any switch in the code that calls them.
//
// Each operation below asks `inject_failure` right before its real call and, when the answer is
// true, fails without making that call. The function is chosen at link time: the library as it
// ships (target orvo_update_trust) holds fault_hook_none.cpp, which never injects anything; test
// programs link the library's test variant (orvo_update_trust_faults), whose unit answers from the
// active orvo::testing::FaultInjector (tests/support/fault_injection.h).
//
//   create           create_new                    -> `failed` (never `exists`)
//   write            write_all                     -> fails before writing
//   flush            flush                         -> fails
//   replace          replace                       -> fails, the target keeps its old content
//   move             move_new                      -> fails, nothing is renamed
//   flush_directory  the flush of the directory after a rename in replace and move_new (POSIX
//                    only; Windows renames with MOVEFILE_WRITE_THROUGH) -> that flush fails, the
//                    rename having happened
#pragma once

#include <cstdint>
#include <string_view>

namespace orvo::trust::fs {

enum class Operation : std::uint8_t { create, write, flush, replace, move, flush_directory };

// True when the operation about to run on `path` (empty for write and flush, the directory for
// flush_directory) must fail. Never throws.
[[nodiscard]] bool inject_failure(Operation operation, std::string_view path) noexcept;

}  // namespace orvo::trust::fs
