// The one lookup of a DLL export by name in this tree (the trust library and the helper): the
// export `name` of `module` as the function pointer type T, or null when the module has no such
// export. Every caller decides what a missing export means. T must be a pointer to a function of
// the export's own signature: nothing here can check that.
#pragma once

#include <windows.h>

#include <type_traits>

namespace orvo::trust {

template <class T>
[[nodiscard]] T export_as(HMODULE module, const char* name) noexcept {
  static_assert(std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>);
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace orvo::trust
