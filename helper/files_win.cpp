// Local file services on the Windows API: known folders, the process token and SDDL, module
// queries, guarded opens and CNG SHA-256 (BCrypt, and Shell32 and OLE32 for the known folder, from
// the system folder only, through system_library_win.h). Contracts and failure words are in
// orvo_files.h.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "helper/orvo_files.h"
#include "helper/system_library_win.h"

#include <windows.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

namespace {

// Below the local application data folder: <application>\Updater.
constexpr wchar_t kStateLeaf[] = L"Updater";
// Owner-only access list: protected DACL, one entry granting full access to the user's SID,
// inherited by files (OI) and subdirectories (CI).
constexpr wchar_t kOwnerOnlyPrefix[] = L"D:P(A;OICI;FA;;;";
constexpr wchar_t kOwnerOnlySuffix[] = L")";
// Module file names: one fixed buffer of the longest path Windows can hand out.
constexpr DWORD kModuleNameCapacity = 32768;
// Digests: the file is read through one fixed buffer of this size.
constexpr DWORD kHashChunk = 65536;
constexpr ULONG kDigestBytes = 32;
constexpr char kHexDigits[] = "0123456789abcdef";

[[noreturn]] void fail(const char* word) {
  throw std::runtime_error(word);
}

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// Owners of what the operations acquire, released on every path.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() { CloseHandle(handle_); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

class LocalText {
 public:
  LocalText() = default;
  ~LocalText() { LocalFree(text_); }
  LocalText(const LocalText&) = delete;
  LocalText& operator=(const LocalText&) = delete;
  LPWSTR* out() { return &text_; }
  LPCWSTR get() const { return text_; }

