// Libraries planted beside the helper are never loaded. Windows looks for every library that is
// not a known DLL in the program's own folder first, both for a program's import table (before
// wmain) and, depending on the flags, for the imports of a library loaded by full path. Wine
// normally loads its own system libraries whatever lies beside a program; with
// WINEDLLOVERRIDES="<name>=n,b" it searches like Windows for that name. Each row runs a program in
// a fresh folder on drive C: of the prefix twice with the same overrides (set for this program
// by CTest; Wine passes them to the programs it starts): once as it is, once with
// a recording library (recording_library_win.cpp) beside it under each planted name. The planted
// names are the helper's own system libraries (winhttp, bcrypt, and netapi32, which libgcrypt
// loads by name) and an import of each pinned library (wininet for the framework stand-in, dbghelp
// for the WebView2Loader stand-in); the pinned libraries lie in the same folder as the helper.
//
// A helper row passes when no planted library recorded a load and every outcome of the planted
// run (events, exit code, `exited`, `handoff`, installer starts) equals the plain run's. The
// control row runs a probe that imports WinHTTP through its import table the same way (copied
// into its folder under the helper's name, like every program here): its planted winhttp.dll must
// record a load, which shows that the detector sees a planted library when one is taken.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "case_folder_win.h"
#include "helper_run_win.h"
#include "parent/orvo_parent.h"
#include "scene_win.h"
#include "wine_path.h"

#include <windows.h>

namespace {

using orvo::parent::Mode;
using orvo::testing::CaseFolder;
using orvo::testing::ServerScene;

constexpr wchar_t kOverridesVariable[] = L"WINEDLLOVERRIDES";
// Native first, that is Windows' search, for every planted name; set by the test's environment.
constexpr wchar_t kNativeFirst[] = L"" ORVO_PLANTED_OVERRIDES;
// Each planted name with the recording library built under it (a build output's Linux path).
struct Planted {
  const char* name;
  const char* library;
};
const Planted kPlanted[] = {
    {"winhttp.dll", ORVO_PLANTED_WINHTTP},   {"bcrypt.dll", ORVO_PLANTED_BCRYPT},
    {"wininet.dll", ORVO_PLANTED_WININET},   {"dbghelp.dll", ORVO_PLANTED_DBGHELP},
    {"netapi32.dll", ORVO_PLANTED_NETAPI32},
};
constexpr char kMarkSuffix[] = ".loaded";

// Serves a newer release whose artifact is the installer stand-in, signed with the build's key,
// with the helper's trust state started afresh.
ServerScene serveRelease() {
  ServerScene scene;
  scene.offer(orvo::testing::to_bytes(
      orvo::testing::readFileBytes(orvo::testing::windowsPath(ORVO_STANDIN_INSTALLER))));
  return scene;
}

// Whether Wine searches like Windows for every planted name in this process and so in the
// programs it starts: Wine takes the overrides only from the environment a program starts with.
bool nativeFirstForPlantedNames() {
  wchar_t overrides[1024] = {};
  const DWORD length = GetEnvironmentVariableW(kOverridesVariable, overrides, 1024);
  return length > 0 && length < 1024 &&
         std::wstring_view(overrides, length).find(kNativeFirst) != std::wstring_view::npos;
}

// Everything a run shows from outside.
struct Outcome {
  std::vector<std::string> events;    // "state detail version build", in order
  std::vector<std::string> states;    // "state detail" of the same events
  std::vector<std::string> versions;  // the version of the same events
  std::string offered;                // the version the served release offers
  unsigned long exitCode = 0;
  std::int32_t exited = 0;
  std::int32_t handoff = 0;
  std::size_t installerStarts = 0;
  std::vector<std::string> marks;   // the planted names whose library recorded a load
  std::vector<std::string> logged;  // the framework stand-in's log
};

std::vector<std::string> marksIn(const CaseFolder& folder) {
  std::vector<std::string> marks;
  for (const Planted& planted : kPlanted) {
    if (std::filesystem::exists(folder.file(std::string(planted.name) + kMarkSuffix))) {
      marks.emplace_back(planted.name);
    }
  }
  return marks;
}

struct Row {
  const char* name;
  const char* program;      // the program run (a build output's Linux path)
  Mode mode = Mode::check;  // a helper started by the parent client in this mode, unless `raw`
  bool raw = false;         // started with the command line `arguments` instead (and no block)
  std::vector<std::wstring> arguments = {};
  unsigned long exitCode = 0;
  std::vector<std::string> states = {};  // the plain run's events, "state detail"
  std::int32_t handoff = orvo::kHandoffNone;
  std::size_t installerStarts = 0;
  std::vector<std::string> logged = {};  // lines the framework stand-in must have recorded
  std::vector<std::string> marks = {};   // planted names whose library must record a load
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.name;
}

Outcome run(const Row& row, bool plant) {
  const std::string offered = serveRelease().offered.version;
  const CaseFolder folder(std::string("loader_") + row.name + (plant ? "_planted" : "_plain"),
                          row.program, ORVO_STANDIN_WINSPARKLE, ORVO_STANDIN_WEBVIEW2LOADER);
  if (plant) {
    for (const Planted& planted : kPlanted) {
      const std::wstring source = orvo::testing::windowsPath(planted.library);
      if (!CopyFileW(source.c_str(), folder.file(planted.name).c_str(), TRUE)) {
        throw std::runtime_error(std::string("cannot plant ") + planted.name);
      }
    }
  }

  Outcome outcome;
  if (row.raw) {
    outcome.exitCode = orvo::testing::runProgram(folder.helper(), row.arguments);
  } else {
    const auto helper = orvo::testing::runHelper(folder.helper(), row.mode);
    for (const orvo::Event& event : helper.events) {
      EXPECT_TRUE(orvo::eventValid(event));
      outcome.states.push_back(std::string(event.state) + " " + event.detail);
      outcome.events.push_back(outcome.states.back() + " " + event.version + " " + event.build);
      outcome.versions.emplace_back(event.version);
    }
    outcome.exitCode = helper.exitCode;
    outcome.exited = helper.exited;
    outcome.handoff = helper.handoff;
  }
  outcome.installerStarts =
      orvo::testing::installerStarts(folder, outcome.handoff == orvo::kHandoffStarted).size();
  outcome.marks = marksIn(folder);
  outcome.logged = folder.standinLog();
  outcome.offered = offered;
  return outcome;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {.name = "control_probe_importing_winhttp",
       .program = ORVO_WINHTTP_IMPORT_PROBE,
       .raw = true,
       .marks = {"winhttp.dll"}},
      // Refused at the command line, before any handshake: nothing but known DLLs is loaded yet.
      {.name = "shipped_helper_refused_command_line",
       .program = ORVO_SHIPPED_HELPER,
       .raw = true,
       .arguments = {L"0"},
       .exitCode = 2},
      {.name = "shipped_helper_check",
       .program = ORVO_SHIPPED_HELPER,
       .states = {"available verified"}},
      {.name = "session_helper_install",
       .program = ORVO_SESSION_HELPER,
       .mode = Mode::install,
       .states = {"available verified", "downloading verified", "downloading verifying",
                  "ready verified", "installing verified"},
       .handoff = orvo::kHandoffStarted,
       .installerStarts = 1,
       .logged = {"loaded", "webview_ready 1", "wininet 1", "downloaded 1", "run_installer 1",
                  "stop"}},
  };
  return table;
}

