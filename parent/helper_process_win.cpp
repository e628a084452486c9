// Starting the helper: its command line, the two handles it inherits, and waiting for its end.
#include <cstdint>
#include <cwchar>
#include <string_view>
#include <vector>

#include "orvo/command_line.h"
#include "parent/orvo_parent.h"
#include "parent/start_hooks_win.h"

#include <windows.h>

namespace orvo::parent {
namespace {

// Refuses a mode outside the three (a cast integer) before anything is started.
void checkMode(Mode mode) {
  if (!orvo::modeWord(mode)) {
    throw std::invalid_argument("the helper mode must be check, framework or install");
  }
}

// The path is quoted on the command line: a quote inside it, or a final backslash (which would
// escape the closing quote), would change how the helper splits its arguments.
void checkExecutable(const std::wstring& executable) {
  if (executable.empty() || executable.find(L'"') != std::wstring::npos ||
      executable.find(L'\0') != std::wstring::npos || executable.back() == L'\\') {
    throw std::invalid_argument("the helper path must be a non-empty file path without quotes");
  }
}

bool driveLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// "X:\" and at least one character after it.
bool drivePath(std::wstring_view path) {
  return path.size() > 3 && driveLetter(path[0]) && path[1] == L':' && path[2] == L'\\';
}

// "server\share\" and at least one character after it; the server neither "." nor "?" (the
// device and long-path prefixes).
bool uncPath(std::wstring_view path) {
  const std::size_t serverEnd = path.find(L'\\');
  if (serverEnd == 0 || serverEnd == std::wstring_view::npos) {
    return false;
  }
  const std::wstring_view server = path.substr(0, serverEnd);
  if (server == L"." || server == L"?") {
    return false;
  }
  const std::size_t shareEnd = path.find(L'\\', serverEnd + 1);
  return shareEnd != std::wstring_view::npos && shareEnd > serverEnd + 1 &&
         shareEnd + 1 < path.size();
}

// True when CreateProcessW finds the program by this path alone: never against the current
// folder, the current folder of a drive, or the current drive. Forward slashes are refused
// outright (Windows reads them as separators, but the forms above are checked on backslashes).
bool fullPath(std::wstring_view path) {
  if (path.find(L'/') != std::wstring_view::npos) {
    return false;
  }
  constexpr std::wstring_view longPrefix = L"\\\\?\\";
  constexpr std::wstring_view longUnc = L"\\\\?\\UNC\\";
  if (path.starts_with(longUnc)) {
    return uncPath(path.substr(longUnc.size()));
  }
  if (path.starts_with(longPrefix)) {
    return drivePath(path.substr(longPrefix.size()));
  }
  if (path.starts_with(L"\\\\")) {
    return uncPath(path.substr(2));
  }
  return drivePath(path);
}

std::uint64_t handleValue(void* handle) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// A duplicate of one of this process's handles for the helper. Made not inheritable, so that a
// process another thread starts with inheritance (system(), _popen) never receives it; the start
// makes it inheritable only for its CreateProcessW call (InheritableForTheCall). Closed by
// `close` right after that call, or when the start fails before it.
class Duplicate {
 public:
  Duplicate(HANDLE source, DWORD access, DWORD options) {
    if (!DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &handle_, access, FALSE,
                         options)) {
      throw WindowsError("DuplicateHandle", GetLastError());
    }
  }
  ~Duplicate() { close(); }
  Duplicate(const Duplicate&) = delete;
  Duplicate& operator=(const Duplicate&) = delete;
  HANDLE get() const { return handle_; }
  void close() noexcept {
    if (handle_ != nullptr) {
      CloseHandle(handle_);
      handle_ = nullptr;
    }
  }