 private:
  LPWSTR text_ = nullptr;
};

class Descriptor {
 public:
  Descriptor() = default;
  ~Descriptor() { LocalFree(descriptor_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  PSECURITY_DESCRIPTOR& get() { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// Takes BCrypt's functions on construction, which throws "system_library" when BCrypt cannot be
// loaded from the system folder.
class Sha256 {
 public:
  Sha256() : bcrypt_(orvo::system_library::bcrypt()) {}
  ~Sha256() {
    if (hash_ != nullptr) {
      bcrypt_.destroyHash(hash_);
    }
    if (provider_ != nullptr) {
      bcrypt_.closeAlgorithmProvider(provider_, 0);
    }
  }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Provider, then a hash on a zeroed object of the provider's "ObjectLength". The provider
  // failing throws "hash"; a failed hash set-up is reported by false.
  bool open() {
    if (!BCRYPT_SUCCESS(
            bcrypt_.openAlgorithmProvider(&provider_, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      provider_ = nullptr;
      fail("hash");
    }
    DWORD objectLength = 0;
    ULONG written = 0;
    if (!BCRYPT_SUCCESS(bcrypt_.getProperty(provider_, BCRYPT_OBJECT_LENGTH,
                                            reinterpret_cast<PUCHAR>(&objectLength),
                                            sizeof(objectLength), &written, 0)) ||
        written != sizeof(objectLength)) {
      return false;
    }
    object_.assign(objectLength, 0);
    if (!BCRYPT_SUCCESS(
            bcrypt_.createHash(provider_, &hash_, object_.data(), objectLength, nullptr, 0, 0))) {
      hash_ = nullptr;
      return false;
    }
    return true;
  }

  bool add(UCHAR* bytes, ULONG length) {
    return BCRYPT_SUCCESS(bcrypt_.hashData(hash_, bytes, length, 0));
  }

  bool finish(UCHAR (&digest)[kDigestBytes]) {
    return BCRYPT_SUCCESS(bcrypt_.finishHash(hash_, digest, kDigestBytes, 0));
  }

 private:
  const orvo::system_library::BCrypt& bcrypt_;
  BCRYPT_ALG_HANDLE provider_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  std::vector<UCHAR> object_;
};

// A file's identity: the volume's serial number and the file's id on that volume, either the
// 128-bit id or the 64-bit index (in the first eight bytes, the rest zero). Only identities of the
// same kind are compared.
struct Identity {
  ULONGLONG volume = 0;
  BYTE id[sizeof(FILE_ID_128)] = {};

  bool operator==(const Identity&) const = default;
};

// The 128-bit identity (FileIdInfo), which file systems with 128-bit ids such as ReFS need; false
// where the file system or the system does not offer it.
bool wideIdentity(HANDLE file, Identity& identity) {
  FILE_ID_INFO info{};
  if (!GetFileInformationByHandleEx(file, FileIdInfo, &info, sizeof info)) {
    return false;
  }
  identity.volume = info.VolumeSerialNumber;
  static_assert(sizeof identity.id == sizeof info.FileId);
  std::memcpy(identity.id, &info.FileId, sizeof identity.id);
  return true;
}

// The 64-bit identity (volume serial number and file index), which every local file system gives.
bool narrowIdentity(HANDLE file, Identity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) {
    return false;
  }
  const ULONGLONG index = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity = Identity{};
  identity.volume = info.dwVolumeSerialNumber;
  std::memcpy(identity.id, &index, sizeof index);
  return true;
}

// Attributes of `path` as itself (a link or junction at its end is not followed), or
// INVALID_FILE_ATTRIBUTES.
DWORD attributesOf(const std::wstring& path) {
  return GetFileAttributesW(path.c_str());
}

}  // namespace

namespace orvo {

std::wstring stateDirectory(const std::wstring& application) {
  std::wstring path;
  {
    // Shell32 and OLE32 are loaded here, on the one path that needs them (system_library_win.h).
    const orvo::system_library::KnownFolders& shell = orvo::system_library::knownFolders();
    PWSTR folder = nullptr;
    const HRESULT result = shell.getPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder);
    if (SUCCEEDED(result) && folder != nullptr) {
      path = folder;
    }
    shell.free(folder);  // also after a failure, and harmless on null
    if (FAILED(result) || path.empty()) {
      fail("state");
    }
  }

  Descriptor descriptor;
  SECURITY_ATTRIBUTES attributes = userSecurity(descriptor.get());
  for (const std::wstring& name : {application, std::wstring(kStateLeaf)}) {
    path += L'\\';
    path += name;
    if (!CreateDirectoryW(path.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS) {
      fail("state");
    }
    const DWORD flags = attributesOf(path);
    if (flags == INVALID_FILE_ATTRIBUTES || (flags & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (flags & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      fail("state");
    }
  }
  return path;
}

SECURITY_ATTRIBUTES userSecurity(PSECURITY_DESCRIPTOR& descriptor) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    fail("acl");
  }
  const OwnedHandle token(raw);

  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) {
    fail("acl");
  }
  std::vector<BYTE> user(size, 0);
  if (!GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
    fail("acl");
  }

  LocalText sid;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, sid.out())) {
    fail("acl");
  }
  const std::wstring sddl = std::wstring(kOwnerOnlyPrefix) + sid.get() + kOwnerOnlySuffix;

  PSECURITY_DESCRIPTOR made = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &made,
                                                            nullptr)) {
    fail("acl");
  }
  descriptor = made;

  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = made;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

std::wstring moduleDirectory(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    fail("module");
  }
  wchar_t name[kModuleNameCapacity];
  const DWORD length = GetModuleFileNameW(module, name, kModuleNameCapacity);
  if (length == 0 || length >= kModuleNameCapacity) {
    fail("module");
  }
  const std::wstring file(name, length);
  const std::size_t last = file.rfind(L'\\');
  return last == std::wstring::npos ? file : file.substr(0, last);
}

HANDLE lockedFile(const std::wstring& path) {
  // A full drive path: "X:\" and more, no colon after the drive's (no stream names).
  if (path.size() <= 3 || path[1] != L':' || path[2] != L'\\' ||
      path.find(L':', 2) != std::wstring::npos) {
    return INVALID_HANDLE_VALUE;
  }
  // Every element below the drive root, each examined as itself. Windows also separates path
  // elements at '/', so both separators end an element: a link hidden behind a forward slash would
  // otherwise be followed by the open below without ever being examined.
  for (std::size_t i = 3; i <= path.size(); ++i) {
    if (i < path.size() && !isSeparator(path[i])) {
      continue;
    }
    const DWORD flags = attributesOf(path.substr(0, i));
    if (flags == INVALID_FILE_ATTRIBUTES || (flags & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return INVALID_HANDLE_VALUE;
    }
    if (i == path.size() && (flags & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return INVALID_HANDLE_VALUE;
    }
  }
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool sameFileAtPath(HANDLE held, const std::wstring& path) noexcept {
  const HANDLE raw = CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (raw == INVALID_HANDLE_VALUE) {
    return false;
  }
  const OwnedHandle opened(raw);
  // A link at the path: the opened handle is the link itself and says so. The path's own
  // attributes are asked as well, for systems whose open follows a link regardless.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  const DWORD pathAttributes = attributesOf(path);
  if (pathAttributes == INVALID_FILE_ATTRIBUTES ||
      (pathAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  Identity atPath;
  Identity ofHeld;
  if (wideIdentity(opened.get(), atPath) && wideIdentity(held, ofHeld)) {
    return atPath == ofHeld;
  }
  return narrowIdentity(opened.get(), atPath) && narrowIdentity(held, ofHeld) && atPath == ofHeld;
}

std::string sha256(HANDLE file, std::uint64_t limit, std::uint64_t* count) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
      static_cast<std::uint64_t>(size.QuadPart) > limit) {
    fail("size");
  }
  const LARGE_INTEGER start{};
  SetFilePointerEx(file, start, nullptr, FILE_BEGIN);  // a failure shows as a count mismatch

  Sha256 hash;
  bool ok = hash.open();
  std::uint64_t hashed = 0;
  UCHAR chunk[kHashChunk];
  while (ok) {
    DWORD read = 0;
    if (!ReadFile(file, chunk, kHashChunk, &read, nullptr) || read == 0) {
      break;
    }
    hashed += read;
    ok = hashed <= limit && hash.add(chunk, read);
  }
  UCHAR digest[kDigestBytes];
  if (!ok || hashed != static_cast<std::uint64_t>(size.QuadPart) || !hash.finish(digest)) {
    fail("hash");
  }

  if (count != nullptr) {
    *count = hashed;
  }
  std::string hex;
  hex.reserve(2 * kDigestBytes);
  for (const UCHAR byte : digest) {
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0x0f];
  }
  return hex;
}

}  // namespace orvo
