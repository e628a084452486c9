// Update sessions end to end under Wine: the helper (a test build pinned to the stand-ins) started
// by the parent client, the catalog and the artifact served by the HTTPS test server, the real
// trust library and state directory, the framework stand-in driving the callbacks. Each case runs
// in its own folder and checks every event the parent received, in order, the block's `handoff`
// and `exited`, what the stand-ins recorded, and whether the installer was started.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "case_folder_win.h"
#include "expected_events_win.h"
#include "helper_run_win.h"
#include "parent/orvo_parent.h"
#include "scene_win.h"
#include "state_directory_win.h"
#include "store.h"
#include "wine_path.h"

#include <windows.h>

namespace {

using orvo::parent::Mode;
using orvo::testing::Bytes;
using orvo::testing::CaseFolder;
using orvo::testing::ExpectedEvent;
using orvo::testing::expectEvents;
using orvo::testing::expectOrderlyEnd;
using orvo::testing::HelperRun;
using orvo::testing::kAvailable;
using orvo::testing::kCheckFailed;
using orvo::testing::kDownloading;
using orvo::testing::kFrameworkError;
using orvo::testing::kHandoffRevoked;
using orvo::testing::kInstalled;
using orvo::testing::kInstallerFailed;
using orvo::testing::kReady;
using orvo::testing::kUpToDate;
using orvo::testing::kVerifying;
using orvo::testing::ServerScene;

const Bytes& installerProgram() {
  static const Bytes bytes = orvo::testing::buildOutputBytes(ORVO_STANDIN_INSTALLER);
  return bytes;
}

// The release a case offers: a catalog signed with the build's key for `artifact`, served with
// the artifact itself at the URL the catalog names. `expiresAfter`: seconds from now to the
// catalog's expiry (0: the fixture's day).
ServerScene offering(const Bytes& artifact, std::uint64_t expiresAfter = 0) {
  ServerScene scene;
  if (expiresAfter != 0) {
    scene.fixture.payload.expires_at = scene.fixture.now + expiresAfter;
  }
  scene.offer(artifact);
  return scene;
}

// The clock-step helper reads the clock once per verification: the check's own verification is
// reading 0, and every `authorized` call takes the next one. With the stand-in's default sequence
// in install mode the readings are: 1 the check's own test, 2 the session driver's test before
// the framework starts, 3 the stand-in's test before it acts, 4 "update found", 5 `downloaded`,
// 6 and 7 `runInstaller` before the claim, 8 after the claim.
constexpr std::uint64_t expiringAfterReading(std::uint64_t k) {
  return orvo::testing::expiringAfterReading(k, ORVO_SESSION_CLOCK_STEP_S);
}

// Runs the folder's helper, sampling the block's progress while it runs.
HelperRun runSession(const CaseFolder& folder, Mode mode,
                     const orvo::testing::BlockWatcher& leaveWhen = {}) {
  return orvo::testing::runHelper(folder.helper(), mode,
                                  {.sampleProgress = true, .leaveWhen = leaveWhen});
}

// --- Table of cases ----------------------------------------------------------------------------

enum class Helper { standins, deadline, noBridge, clockStep };
enum class Artifact { installer, notAProgram };

struct Case {
  const char* name;
  Mode mode;
  std::vector<std::string> config = {};  // the stand-in's controls
  std::function<void(const CaseFolder&)> prepare = {};
  std::vector<ExpectedEvent> events = {};  // every event the parent receives, in order
  std::int32_t handoff = orvo::kHandoffNone;
  std::size_t installerStarts = 0;
  std::vector<std::string> logged = {};     // lines the framework stand-in must have recorded
  std::vector<std::string> notLogged = {};  // lines it must not have recorded
  bool frameworkLoaded = true;              // false: WinSparkle.dll was never loaded
  Helper helper = Helper::standins;
  Artifact artifact = Artifact::installer;
  std::uint64_t expiresAfter = 0;  // see offering()
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << c.name;
}

void appendTo(const char* name, const CaseFolder& folder) {
  folder.appendByte(name);
}

// The stand-in's control that makes it start the handle probe (see the stand-in), and what the
// probe must report: neither of the helper's two handles reaches a program the framework starts.
std::string handleProbeControl() {
  return "handle_probe=" +
         orvo::testing::narrow(orvo::testing::windowsPath(ORVO_STANDIN_HANDLE_PROBE));
}
constexpr char kHandlesNotInherited[] = "handles mapping=unusable parent=unusable";

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {.name = "install_mode_installs_once",
       .mode = Mode::install,
       .events = kInstalled,
       .handoff = orvo::kHandoffStarted,
       .installerStarts = 1,
       .logged = {"status 1", "downloaded 1", "run_installer 1", "stop"}},
      {.name = "framework_child_inherits_neither_handle_install",
       .mode = Mode::install,
       .config = {handleProbeControl()},
       .events = kInstalled,
       .handoff = orvo::kHandoffStarted,
       .installerStarts = 1,
       .logged = {kHandlesNotInherited, "run_installer 1"}},
      {.name = "framework_child_inherits_neither_handle_check",
       .mode = Mode::framework,
       .config = {handleProbeControl()},
       .events = {kAvailable},
       .logged = {kHandlesNotInherited, "status 0", "stop"}},
      {.name = "check_mode_ends_after_available",
       .mode = Mode::framework,
       .events = {kAvailable},
       .logged = {"set_headless 1 1", "status 0", "stop"},
       .notLogged = {"status 1"}},
      {.name = "webview_differs_by_one_byte",
       .mode = Mode::install,
       .prepare = [](const CaseFolder& f) { appendTo("WebView2Loader.dll", f); },
       .events = {kCheckFailed},
       .frameworkLoaded = false},
      {.name = "webview_missing",
       .mode = Mode::install,
       .prepare = [](const CaseFolder& f) { f.remove("WebView2Loader.dll"); },
       .events = {kCheckFailed},
       .frameworkLoaded = false},
      {.name = "framework_differs_by_one_byte",
       .mode = Mode::install,
       .prepare = [](const CaseFolder& f) { appendTo("WinSparkle.dll", f); },
       .events = {kCheckFailed},
       .frameworkLoaded = false},
      {.name = "framework_missing",
       .mode = Mode::install,
       .prepare = [](const CaseFolder& f) { f.remove("WinSparkle.dll"); },
       .events = {kCheckFailed},
       .frameworkLoaded = false},
      {.name = "bridge_version_2",
       .mode = Mode::install,
       .config = {"bridge_version=2"},
       .events = {kCheckFailed},
       .logged = {"bridge_version 2"},
       .notLogged = {"set_verified_feed 1", "stop"}},
      {.name = "bridge_version_4",
       .mode = Mode::install,
       .config = {"bridge_version=4"},
       .events = {kCheckFailed},
       .logged = {"bridge_version 4"},
       .notLogged = {"set_verified_feed 1", "stop"}},
      {.name = "bridge_version_export_missing",
       .mode = Mode::install,
       .events = {kCheckFailed},
       .logged = {"loaded"},
       .notLogged = {"set_verified_feed 1", "stop"},
       .helper = Helper::noBridge},
      {.name = "feed_refused",
       .mode = Mode::install,
       .config = {"feed_result=0"},
       .events = {kCheckFailed},
       .logged = {"set_verified_feed 0"},
       .notLogged = {"set_eddsa_public_key 1", "init"}},
      {.name = "key_refused",
       .mode = Mode::install,
       .config = {"key_result=0"},
       .events = {kCheckFailed},
       .logged = {"set_eddsa_public_key 0"},
       .notLogged = {"set_automatic_check_for_updates 0", "init"}},
      {.name = "headless_refused",
       .mode = Mode::install,
       .config = {"headless_result=0"},
       .events = {kCheckFailed},
       .logged = {"set_headless 2 0"},
       .notLogged = {"init"}},
      {.name = "status_no_update",
       .mode = Mode::install,
       .config = {"outcome=status:2"},
       .events = {kUpToDate},
       .logged = {"status 2", "stop"}},
      {.name = "status_3_is_a_failure",
       .mode = Mode::install,
       .config = {"outcome=status:3"},
       .events = {kFrameworkError},
       .logged = {"status 3", "stop"}},
      {.name = "status_negative_is_a_failure",
       .mode = Mode::install,
       .config = {"outcome=status:-1"},
       .events = {kFrameworkError},
       .logged = {"status -1", "stop"}},
      {.name = "error_callback",
       .mode = Mode::install,
       .config = {"outcome=error"},
       .events = {kFrameworkError},
       .logged = {"stop"}},
      {.name = "two_error_callbacks_store_two_events",
       .mode = Mode::install,
       .config = {"outcome=error2"},
       .events = {kFrameworkError, kFrameworkError},
       .logged = {"stop"}},
      {.name = "dismissal_ends_without_event",
       .mode = Mode::install,
       .config = {"outcome=dismiss"},
       .events = {},
       .logged = {"dismissed", "stop"}},
      {.name = "update_found_callback",
       .mode = Mode::install,
       .config = {"outcome=found"},
       .events = {kAvailable},
       .logged = {"found", "stop"}},
      {.name = "update_found_callback_after_expiry",
       .mode = Mode::install,
       .config = {"outcome=found"},
       .events = {},
       .logged = {"found", "stop"},
       .helper = Helper::clockStep,
       .expiresAfter = expiringAfterReading(3)},
      {.name = "shutdown_asked_and_requested_without_event",
       .mode = Mode::install,
       .config = {"outcome=shutdown"},
       .events = {},
       .logged = {"can_shutdown 1", "stop"}},
      {.name = "shutdown_refused_after_expiry",
       .mode = Mode::install,
       .config = {"outcome=shutdown"},
       .events = {},
       .logged = {"can_shutdown 0", "stop"},
       .helper = Helper::clockStep,
       .expiresAfter = expiringAfterReading(3)},
      {.name = "no_update_callback",
       .mode = Mode::install,
       .config = {"outcome=current"},
       .events = {kUpToDate},
       .logged = {"not_found", "stop"}},
      {.name = "installer_one_byte_longer",
       .mode = Mode::install,
       .config = {"tamper=append"},
       .events = {kAvailable, kDownloading, kVerifying, kFrameworkError},
       .logged = {"downloaded 0"},
       .notLogged = {"run_installer 1", "run_installer -1"}},
      {.name = "installer_one_byte_shorter",
       .mode = Mode::install,
       .config = {"tamper=truncate"},
       .events = {kAvailable, kDownloading, kVerifying, kFrameworkError},
       .logged = {"downloaded 0"},
       .notLogged = {"run_installer 1", "run_installer -1"}},
      {.name = "installer_other_digest",
       .mode = Mode::install,
       .config = {"tamper=flip"},
       .events = {kAvailable, kDownloading, kVerifying, kFrameworkError},
       .logged = {"downloaded 0"},
       .notLogged = {"run_installer 1", "run_installer -1"}},
      {.name = "installer_name_in_other_case",
       .mode = Mode::install,
       .config = {"file_name=Installer.exe"},
       .events = {kAvailable, kDownloading, kFrameworkError},
       .logged = {"downloaded 0"}},
      {.name = "installer_other_name",
       .mode = Mode::install,
       .config = {"file_name=setup.exe"},
       .events = {kAvailable, kDownloading, kFrameworkError},
       .logged = {"downloaded 0"}},
      {.name = "installer_path_with_slash_separator",
       .mode = Mode::install,
       .config = {"slash_path=1"},
       .events = {kAvailable, kDownloading, kFrameworkError},
       .logged = {"downloaded 0"}},
      {.name = "installer_through_directory_symlink",
       .mode = Mode::install,
       .config = {std::string("folder=") + ORVO_SESSION_LINKED_FOLDER},
       .events = {kAvailable, kDownloading, kVerifying, kFrameworkError},
       .logged = {"downloaded 0"}},
      {.name = "second_run_installer_refused",
       .mode = Mode::install,
       .config = {"run_twice=1"},
       .events = kInstalled,
       .handoff = orvo::kHandoffStarted,
       .installerStarts = 1,
       .logged = {"run_installer 1", "run_installer -1"}},
      {.name = "installer_that_is_no_program",
       .mode = Mode::install,
       .events = {kAvailable, kDownloading, kVerifying, kReady, kInstallerFailed},
       .handoff = orvo::kHandoffFailed,
       .logged = {"run_installer -1", "stop"},
       .notLogged = {"run_installer 1"},
       .artifact = Artifact::notAProgram},
      {.name = "silent_framework_ends_at_deadline",
       .mode = Mode::install,
       .config = {"outcome=silent"},
       .events = {},
       .logged = {"silent", "stop"},
       .helper = Helper::deadline},
      {.name = "progress_going_backwards",
       .mode = Mode::install,
       .config = {"progress=backwards", "progress_chunk=4096"},
       .events = kInstalled,
       .handoff = orvo::kHandoffStarted,
       .installerStarts = 1,
       .logged = {"run_installer 1"}},
      {.name = "progress_total_changing",
       .mode = Mode::install,
       .config = {"progress=total", "progress_chunk=4096"},
       .events = kInstalled,
       .handoff = orvo::kHandoffStarted,
       .installerStarts = 1,
       .logged = {"run_installer 1"}},
      {.name = "offer_expires_before_the_framework_starts",
       .mode = Mode::install,
       .events = {kCheckFailed},
       .logged = {"set_automatic_check_for_updates 0"},
       .notLogged = {"set_headless 2 1", "init"},
       .helper = Helper::clockStep,
       .expiresAfter = expiringAfterReading(1)},
      {.name = "update_found_after_expiry_in_check_mode",
       .mode = Mode::framework,
       .events = {},
       .logged = {"status 0", "stop"},
       .notLogged = {"status 1"},
       .helper = Helper::clockStep,
       .expiresAfter = expiringAfterReading(3)},
      // Install mode goes on after an unreported find: "downloading" needs no authorization, and
      // the expired offer makes `downloaded` refuse without an event.
      {.name = "update_found_after_expiry_in_install_mode",
       .mode = Mode::install,
       .events = {kDownloading, kFrameworkError},
       .logged = {"status 0", "status 1", "downloaded 0"},
       .helper = Helper::clockStep,
       .expiresAfter = expiringAfterReading(3)},
      {.name = "offer_expires_between_claim_and_start",
       .mode = Mode::install,
       .events = {kAvailable, kDownloading, kVerifying, kReady, kHandoffRevoked},
       .handoff = orvo::kHandoffFailed,
       .logged = {"run_installer -1", "stop"},
       .notLogged = {"run_installer 1"},
       .helper = Helper::clockStep,
       .expiresAfter = expiringAfterReading(7)},
  };
  return table;
}

