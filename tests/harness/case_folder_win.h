// One end-to-end case's own folder on drive C: of the Wine prefix: a copy of a test build of the
// helper and of the two stand-in libraries, the stand-in's controls ("standin.cfg") and what the
// stand-ins record there ("standin.log" beside the framework, "installer.log" beside a started
// installer). Every function throws std::runtime_error when the file system refuses; nothing is
// guessed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utf8_win.h"

namespace orvo::testing {

class CaseFolder {
 public:
  // Creates C:\orvo-session\<name> afresh (an earlier one is removed) and copies into it the
  // helper and the two libraries, each given by its Linux path (a build output).
  CaseFolder(std::string_view name, const char* helper, const char* winsparkle,
             const char* webview2loader);
  // The same under the folder `root` instead, and the helper started through `launchRoot` (another
  // path of the same folder, e.g. through a directory link).
  CaseFolder(const std::filesystem::path& root, const std::filesystem::path& launchRoot,
             std::string_view name, const char* helper, const char* winsparkle,
             const char* webview2loader);

  const std::filesystem::path& path() const noexcept { return path_; }
  std::filesystem::path file(std::string_view name) const;
  // The helper's full Windows path, as the parent client takes it (through the launch root).
  std::wstring helper() const;

  // Writes the stand-in's controls, one "key=value" per element.
  void configure(const std::vector<std::string>& lines) const;

  // Appends one byte to the file `name`, or removes it.
  void appendByte(std::string_view name) const;
  void remove(std::string_view name) const;

  // Runs `command` with /bin/sh on the Linux side, in this folder, and returns once it has
  // finished. Wine starts a program that is not a Windows one as a plain Linux process, outside
  // its sharing rules: what a Windows process holding a file cannot stop. The command must not
  // hold a double quote. Throws when it cannot be started, fails, or does not finish in time.
  void runOnLinux(std::string_view command) const;

  // The lines of "standin.log" (none when the framework stand-in never ran).
  std::vector<std::string> standinLog() const;
  // True when some line of "standin.log" equals `line`.
  bool logged(std::string_view line) const;
  // The path the framework stand-in handed to the helper ("path <...>" in its log), if any.
  std::optional<std::wstring> handedPath() const;

 private:
  std::filesystem::path path_;
  std::filesystem::path launchPath_;
};

// The command lines the installer stand-in recorded, one per start, beside the installer the
// framework stand-in handed over (none when nothing was handed over or nothing started). The
// installer runs on after the helper has ended: with `expectStart` this waits for its first line;
// the bound only guards against an installer that never writes.
std::vector<std::string> installerStarts(const CaseFolder& folder, bool expectStart);

// The lines of a text file, none when it does not exist.
std::vector<std::string> readLines(const std::filesystem::path& file);

// A whole file's bytes; throws std::runtime_error when it cannot be read.
std::string readFileBytes(const std::filesystem::path& file);

}  // namespace orvo::testing
