// The command line and the handshake with the parent. The helper runs only when started as
//   orvo_updater_helper.exe <mapping handle> <parent process handle> <mode>
// with both handles in hexadecimal (as wcstoull reads base 16: optional leading white space, sign
// and 0x prefix), valid inside the helper (inherited or duplicated in), and a mode word of
// orvo/mode.h (parsed by the entry point); both handles must accept being made non-inheritable (so
// that no process the helper or the framework starts receives them); the block must carry the
// magic, the size and this build's handshake token, and `live` must hold. Every refusal writes
// nothing; none of these functions throws.
#pragma once

#include <optional>
#include <string_view>

#include "helper/context.h"

namespace orvo::helper {

// A handle argument: the whole text must be consumed and the value must be non-zero. A value that
// does not fit 64 bits is refused too (wcstoull would clamp it to the pseudo-handle value -1).
std::optional<HANDLE> parseHandle(const wchar_t* text) noexcept;

// Makes `handle` non-inheritable; false when that fails (a value that names no handle too).
bool keepToThisProcess(HANDLE handle) noexcept;

// Maps the block into `context.block` and runs every handshake test with `context.parent`;
// true when the helper may go on. On false, `context.block` may point at a mapped block that
// failed a test (or stay null when mapping failed); nothing was written to it.
bool attach(Context& context, HANDLE mapping) noexcept;

}  // namespace orvo::helper