const char* helperOf(Helper helper) {
  switch (helper) {
    case Helper::deadline:
      return ORVO_SESSION_HELPER_DEADLINE;
    case Helper::noBridge:
      return ORVO_SESSION_HELPER_NO_BRIDGE;
    case Helper::clockStep:
      return ORVO_SESSION_HELPER_CLOCK_STEP;
    case Helper::standins:
      break;
  }
  return ORVO_SESSION_HELPER;
}

const char* frameworkOf(Helper helper) {
  return helper == Helper::noBridge ? ORVO_STANDIN_WINSPARKLE_NO_BRIDGE : ORVO_STANDIN_WINSPARKLE;
}

// Published progress never goes backwards: neither the last accepted pair nor, while it holds
// one, the current pair; and nothing is published before "downloading"/"verified" is stored.
void expectProgressForward(const HelperRun& run, const ServerScene& release) {
  // The number of records stored once "downloading"/"verified" is (no such event: never).
  std::int32_t switchedOn = std::numeric_limits<std::int32_t>::max();
  for (std::size_t i = 0; i < run.events.size(); ++i) {
    if (std::string_view(run.events[i].state) == kDownloading.state &&
        std::string_view(run.events[i].detail) == kDownloading.detail) {
      switchedOn = static_cast<std::int32_t>(i + 1);
      break;
    }
  }
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < run.progress.size(); ++i) {
    const orvo::Progress& p = run.progress[i];
    EXPECT_GE(p.lastReceived, last) << "read " << i;
    last = p.lastReceived;
    EXPECT_LE(p.lastReceived, release.offered.size);
    if (p.valid != 0) {
      EXPECT_EQ(p.received, p.lastReceived);
    }
    if (run.counts[i] < switchedOn) {
      EXPECT_EQ(p.reported, 0) << "read " << i;
    }
  }
}

