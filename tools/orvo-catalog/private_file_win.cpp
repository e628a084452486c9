/*
 * Creates and reads small secret files with Win32 handles. Creation first turns the current user's
 * identity into an access list and passes it to the call that makes the file, so the file never
 * exists with wider inherited access. Writing, flushing and closing then feed one success flag,
 * and a failure removes the file. Reading judges the opened object's attributes before its content
 * and enforces the caller's size limit.
 */
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "failure.h"
#include "options.h"
#include "private_file.h"

#include <windows.h>

// Needs the declarations of <windows.h> first.
#include <sddl.h>

namespace orvo::catalog {

namespace {

std::string quoted(const std::filesystem::path& path) {
  return "\"" + path_utf8(path) + "\"";
}

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  // Both failure values are tested because CreateFileW reports failure as INVALID_HANDLE_VALUE,
  // while the token handle starts out as null.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Can be called repeatedly: the handle is marked invalid after the first call, so the destructor
  // does not close it again. An invalid handle counts as closed successfully.
  bool close() {
    const bool ok = !valid() || CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_;
};

// A security descriptor whose protected access list grants full access to the current user only
// (no inherited entries). Freed with LocalFree by the caller.
PSECURITY_DESCRIPTOR owner_only_descriptor() {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
    throw ToolError("cannot read the current user's identity");
  }
  Handle token(raw_token);
  DWORD size = 0;
  // This call has no buffer and is expected to fail; it is made only to learn the size, which
  // varies with the length of the user's SID. A size still at 0 is treated as an error below.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    throw ToolError("cannot read the current user's identity");
  }
  // User.Sid points into buffer, so buffer has to stay alive until the SID has been converted to
  // text.
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  LPWSTR sid_text = nullptr;
  if (!ConvertSidToStringSidW(user->User.Sid, &sid_text)) {
    throw ToolError("cannot read the current user's identity");
  }
  // "D:P" starts a protected access list, which takes no entries from the parent directory; its
  // one entry allows (A) full file access (FA) to this SID.
  const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid_text) + L")";
  LocalFree(sid_text);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    throw ToolError("cannot build an owner-only access list");
  }
  return descriptor;
}

}  // namespace

void create_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  PSECURITY_DESCRIPTOR descriptor = owner_only_descriptor();
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  // Read before LocalFree, which could replace the error of CreateFileW.
  const DWORD create_error = GetLastError();
  LocalFree(descriptor);
  if (!file.valid()) {
    if (create_error == ERROR_FILE_EXISTS || create_error == ERROR_ALREADY_EXISTS) {
      throw ToolError("refusing to overwrite " + quoted(path) + ": the name exists already");
    }
    throw ToolError("cannot create " + quoted(path) + " (error " + std::to_string(create_error) +
                    ")");
  }
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    DWORD written = 0;
    // Pieces of at most 1 MiB keep the cast to DWORD in range for a span of any length. 2500000
    // bytes go out as 1048576, 1048576 and 402848.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    ok = WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) != 0 && written > 0;
    done += written;
  }
  ok = ok && FlushFileBuffers(file.get()) != 0;
  // Closing comes first in the expression so that it happens even when ok is already false. The
  // file was opened without sharing, so DeleteFileW could not remove it while this handle is open.
  ok = file.close() && ok;
  if (!ok) {
    DeleteFileW(path.c_str());
    throw ToolError("cannot write " + quoted(path) + "; the partial file was removed");
  }
}

std::vector<std::uint8_t> read_private_file(const std::filesystem::path& path, std::size_t most) {
  // Opens a reparse point itself instead of its target, so that the attribute test below can see
  // and refuse a link. Sharing only reads keeps others from opening the file for writing
  // meanwhile.
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    throw ToolError("cannot open secret key file " + quoted(path) + " (error " +
                    std::to_string(GetLastError()) + ")");
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) {
    throw ToolError("cannot read the attributes of secret key file " + quoted(path));
  }
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    throw ToolError("secret key file " + quoted(path) + " is not a regular file");
  }
  // The extra byte reveals a file longer than `most` without reading the rest of it.
  std::vector<std::uint8_t> bytes(most + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    DWORD n = 0;
    if (!ReadFile(file.get(), bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n,
                  nullptr)) {
      throw ToolError("cannot read secret key file " + quoted(path));
    }
    if (n == 0) {
      break;
    }
    got += n;
  }
  if (got > most) {
    throw ToolError("secret key file " + quoted(path) + " is longer than a secret key file can be");
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace orvo::catalog
