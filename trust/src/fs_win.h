// Windows-only helpers of the file-system interface.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvo::trust::fs {

// UTF-8 to UTF-16 with invalid sequences refused; a NUL inside the text is refused too.
[[nodiscard]] std::optional<std::wstring> widen(std::string_view utf8);

}  // namespace orvo::trust::fs