class SessionCase : public ::testing::TestWithParam<Case> {};

TEST_P(SessionCase, EndsWithTheEventsAndHandOffOfItsCase) {
  const Case& c = GetParam();
  const CaseFolder folder(c.name, helperOf(c.helper), frameworkOf(c.helper),
                          ORVO_STANDIN_WEBVIEW2LOADER);
  folder.configure(c.config);
  if (c.prepare) {
    c.prepare(folder);
  }
  const Bytes notAProgram = orvo::testing::to_bytes("installer.exe that is only text\r\n");
  const ServerScene release = offering(
      c.artifact == Artifact::installer ? installerProgram() : notAProgram, c.expiresAfter);

  const HelperRun run = runSession(folder, c.mode);

  expectOrderlyEnd(run);
  expectEvents(run, release.offered, c.events);
  EXPECT_EQ(run.handoff, c.handoff);
  EXPECT_EQ(folder.logged("loaded"), c.frameworkLoaded);
  for (const std::string& line : c.logged) {
    EXPECT_TRUE(folder.logged(line)) << line;
  }
  for (const std::string& line : c.notLogged) {
    EXPECT_FALSE(folder.logged(line)) << line;
  }
  orvo::testing::expectInstallerStarts(folder, run.handoff == orvo::kHandoffStarted,
                                       c.installerStarts);
  // Nothing is downloaded before the framework runs in install mode.
  const bool downloads = c.mode == Mode::install && folder.logged("status 1");
  EXPECT_EQ(release.artifactRequests(), downloads ? 1u : 0u);
  expectProgressForward(run, release);
}

