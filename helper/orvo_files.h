// Local file services shared by the helper and the parent (Windows only): the per-user state
// directory with an owner-only access list, the directory of a loaded module, a guarded read-only
// open, a size-bounded SHA-256 of an open file, the identity of a held file against a path, and
// strict UTF-8/UTF-16 conversion. Each operation stands alone, keeps no state between calls and may
// be called from several threads at once. Failures are std::runtime_error carrying one reason word
// ("state", "acl", "module", "size", "hash", "system_library", "encoding"); `lockedFile` and
// `sameFileAtPath` never throw. Everything an operation acquires is released on every path, also
// when it throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orvo_product.h"

#include <windows.h>

namespace orvo {

// The product's name as the state directory, the update framework, the framework's registry path
// and the catalog download's user agent know it (cmake/Product.cmake).
inline constexpr wchar_t kApplicationName[] = L"" ORVO_PRODUCT_APPLICATION_NAME;

// The state directory: the user's local application data folder, then `application`, then
// "Updater", creating what is missing (new directories get the owner-only access list of
// `userSecurity`; existing ones keep theirs). Returns the full path.
// Throws "state" when the folder cannot be obtained, a directory cannot be created, or an element
// is missing, not a directory, or a reparse point; "acl" from `userSecurity`; "system_library"
// when Shell32 or OLE32 cannot be loaded from the system folder (they are loaded on the first
// call, never imported).
std::wstring stateDirectory(const std::wstring& application);

// Stores in `descriptor` a new self-relative security descriptor "D:P(A;OICI;FA;;;<user SID>)"
// (protected DACL, full access for the current user only, inherited by files and subdirectories)
// and returns attributes that point at it (nLength set, bInheritHandle TRUE). The caller frees the
// descriptor with LocalFree. Throws "acl" when the token, its user, the SID's text form or the
// descriptor cannot be obtained; `descriptor` is then left unchanged.
SECURITY_ATTRIBUTES userSecurity(PSECURITY_DESCRIPTOR& descriptor);

// The directory holding the file of the module that contains `address`, without a trailing
// backslash (a file name without any backslash is returned whole). Throws "module" when no module
// contains the address or its file name is empty or does not fit 32 767 characters.
std::wstring moduleDirectory(const void* address);

// Opens an existing file read-only, shared for reading only, so that nobody can open it for
// writing or deleting while the handle is held. Returns INVALID_HANDLE_VALUE, never throwing, when
// the path is not a full drive path ("X:\..." longer than 3 characters with no further colon, so
// relative, UNC, extended-length and stream paths are refused), when any element below the drive
// root (backslash- or slash-separated) is unreadable or a reparse point, when the path names a
// directory, or when the open fails. The last element is opened as itself, never followed.
HANDLE lockedFile(const std::wstring& path);

// Whether `path` names, at the moment of the call, the very file behind the open handle `held`.
// The path is opened as itself (a link or junction at its end is never followed) with no access
// right and every sharing mode, so that no holder of the file sees a conflict, and that handle is
// closed before returning. The two files are the same when their identities are: the volume
// serial number and the 128-bit file id (FileIdInfo), or, when that cannot be read for both, the
// volume serial number and the 64-bit file index (unique on NTFS; ReFS ids need 128 bits, which
// ReFS gives through FileIdInfo). Returns false when the path cannot be opened, when what it names
// is a reparse point (by the opened handle's attributes or by the path's own), or when an identity
// cannot be read. The answer holds only as long as nobody can change what the path names, e.g.
// while the file and its directory are held open without sharing delete access.
bool sameFileAtPath(HANDLE held, const std::wstring& path) noexcept;

// SHA-256 of the whole file behind `file`, as 64 lower-case hex characters, read from its start
// (the file pointer moves; one handle must not be hashed by two threads at once). Stores the number
// of bytes hashed through `count` when given. Throws "size" when the size cannot be read or exceeds
// `limit`; "system_library" when BCrypt cannot be loaded from the system folder (it is loaded on
// the first digest, never from beside the program); "hash" when the digest cannot be set up,
// computed or finished, or the bytes read exceed `limit` or differ in number from the size.
std::string sha256(HANDLE file, std::uint64_t limit, std::uint64_t* count = nullptr);

// UTF-16 to UTF-8 and back, refusing empty text, invalid characters (unpaired surrogates, bad
// sequences) and text longer than INT_MAX units with "encoding". These are the tree's Windows
// conversions: everything that crosses between the Windows API and UTF-8 goes through them.
std::string toUtf8(std::wstring_view text);
std::wstring toWide(std::string_view text);

}  // namespace orvo
