/*
 * Puts a complete byte sequence under a target name by filling a newly created temporary file and
 * renaming it onto the target as the last step. The order is fixed: create, write, flush, close,
 * rename; a step that fails throws instead of going on. Secret output differs in two places: the
 * file is created with an owner-only access list, and the rename refuses an existing target. A
 * scope object deletes the temporary unless the rename has succeeded.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"
#include "handle_win.h"
#include "output_file.h"

#include <windows.h>
#include <sddl.h>

namespace orvo::catalog {

namespace {

constexpr int kAttempts = 8;               // fresh names tried before giving up
constexpr DWORD kLargestWrite = 1u << 20;  // bytes handed to one WriteFile call

// A security descriptor whose protected access list grants full access to the current user only
// (no inherited entries). Freed with LocalFree when the value goes.
class OwnerOnlyDescriptor {
 public:
  OwnerOnlyDescriptor() {
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
      throw ToolError("cannot read the current user's identity");
    }
    Handle token(raw_token);
    DWORD size = 0;
    // With no buffer this call is expected to fail and only report the size needed, so its result
    // is ignored; a size still 0 is refused below.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
      throw ToolError("cannot read the current user's identity");
    }
    // The SID that user refers to lies inside buffer, so buffer has to outlive the conversion to
    // text.
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    LPWSTR sid_text = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &sid_text)) {
      throw ToolError("cannot read the current user's identity");
    }
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid_text) + L")";
    LocalFree(sid_text);
    // The descriptor is allocated as the last step because the destructor does not run when a
    // constructor throws.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor_, nullptr)) {
      throw ToolError("cannot build an owner-only access list");
    }
  }
  ~OwnerOnlyDescriptor() { LocalFree(descriptor_); }
  OwnerOnlyDescriptor(const OwnerOnlyDescriptor&) = delete;
  OwnerOnlyDescriptor& operator=(const OwnerOnlyDescriptor&) = delete;
  PSECURITY_DESCRIPTOR get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// Removes the temporary unless it has taken the target's name.
class TemporaryName {
 public:
  explicit TemporaryName(std::filesystem::path path) : path_(std::move(path)) {}
  ~TemporaryName() {
    if (!kept_) {
      DeleteFileW(path_.c_str());
    }
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

[[noreturn]] void fail(std::string_view label, DWORD error) {
  throw ToolError(std::string(label) + " cannot be written (error " + std::to_string(error) +
                  "); the temporary file was removed");
}

}  // namespace

void write_output(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                  OutputKind kind, std::string_view label) {
  // Stays empty for other kinds, whose null descriptor makes Windows apply the default access
  // list. It lives at function scope because attributes holds a bare pointer to the descriptor,
  // which CreateFileW reads.
  std::optional<OwnerOnlyDescriptor> descriptor;
  if (kind == OutputKind::secret) {
    descriptor.emplace();
  }
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES),
                                 descriptor ? descriptor->get() : nullptr, FALSE};
  std::filesystem::path name;
  HANDLE raw = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  for (int attempt = 0; attempt < kAttempts && raw == INVALID_HANDLE_VALUE; ++attempt) {
    name = temporary_beside(path);
    // CREATE_NEW never opens an existing name; FILE_FLAG_OPEN_REPARSE_POINT never follows one.
    raw = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    error = GetLastError();
    // Only a name collision earns another attempt. Another error would probably recur with a new
    // name, so it ends the loop and its code goes into the message.
    if (raw == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
        error != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (raw == INVALID_HANDLE_VALUE) {
    throw ToolError(std::string(label) +
                    " cannot be written (no temporary file can be created beside it: error " +
                    std::to_string(error) + ")");
  }
  // Declared before file so that unwinding destroys file first: the handle is opened with share
  // mode 0, and the deletion would fail while it was open.
  TemporaryName temporary(name);
  Handle file(raw);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    // For 2,621,440 bytes, full writes take chunks of 1,048,576, 1,048,576 and 524,288. A short
    // write only advances done by what was written; empty input skips the loop and gives an empty
    // file.
    const auto chunk =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kLargestWrite));
    if (WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) == 0 || written == 0) {
      fail(label, GetLastError());
    }
    done += written;
  }
  if (FlushFileBuffers(file.get()) == 0) {
    fail(label, GetLastError());
  }
  // Closing has to come before the rename, which the unshared open handle would block.
  if (!file.close()) {
    fail(label, GetLastError());
  }
  // Without MOVEFILE_REPLACE_EXISTING an existing name (a link included) is never replaced.
  const DWORD flags =
      MOVEFILE_WRITE_THROUGH | (kind == OutputKind::secret ? 0 : MOVEFILE_REPLACE_EXISTING);
  if (MoveFileExW(temporary.path().c_str(), path.c_str(), flags) == 0) {
    error = GetLastError();
    if (kind == OutputKind::secret &&
        (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      throw ToolError(existing_name_refusal(label));
    }
    fail(label, error);
  }
  temporary.keep();
}

}  // namespace orvo::catalog
