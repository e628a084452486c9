// Starting the helper: its command line, the two handles it inherits, and waiting for its end.
#include <cstdint>
#include <cwchar>
#include <vector>

#include "parent/orvo_parent.h"

#include <windows.h>

namespace orvo::parent {
namespace {

const wchar_t* modeWord(Mode mode) {
  switch (mode) {
    case Mode::check:
      return L"0";
    case Mode::framework:
      return L"1";
    case Mode::install:
      return L"2";
  }
  throw std::invalid_argument("the helper mode must be check, framework or install");
}

// The path is quoted on the command line: a quote inside it, or a final backslash (which would
// escape the closing quote), would change how the helper splits its arguments.
void checkExecutable(const std::wstring& executable) {
  if (executable.empty() || executable.find(L'"') != std::wstring::npos ||
      executable.find(L'\0') != std::wstring::npos || executable.back() == L'\\') {
    throw std::invalid_argument("the helper path must be a non-empty file path without quotes");
  }
}

std::wstring hex(void* handle) {
  wchar_t text[2 * sizeof(std::uintptr_t) + 1];
  std::swprintf(text, std::size(text), L"%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
  return text;
}

// An inheritable duplicate of one of this process's handles, closed when the start is over.
class InheritableDuplicate {
 public:
  InheritableDuplicate(HANDLE source, DWORD access, DWORD options) {
    if (!DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &handle_, access, TRUE,
                         options)) {
      throw WindowsError("DuplicateHandle", GetLastError());
    }
  }
  ~InheritableDuplicate() { CloseHandle(handle_); }
  InheritableDuplicate(const InheritableDuplicate&) = delete;
  InheritableDuplicate& operator=(const InheritableDuplicate&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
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
  const wchar_t* word = modeWord(mode);
  return L"\"" + executable + L"\" " + hex(mapping) + L" " + hex(parent) + L" " + word;
}

HelperProcess::HelperProcess(Block& block, const std::wstring& executable, Mode mode) {
  checkExecutable(executable);
  modeWord(mode);
  if (block.served_) {
    throw std::logic_error("a helper was already started on this block");
  }

  const InheritableDuplicate mapping(block.mapping_, 0, DUPLICATE_SAME_ACCESS);
  const InheritableDuplicate parent(GetCurrentProcess(), PROCESS_QUERY_INFORMATION | SYNCHRONIZE,
                                    0);
  std::wstring commandLine = helperCommandLine(executable, mapping.get(), parent.get(), mode);

  HANDLE inherited[] = {mapping.get(), parent.get()};
  const HandleList list(inherited, std::size(inherited));
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = list.get();

  PROCESS_INFORMATION started{};
  if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &startup.StartupInfo, &started)) {
    throw WindowsError("CreateProcessW", GetLastError());
  }
  CloseHandle(started.hThread);
  block.served_ = true;
  block_ = &block;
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