INSTANTIATE_TEST_SUITE_P(Sessions, SessionCase, ::testing::ValuesIn(cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// --- Cases that act while the session runs ---------------------------------------------------

// For a stand-in told "pause_for=go": at the first read that holds "ready", runs `act` once, sets
// `acted` and lets the stand-in go on to `runInstaller`. The parent never leaves.
orvo::testing::BlockWatcher onceReady(const CaseFolder& folder, bool& acted,
                                      std::function<void()> act) {
  return [&folder, &acted, act = std::move(act)](const orvo::parent::Snapshot& snapshot) {
    if (!acted && orvo::testing::holdsEvent(snapshot, kReady)) {
      acted = true;
      act();
      std::ofstream(folder.file("go")) << "go\n";
    }
    return false;
  };
}

TEST(SessionWhileRunning, ProgressIsPublishedOnlyAfterDownloadingAndOnlyForward) {
  const CaseFolder folder("progress_read_during_download", ORVO_SESSION_HELPER,
                          ORVO_STANDIN_WINSPARKLE, ORVO_STANDIN_WEBVIEW2LOADER);
  // Small reports; after the first one the stand-in waits until this test has read it.
  folder.configure({"progress_chunk=4096", "progress_pause_for=read"});
  const ServerScene release = offering(installerProgram());

  std::optional<orvo::Progress> midway;
  const HelperRun run = runSession(folder, Mode::install, [&](const orvo::parent::Snapshot& s) {
    if (!midway && s.progress.valid != 0) {
      midway = s.progress;
      std::ofstream(folder.file("read")) << "read\n";
    }
    return false;
  });

  expectOrderlyEnd(run);
  expectEvents(run, release.offered, kInstalled);
  expectProgressForward(run, release);
  // Read during the download: the first report, accepted, of the announced total.
  ASSERT_TRUE(midway.has_value());
  EXPECT_TRUE(folder.logged("download paused"));
  EXPECT_GT(midway->received, 0u);
  EXPECT_LT(midway->received, release.offered.size);
  EXPECT_EQ(midway->total, release.offered.size);
  EXPECT_EQ(midway->active, 1);
  // The last accepted report is the whole artifact.
  ASSERT_FALSE(run.progress.empty());
  EXPECT_EQ(run.progress.back().lastReceived, release.offered.size);
  EXPECT_EQ(run.progress.back().lastTotal, release.offered.size);
}

TEST(SessionWhileRunning, HeldInstallerCannotBeReplacedRenamedOrDeleted) {
  const CaseFolder folder("held_installer", ORVO_SESSION_HELPER, ORVO_STANDIN_WINSPARKLE,
                          ORVO_STANDIN_WEBVIEW2LOADER);
  folder.configure({"pause_for=go"});
  const ServerScene release = offering(installerProgram());

  struct Attempt {
    const char* what;
    bool succeeded;
  };
  std::vector<Attempt> attempts;
  bool done = false;
  const HelperRun run = runSession(
      folder, Mode::install, onceReady(folder, done, [&] {
        // This test process is another process than the helper, which holds the file.
        const std::filesystem::path file(*folder.handedPath());
        const std::filesystem::path directory = file.parent_path();
        const std::wstring moved = directory.wstring() + L"-moved";
        const std::wstring other = (directory / L"other.exe").wstring();
        const HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        attempts.push_back({"open for writing", writer != INVALID_HANDLE_VALUE});
        if (writer != INVALID_HANDLE_VALUE) {
          CloseHandle(writer);
        }
        attempts.push_back({"delete", DeleteFileW(file.c_str()) != 0});
        attempts.push_back({"rename", MoveFileExW(file.c_str(), other.c_str(), 0) != 0});
        attempts.push_back(
            {"replace", MoveFileExW(folder.file("WinSparkle.dll").c_str(), file.c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0});
        attempts.push_back(
            {"rename the folder", MoveFileExW(directory.c_str(), moved.c_str(), 0) != 0});
        attempts.push_back({"delete the folder", RemoveDirectoryW(directory.c_str()) != 0});
      }));

  ASSERT_TRUE(done);
  for (const Attempt& attempt : attempts) {
    EXPECT_FALSE(attempt.succeeded) << attempt.what;
  }
  expectOrderlyEnd(run);
  expectEvents(run, release.offered, kInstalled);
  EXPECT_EQ(run.handoff, orvo::kHandoffStarted);
  orvo::testing::expectInstallerStarts(folder, true, 1);
}

// The file at the installer's path changed from the Linux side (outside Wine's sharing rules, which
// keep every Windows process out) between `downloaded` and `runInstaller`: the held file is no
// longer what the path names, so nothing is started. `$D` is the download folder, the command runs
// in the case folder, where "replacement.exe" is a program that differs from the release's
// installer and records its starts like it.
struct PathChange {
  const char* name;
  const char* command;
  std::vector<ExpectedEvent> events = {kAvailable, kDownloading, kVerifying, kReady,
                                       kInstallerFailed};
  std::int32_t handoff = orvo::kHandoffFailed;
  std::size_t installerStarts = 0;
};

const std::vector<PathChange>& pathChanges() {
  static const std::vector<PathChange> table = {
      {.name = "unchanged",
       .command = "true",
       .events = kInstalled,
       .handoff = orvo::kHandoffStarted,
       .installerStarts = 1},
      {.name = "replaced_by_another_program", .command = "mv -f replacement.exe $D/installer.exe"},
      {.name = "replaced_by_a_link",
       .command = "ln -sf ../replacement.exe $D/installer.exe.new && mv -f $D/installer.exe.new "
                  "$D/installer.exe"},
      {.name = "folder_replaced",
       .command = "mv $D $D.old && mkdir $D && mv replacement.exe $D/installer.exe"},
      {.name = "removed", .command = "rm $D/installer.exe"},
  };
  return table;
}

TEST(SessionWhileRunning, InstallerPathChangedBeforeHandOffStartsNothing) {
  for (const PathChange& change : pathChanges()) {
    SCOPED_TRACE(change.name);
    const CaseFolder folder(std::string("path_changed_") + change.name, ORVO_SESSION_HELPER,
                            ORVO_STANDIN_WINSPARKLE, ORVO_STANDIN_WEBVIEW2LOADER);
    // Links made on the Linux side go there too: Wine cannot delete a link whose target is gone,
    // and the next run must be able to remove the folder.
    struct LinksRemoved {
      const CaseFolder& folder;
      ~LinksRemoved() {
        try {
          folder.runOnLinux("find . -type l -exec rm -f {} +");
        } catch (const std::exception& error) {
          ADD_FAILURE() << error.what();
        }
      }
    } linksRemoved{folder};
    folder.configure({"pause_for=go"});
    const ServerScene release = offering(installerProgram());
    Bytes replacement = installerProgram();
    replacement.insert(replacement.end(), 16, 0);  // another file, still the same program
    {
      std::ofstream out(folder.file("replacement.exe"), std::ios::binary);
      out.write(reinterpret_cast<const char*>(replacement.data()),
                static_cast<std::streamsize>(replacement.size()));
      ASSERT_TRUE(out.good());
    }

    bool changed = false;
    const HelperRun run =
        runSession(folder, Mode::install, onceReady(folder, changed, [&] {
                     const std::filesystem::path handed(*folder.handedPath());
                     folder.runOnLinux(
                         "D=" + orvo::testing::narrow(handed.parent_path().filename().wstring()) +
                         "; " + change.command);
                   }));

    ASSERT_TRUE(changed);
    expectOrderlyEnd(run);
    expectEvents(run, release.offered, change.events);
    EXPECT_EQ(run.handoff, change.handoff);
    EXPECT_TRUE(folder.logged(change.handoff == orvo::kHandoffStarted ? "run_installer 1"
                                                                      : "run_installer -1"));
    // Starts recorded beside the handed-over path, or beside the replacement where it was made.
    orvo::testing::expectInstallerStarts(folder, change.handoff == orvo::kHandoffStarted,
                                         change.installerStarts);
    EXPECT_TRUE(orvo::testing::readLines(folder.file("installer.log")).empty());
  }
}

TEST(SessionWhileRunning, AuthorizationLostBeforeHandOffStartsNothingAndReportsNothing) {
  const CaseFolder folder("authorization_lost", ORVO_SESSION_HELPER, ORVO_STANDIN_WINSPARKLE,
                          ORVO_STANDIN_WEBVIEW2LOADER);
  folder.configure({"pause_for=go"});
  const ServerScene release = offering(installerProgram());

  // Between `downloaded` and `runInstaller` the test holds the state directory's lock, so every
  // revalidation of the offer fails (the store refuses a second holder without waiting).
  std::optional<orvo::trust::TrustStore> held;
  const HelperRun run =
      runSession(folder, Mode::install, [&](const orvo::parent::Snapshot& snapshot) {
        if (!held && orvo::testing::holdsEvent(snapshot, kReady)) {
          auto store = orvo::trust::TrustStore::open(orvo::testing::helperStateDirectoryUtf8());
          if (!store) {
            throw std::runtime_error("cannot hold the state directory's lock");
          }
          held.emplace(std::move(store.value()));
          std::ofstream(folder.file("go")) << "go\n";
          return false;
        }
        // Once the refusal is recorded the parent leaves: the session would otherwise run on.
        return held.has_value() && folder.logged("run_installer -1");
      });

  expectOrderlyEnd(run);
  expectEvents(run, release.offered, {kAvailable, kDownloading, kVerifying, kReady});
  EXPECT_EQ(run.handoff, orvo::kHandoffNone);
  EXPECT_TRUE(folder.logged("run_installer -1"));
  EXPECT_TRUE(folder.logged("stop"));
  orvo::testing::expectInstallerStarts(folder, false, 0);
}

TEST(SessionWhileRunning, OfferExpiringBeforeHandOffStartsNothingAndReportsNothing) {
  const CaseFolder folder("offer_expires_before_hand_off", ORVO_SESSION_HELPER_CLOCK_STEP,
                          ORVO_STANDIN_WINSPARKLE, ORVO_STANDIN_WEBVIEW2LOADER);
  folder.configure({});
  const ServerScene release = offering(installerProgram(), expiringAfterReading(5));

  // The session would run on until its deadline: the parent leaves once the refusal is recorded.
  const HelperRun run = runSession(folder, Mode::install, [&](const orvo::parent::Snapshot&) {
    return folder.logged("run_installer -1");
  });

  expectOrderlyEnd(run);
  expectEvents(run, release.offered, {kAvailable, kDownloading, kVerifying, kReady});
  EXPECT_EQ(run.handoff, orvo::kHandoffNone);
  EXPECT_TRUE(folder.logged("downloaded 1"));
  EXPECT_TRUE(folder.logged("run_installer -1"));
  orvo::testing::expectInstallerStarts(folder, false, 0);
}

TEST(SessionLibraries, HelperDirectoryReachedThroughALinkIsRefused) {
  // The case folder lies in the real folder; the helper is started through the linked one, so
  // the libraries' paths pass through a reparse point.
  const std::filesystem::path linked = ORVO_SESSION_LINKED_FOLDER;
  const CaseFolder folder(linked.parent_path() / L"real", linked, "helper_through_link",
                          ORVO_SESSION_HELPER, ORVO_STANDIN_WINSPARKLE,
                          ORVO_STANDIN_WEBVIEW2LOADER);
  folder.configure({});
  const ServerScene release = offering(installerProgram());

  const HelperRun run = runSession(folder, Mode::install);

  expectOrderlyEnd(run);
  expectEvents(run, release.offered, {kCheckFailed});
  EXPECT_FALSE(folder.logged("loaded"));
}

TEST(SessionWhileRunning, ParentLeavingEndsTheWaitWithoutFurtherEvent) {
  const CaseFolder folder("parent_leaves", ORVO_SESSION_HELPER, ORVO_STANDIN_WINSPARKLE,
                          ORVO_STANDIN_WEBVIEW2LOADER);
  folder.configure({"outcome=silent"});
  const ServerScene release = offering(installerProgram());

  std::int32_t countAtLeaving = -1;
  const HelperRun run =
      runSession(folder, Mode::install, [&](const orvo::parent::Snapshot& snapshot) {
        if (!folder.logged("silent")) {
          return false;
        }
        countAtLeaving = snapshot.count;
        return true;
      });

  expectOrderlyEnd(run);
  EXPECT_EQ(countAtLeaving, 0);
  EXPECT_TRUE(run.events.empty());
  EXPECT_EQ(run.handoff, orvo::kHandoffNone);
  // The framework was stopped before the helper ended.
  const auto log = folder.standinLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "stop");
}

// --- Staged roll-out ---------------------------------------------------------------------------

struct RolloutRow {
  const char* name;
  std::uint32_t permille;  // the catalog's "rollout_permille"
  bool countingSeed;       // the seed 00 01 .. 1f (bucket 687 for the next release) first
  bool installs;           // else: "up_to_date", no framework, no download
};

TEST(SessionRollout, AReleaseOutsideItsRolloutIsNeverInstalledAndOneInsideIs) {
  const std::vector<RolloutRow> rows = {
      {"rollout_everyone_installs", 1000, false, true},
      {"rollout_halted_never_installs", 0, false, false},
      {"rollout_above_the_bucket_installs", 688, true, true},
      {"rollout_at_the_bucket_never_installs", 687, true, false},
  };
  for (const RolloutRow& row : rows) {
    SCOPED_TRACE(row.name);
    const CaseFolder folder(row.name, ORVO_SESSION_HELPER, ORVO_STANDIN_WINSPARKLE,
                            ORVO_STANDIN_WEBVIEW2LOADER);
    folder.configure({});
    ServerScene release;
    if (row.countingSeed) {
      std::string seed;
      for (int i = 0; i < 32; ++i) {
        constexpr char kDigits[] = "0123456789abcdef";
        seed += kDigits[i / 16];
        seed += kDigits[i % 16];
      }
      orvo::testing::writeHelperStateFile("rollout_seed", seed);
    }
    release.fixture.payload.rollout_permille = row.permille;
    release.offer(installerProgram());

    const HelperRun run = runSession(folder, Mode::install);

    expectOrderlyEnd(run);
    if (row.installs) {
      expectEvents(run, release.offered, kInstalled);
      EXPECT_EQ(run.handoff, orvo::kHandoffStarted);
      orvo::testing::expectInstallerStarts(folder, true, 1);
      EXPECT_EQ(release.artifactRequests(), 1u);
    } else {
      expectEvents(run, release.offered, {kUpToDate});
      EXPECT_EQ(run.handoff, orvo::kHandoffNone);
      EXPECT_FALSE(folder.logged("loaded"));
      orvo::testing::expectInstallerStarts(folder, false, 0);
      EXPECT_EQ(release.artifactRequests(), 0u);
    }
  }
}

}  // namespace