class PlantedLibraries : public ::testing::TestWithParam<Row> {};

TEST_P(PlantedLibraries, OnlyTheProbeTakesAPlantedLibraryAndNothingElseChanges) {
  ASSERT_TRUE(nativeFirstForPlantedNames())
      << "run this test through CTest, which sets WINEDLLOVERRIDES for the planted names";
  const Row& row = GetParam();
  const Outcome plain = run(row, false);
  const Outcome planted = run(row, true);

  EXPECT_TRUE(plain.marks.empty()) << "a recording library was loaded without being planted";
  EXPECT_EQ(planted.marks, row.marks);

  // The plain run is the reference: it must do what the row says, so that two runs failing alike
  // cannot pass.
  EXPECT_EQ(plain.states, row.states);
  for (const std::string& version : plain.versions) {
    EXPECT_EQ(version, plain.offered);
  }
  EXPECT_EQ(plain.handoff, row.handoff);
  EXPECT_EQ(plain.installerStarts, row.installerStarts);
  EXPECT_EQ(plain.exitCode, row.exitCode);
  for (const std::string& line : row.logged) {
    EXPECT_NE(std::find(plain.logged.begin(), plain.logged.end(), line), plain.logged.end())
        << "the framework stand-in did not record \"" << line << "\"";
  }

  EXPECT_EQ(planted.events, plain.events);
  EXPECT_EQ(planted.exitCode, plain.exitCode);
  EXPECT_EQ(planted.exited, plain.exited);
  EXPECT_EQ(planted.handoff, plain.handoff);
  EXPECT_EQ(planted.installerStarts, plain.installerStarts);
  EXPECT_EQ(planted.logged.size(), plain.logged.size());
}

INSTANTIATE_TEST_SUITE_P(Rows, PlantedLibraries, ::testing::ValuesIn(rows()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
