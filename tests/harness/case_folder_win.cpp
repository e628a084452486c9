#include "case_folder_win.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "wine_path.h"

#include <windows.h>

namespace orvo::testing {

namespace {

const std::filesystem::path kCasesRoot = L"C:\\orvo-session";
// The trailing blank belongs to the prefix, so what follows it is the bare path.
constexpr std::string_view kPathPrefix = "path ";
// The Linux shell as Windows programs under Wine see it, and the files through which a command run
// there tells that it has finished (Wine gives no handle of such a process to wait on).
constexpr wchar_t kLinuxShell[] = L"Z:\\bin\\sh";
constexpr std::string_view kLinuxDone = "linux-command.done";
constexpr std::string_view kLinuxFailed = "linux-command.failed";
constexpr ULONGLONG kLinuxGuardMs = 60000;
constexpr DWORD kLinuxPollMs = 5;

// Only a guard against an installer that never writes; no case measures time.
constexpr ULONGLONG kInstallerGuardMs = 120000;
constexpr DWORD kPollMs = 2;

void copyInto(const char* linuxPath, const std::filesystem::path& folder, const wchar_t* name) {
  const std::wstring source = windowsPath(linuxPath);
  const std::filesystem::path target = folder / name;
  // TRUE makes the copy fail if the target exists, so nothing in the folder is silently
  // overwritten.
  if (!CopyFileW(source.c_str(), target.c_str(), TRUE)) {
    throw std::runtime_error("cannot copy " + std::string(linuxPath) + ", error " +
                             std::to_string(GetLastError()));
  }
}

}  // namespace

// Binary mode keeps a carriage return at the end of a line, so CRLF text would not compare equal
// to a plain line. A last line without a line feed is still returned.
std::vector<std::string> readLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return lines;
  }
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

std::string readFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + file.string());
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> installerStarts(const CaseFolder& folder, bool expectStart) {
  const auto handed = folder.handedPath();
  if (!handed) {
    return {};
  }
  const std::filesystem::path log = std::filesystem::path(*handed).parent_path() / L"installer.log";
  std::vector<std::string> lines = readLines(log);
  // Without `expectStart` the log is read just once. When the time runs out the result is empty
  // rather than an exception, so the caller has to check it.
  for (const ULONGLONG guardEnd = GetTickCount64() + kInstallerGuardMs;
       expectStart && lines.empty() && GetTickCount64() < guardEnd;) {
    Sleep(kPollMs);
    lines = readLines(log);
  }
  return lines;
}

CaseFolder::CaseFolder(std::string_view name, const char* helper, const char* winsparkle,
                       const char* webview2loader)
    : CaseFolder(kCasesRoot, kCasesRoot, name, helper, winsparkle, webview2loader) {}

// Both paths must lead to the same folder. File operations go through the first one; the second
// serves only to name the helper for its start.
CaseFolder::CaseFolder(const std::filesystem::path& root, const std::filesystem::path& launchRoot,
                       std::string_view name, const char* helper, const char* winsparkle,
                       const char* webview2loader)
    : path_(root / std::filesystem::path(widen(name))),
      launchPath_(launchRoot / std::filesystem::path(widen(name))) {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
  // Existence decides, not the error code: a leftover file would make the copies fail or let an
  // old log pass for a new one.
  if (std::filesystem::exists(path_)) {
    throw std::runtime_error("an earlier case folder stays behind: " + narrow(path_.wstring()));
  }
  std::filesystem::create_directories(path_);
  copyInto(helper, path_, L"orvo_updater_helper.exe");
  copyInto(winsparkle, path_, L"WinSparkle.dll");
  copyInto(webview2loader, path_, L"WebView2Loader.dll");
}

std::filesystem::path CaseFolder::file(std::string_view name) const {
  return path_ / std::filesystem::path(widen(name));
}

std::wstring CaseFolder::helper() const {
  return (launchPath_ / L"orvo_updater_helper.exe").wstring();
}

void CaseFolder::configure(const std::vector<std::string>& lines) const {
  std::ofstream out(file("standin.cfg"), std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) {
    out << line << '\n';
  }
  if (!out) {
    throw std::runtime_error("cannot write standin.cfg");
  }
}

void CaseFolder::appendByte(std::string_view name) const {
  // Append mode leaves the existing content untouched and creates the file when it is absent. The
  // added zero byte changes the file's size and digest.
  std::ofstream out(file(name), std::ios::binary | std::ios::app);
  out.put('\0');
  if (!out) {
    throw std::runtime_error("cannot append to " + std::string(name));
  }
}

void CaseFolder::remove(std::string_view name) const {
  // The library returns false for a file that was not there, so removing a missing file also
  // throws.
  if (!std::filesystem::remove(file(name))) {
    throw std::runtime_error("cannot remove " + std::string(name));
  }
}

void CaseFolder::runOnLinux(std::string_view command) const {
  // A double quote would end the quoted argument of sh -c early and change what the shell runs.
  if (command.find('"') != std::string_view::npos) {
    throw std::runtime_error("a Linux command must not hold a double quote");
  }
  std::error_code ignored;
  // Markers of an earlier command would otherwise be taken for the result of this one.
  std::filesystem::remove(file(kLinuxDone), ignored);
  std::filesystem::remove(file(kLinuxFailed), ignored);
  // The command "rm a" becomes sh -c "(rm a) && touch linux-command.done || touch
  // linux-command.failed". The parentheses make a compound command count as one, and an exit
  // inside it leaves only the subshell, so a marker is still written.
  std::wstring commandLine = L"sh -c \"(";
  commandLine += widen(command);
  commandLine += L") && touch ";
  commandLine += widen(kLinuxDone);
  commandLine += L" || touch ";
  commandLine += widen(kLinuxFailed);
  commandLine += L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // The case folder is the working directory, which is where the relative marker names and the
  // command's own relative paths resolve.
  if (!CreateProcessW(kLinuxShell, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      path_.c_str(), &startup, &started)) {
    throw std::runtime_error("cannot start /bin/sh, error " + std::to_string(GetLastError()));
  }
  // Wine hands out no handles for a Linux process; close whatever it gave.
  for (const HANDLE handle : {started.hThread, started.hProcess}) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    }
  }
  for (const ULONGLONG guardEnd = GetTickCount64() + kLinuxGuardMs;
       !std::filesystem::exists(file(kLinuxDone));) {
    // Looked at before the time limit, so a command that failed late is reported as failed and not
    // as unfinished.
    if (std::filesystem::exists(file(kLinuxFailed))) {
      throw std::runtime_error("the Linux command failed: " + std::string(command));
    }
    if (GetTickCount64() >= guardEnd) {
      throw std::runtime_error("the Linux command did not finish: " + std::string(command));
    }
    Sleep(kLinuxPollMs);
  }
}

std::vector<std::string> CaseFolder::standinLog() const {
  return readLines(file("standin.log"));
}

bool CaseFolder::logged(std::string_view line) const {
  for (const std::string& entry : standinLog()) {
    // The whole line has to match; a prefix or a differing line ending is not enough.
    if (entry == line) {
      return true;
    }
  }
  return false;
}

std::optional<std::wstring> CaseFolder::handedPath() const {
  for (const std::string& entry : standinLog()) {
    if (entry.starts_with(kPathPrefix)) {
      // The first matching entry wins: "path C:\x\y.exe" gives C:\x\y.exe, and later path lines
      // are ignored.
      return widen(std::string_view(entry).substr(kPathPrefix.size()));
    }
  }
  return std::nullopt;
}

}  // namespace orvo::testing
