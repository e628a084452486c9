// The roll-out seed's generator on Windows: BCryptGenRandom with the system-preferred generator.
// bcrypt.dll is loaded from the system folder only (never the program's folder or the search
// path), so a library of that name planted beside the program is never asked for the seed.
#include <windows.h>
#include <bcrypt.h>

#include <limits>

#include "export_win.h"
#include "seed_random.h"

namespace orvo::trust {

namespace {

using GenRandom = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

GenRandom gen_random() noexcept {
  const HMODULE module = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    return nullptr;
  }
  // The module stays loaded for the life of the process, as every user of it expects.
  return export_as<GenRandom>(module, "BCryptGenRandom");
}

}  // namespace

bool seed_random(std::span<std::uint8_t> out) noexcept {
  const GenRandom generate = gen_random();
  if (generate == nullptr || out.size() > std::numeric_limits<ULONG>::max()) {
    return false;
  }
  const NTSTATUS status = generate(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  return BCRYPT_SUCCESS(status);
}

}  // namespace orvo::trust
