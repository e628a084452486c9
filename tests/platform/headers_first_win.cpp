// Built, never run: the tree's Windows headers and <windows.h> with the headers it draws in,
// included before the standard headers, compile. A translation unit may include them in any
// order; a header that stopped allowing that fails the build here.
#include <windows.h>

#include <bcrypt.h>
#include <objbase.h>
#include <shlobj.h>
#include <winhttp.h>

#include "helper/mitigations_win.h"
#include "helper/orvo_files.h"
#include "helper/system_library_win.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace orvo::testing {

// Uses a few of the templates, so that they are instantiated after the Windows headers.
std::size_t headersFirst(const std::vector<std::wstring>& names) {
  std::map<std::wstring, std::optional<std::filesystem::path>> seen;
  for (const std::wstring& name : names) {
    seen.emplace(name, std::filesystem::path(name));
  }
  return static_cast<std::size_t>(std::count_if(
      seen.begin(), seen.end(), [](const auto& entry) { return entry.second.has_value(); }));
}

}  // namespace orvo::testing