 private:
  HANDLE handle_ = nullptr;
};

// Holds `duplicate` inheritable while it lives, and not inheritable again after (if it is still
// open). Throws WindowsError naming SetHandleInformation when the flag cannot be set.
class InheritableForTheCall {
 public:
  explicit InheritableForTheCall(const Duplicate& duplicate) : duplicate_(duplicate) {
    if (!SetHandleInformation(duplicate.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      throw WindowsError("SetHandleInformation", GetLastError());
    }
  }
  ~InheritableForTheCall() {
    if (duplicate_.get() != nullptr) {
      SetHandleInformation(duplicate_.get(), HANDLE_FLAG_INHERIT, 0);
    }
  }
  InheritableForTheCall(const InheritableForTheCall&) = delete;
  InheritableForTheCall& operator=(const InheritableForTheCall&) = delete;

 private:
  const Duplicate& duplicate_;
};

// The process-wide lock of this client's helper starts: one start at a time holds inheritable
// duplicates, so at most one pair exists at any moment.
SRWLOCK startLock = SRWLOCK_INIT;

class StartLock {
 public:
  StartLock() { AcquireSRWLockExclusive(&startLock); }
  ~StartLock() { ReleaseSRWLockExclusive(&startLock); }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;
};

// An attribute list naming the only handles the child inherits. Throws WindowsError, naming the
// failing call, when the list cannot be built: the helper is never started without it.
class HandleList {
 public:
  explicit HandleList(HANDLE* handles, std::size_t count) {
    SIZE_T bytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &bytes);  // asks for the size only
    if (bytes == 0) {
      throw WindowsError("InitializeProcThreadAttributeList", GetLastError());
    }
    storage_.resize(bytes);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &bytes)) {
      throw WindowsError("InitializeProcThreadAttributeList", GetLastError());
    }
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
      const DWORD error = GetLastError();
      DeleteProcThreadAttributeList(list);
      throw WindowsError("UpdateProcThreadAttribute", error);
    }
    list_ = list;
  }
  ~HandleList() { DeleteProcThreadAttributeList(list_); }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

std::wstring helperCommandLine(const std::wstring& executable, void* mapping, void* parent,
                               Mode mode) {
  checkExecutable(executable);
  checkMode(mode);
  return *orvo::commandLine(executable, handleValue(mapping), handleValue(parent), mode);
}

HelperProcess::HelperProcess(Block& block, const std::wstring& executable, Mode mode) {
  checkExecutable(executable);
  if (!fullPath(executable)) {
    throw std::invalid_argument(
        "the helper path must be a full path (X:\\..., \\\\?\\X:\\... or \\\\server\\share\\...) "
        "with backslashes");
  }
  checkMode(mode);
  if (block.served_) {
    throw HelperAlreadyStarted();
  }

  Duplicate mapping(block.mapping_, 0, DUPLICATE_SAME_ACCESS);
  Duplicate parent(GetCurrentProcess(), PROCESS_QUERY_INFORMATION | SYNCHRONIZE, 0);
  start_hooks::afterDuplicates(mapping.get(), parent.get());
  std::wstring commandLine = helperCommandLine(executable, mapping.get(), parent.get(), mode);

  HANDLE inherited[] = {mapping.get(), parent.get()};
  const HandleList list(inherited, std::size(inherited));
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = list.get();

  // The duplicates are inheritable only around the call, and closed right after it (the helper
  // has its own copies by then, or never will): a process that another thread starts with
  // inheritance outside this call receives neither.
  PROCESS_INFORMATION started{};
  BOOL created = FALSE;
  DWORD error = ERROR_SUCCESS;
  {
    const StartLock serialised;
    const InheritableForTheCall inheritMapping(mapping);
    const InheritableForTheCall inheritParent(parent);
    created = CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                             &startup.StartupInfo, &started);
    error = GetLastError();
    mapping.close();
    parent.close();
  }
  start_hooks::afterCreateProcess(inherited[0], inherited[1]);
  if (!created) {
    throw WindowsError("CreateProcessW", error);
  }
  CloseHandle(started.hThread);
  block.served_ = true;
  blockSerial_ = block.serial_;
  process_ = started.hProcess;
  processId_ = started.dwProcessId;
}

HelperProcess::~HelperProcess() {
  CloseHandle(process_);
}

std::optional<unsigned long> HelperProcess::wait(unsigned long milliseconds) const {
  switch (WaitForSingleObject(process_, milliseconds)) {
    case WAIT_OBJECT_0: {
      DWORD code = 0;
      if (!GetExitCodeProcess(process_, &code)) {
        throw WindowsError("GetExitCodeProcess", GetLastError());
      }
      return code;
    }
    case WAIT_TIMEOUT:
      return std::nullopt;
    default:
      throw WindowsError("WaitForSingleObject", GetLastError());
  }
}

}  // namespace orvo::parent
