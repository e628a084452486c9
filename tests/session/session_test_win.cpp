// Update sessions end to end under Wine: the helper (a test build pinned to the stand-ins) started
// by the parent client, the catalog and the artifact served by the HTTPS test server, the real
// trust library and state directory, the framework stand-in driving the callbacks. Each case runs
// in its own folder and checks every event the parent received, in order, the block's `handoff`
// and `exited`, what the stand-ins recorded, and whether the installer was started.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base64.h"
#include "build_catalogs.h"
#include "case_folder_win.h"
#include "catalog_route_win.h"
#include "crypto.h"
#include "orvo_deployment.h"
#include "parent/orvo_parent.h"
#include "rules.h"
#include "server_control.h"
#include "state_directory_win.h"
#include "store.h"
#include "wine_path.h"

#include <windows.h>

#include "helper_start_win.h"

namespace {

namespace server = orvo::testing::server;
using orvo::parent::Mode;
using orvo::testing::Bytes;
using orvo::testing::CaseFolder;

// A guard against a helper that never ends; no case measures time.
// Measured by the clock, not by counting polls: a poll's real length varies with the machine.
constexpr ULONGLONG kRunGuardMs = 120000;
constexpr DWORD kPollMs = 2;

std::uint64_t wallClock() {
  return static_cast<std::uint64_t>(_time64(nullptr));
}

Bytes readBinary(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + file.string());
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The release a case offers: a catalog signed with the build's key for `artifact`, served with
// the artifact itself at the URL the catalog names.
struct Release {
  // `expiresAfter`: seconds from now to the catalog's expiry (0: the fixture's day).
  explicit Release(const Bytes& artifact, std::uint64_t expiresAfter = 0)
      : fixture(orvo::testing::buildCatalogFixture(wallClock())), size(artifact.size()) {
    if (expiresAfter != 0) {
      fixture.payload.expires_at = fixture.now + expiresAfter;
    }
    fixture.payload.size = artifact.size();
    fixture.payload.sha256 = orvo::trust::digest(artifact);
    fixture.payload.ed_signature = fixture.sign_base64(artifact);
    fixture.set_url();
    server::reset();
    orvo::testing::resetHelperStateDirectory();
    orvo::testing::serveCatalog(orvo::testing::text(fixture.catalog()));
    server::route(
        artifactPath(), "body",
        {{"base64", orvo::trust::base64_encode(artifact)}, {"type", "application/octet-stream"}});
  }

  // The artifact URL's path on the server.
  std::string artifactPath() const {
    const std::string& url = fixture.payload.url;
    return url.substr(fixture.policy.artifact_prefix.size() - 1);
  }

  std::size_t artifactRequests() const {
    std::size_t count = 0;
    for (const auto& request : server::requests()) {
      if (request.at("path").get<std::string>() == artifactPath()) {
        ++count;
      }
    }
    return count;
  }

  orvo::testing::CatalogFixture fixture;
  std::uint64_t size;
};

const Bytes& installerProgram() {
  static const Bytes bytes = readBinary(orvo::testing::windowsPath(ORVO_STANDIN_INSTALLER));
  return bytes;
}

// What the parent saw of one helper run.
struct SessionRun {
  std::vector<orvo::Event> events;
  std::int32_t exited = 0;
  std::int32_t handoff = 0;
  unsigned long exitCode = 0;
  std::vector<orvo::Progress> progress;  // the progress area at every successful read
  std::vector<std::int32_t> counts;      // `count` at the same reads
};

// Called at every successful read while the helper runs; true makes the parent leave (close the
// block) at once.
using Watcher = std::function<bool(const orvo::parent::Snapshot&)>;

SessionRun runSession(const CaseFolder& folder, Mode mode, const Watcher& watcher = {}) {
  SessionRun run;
  orvo::parent::Block block(orvo::deployment::kHandshakeToken);
  const auto helper = orvo::testing::startHelper(block, folder.helper(), mode);
  bool left = false;
  std::optional<unsigned long> code;
  for (const ULONGLONG guardEnd = GetTickCount64() + kRunGuardMs;
       !code && GetTickCount64() < guardEnd;) {
    if (const auto snapshot = block.read()) {
      run.progress.push_back(snapshot->progress);
      run.counts.push_back(snapshot->count);
      if (!left && watcher && watcher(*snapshot)) {
        block.close();
        left = true;
      }
    }
    code = helper->wait(0);
    if (!code) {
      Sleep(kPollMs);
    }
  }
  if (!code) {
    TerminateProcess(helper->process(), 99);
    throw std::runtime_error("the helper did not end");
  }
  run.exitCode = *code;
  const auto snapshot = block.read();
  if (!snapshot) {
    throw std::runtime_error("the block's lock stayed taken after the helper ended");
  }
  for (const orvo::Event& event : snapshot->stored()) {
    run.events.push_back(event);
  }
  run.exited = block.exited() ? 1 : 0;
  run.handoff = block.handoff();
  return run;
}

// One expected event: state, detail, and whether it carries the offer's version and build.
struct Expected {
  const char* state;
  const char* detail;
  bool offer;
};
const Expected kAvailable{"available", "verified", true};
const Expected kDownloading{"downloading", "verified", true};
const Expected kVerifying{"downloading", "verifying", true};
const Expected kReady{"ready", "verified", true};
const Expected kInstalling{"installing", "verified", true};
const Expected kUpToDate{"up_to_date", "verified", false};
const Expected kCheckFailed{"error", "check_failed", false};
const Expected kFrameworkError{"error", "framework_error", false};
const Expected kInstallerFailed{"error", "installer_failed", false};
const Expected kHandoffRevoked{"error", "handoff_revoked", false};

// The clock-step helper reads the clock once per verification: the check's own verification is
// reading 0, and every `authorized` call takes the next one. With the stand-in's default sequence
// in install mode the readings are: 1 the check's own test, 2 the session driver's test before
// the framework starts, 3 the stand-in's test before it acts, 4 "update found", 5 `downloaded`,
// 6 and 7 `runInstaller` before the claim, 8 after the claim. Reading k lies k steps after the
// real time; an offer expiring half a step after reading k is valid there and expired at k + 1.
constexpr std::uint64_t kClockStep = ORVO_SESSION_CLOCK_STEP_S;
constexpr std::uint64_t expiringAfterReading(std::uint64_t k) {
  return k * kClockStep + kClockStep / 2;
}

const std::vector<Expected> kInstalled = {kAvailable, kDownloading, kVerifying, kReady,
                                          kInstalling};

void expectEvents(const SessionRun& run, const Release& release,
                  const std::vector<Expected>& expected) {
  ASSERT_EQ(run.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const orvo::Event& event = run.events[i];
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_TRUE(orvo::eventValid(event));
    EXPECT_STREQ(event.state, expected[i].state);
    EXPECT_STREQ(event.detail, expected[i].detail);
    EXPECT_STREQ(event.version, expected[i].offer ? release.fixture.payload.version.c_str() : "");
    EXPECT_STREQ(event.build, expected[i].offer ? release.fixture.payload.build.c_str() : "");
  }
}

// The helper always ends the same way once past the handshake.
void expectOrderlyEnd(const SessionRun& run) {
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.exited, 1);
}

// The lines the installer stand-in recorded, one per start, beside the handed-over file. The
// installer runs on after the helper has ended, so when a start is expected (`handoff` 2) this
// waits for its line; the bound only guards against an installer that never writes.
std::vector<std::string> installerStarts(const CaseFolder& folder, bool expectStart) {
  const auto handed = folder.handedPath();
  if (!handed) {
    return {};
  }
  const std::filesystem::path log = std::filesystem::path(*handed).parent_path() / L"installer.log";
  std::vector<std::string> lines = orvo::testing::readLines(log);
  for (const ULONGLONG guardEnd = GetTickCount64() + kRunGuardMs;
       expectStart && lines.empty() && GetTickCount64() < guardEnd;) {
    Sleep(kPollMs);
    lines = orvo::testing::readLines(log);
  }
  return lines;
}

bool hasEvent(const orvo::parent::Snapshot& snapshot, const Expected& wanted) {
  for (const orvo::Event& event : snapshot.stored()) {
    if (std::string_view(event.state) == wanted.state &&
        std::string_view(event.detail) == wanted.detail) {
      return true;
    }
  }
  return false;
}

// --- Table of cases ----------------------------------------------------------------------------

enum class Helper { standins, deadline, noBridge, clockStep };
enum class Artifact { installer, notAProgram };

struct Case {
  const char* name;
  Mode mode;
  std::vector<std::string> config;  // the stand-in's controls
  std::function<void(const CaseFolder&)> prepare;
  std::vector<Expected> events;
  std::int32_t handoff;
  std::size_t installerStarts;
  std::vector<std::string> logged;     // lines the framework stand-in must have recorded
  std::vector<std::string> notLogged;  // lines it must not have recorded
  bool frameworkLoaded = true;         // false: WinSparkle.dll was never loaded
  Helper helper = Helper::standins;
  Artifact artifact = Artifact::installer;
  std::uint64_t expiresAfter = 0;  // see Release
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
      {"install_mode_installs_once",
       Mode::install,
       {},
       {},
       kInstalled,
       2,
       1,
       {"status 1", "downloaded 1", "run_installer 1", "stop"},
       {}},
      {"framework_child_inherits_neither_handle_install",
       Mode::install,
       {handleProbeControl()},
       {},
       kInstalled,
       2,
       1,
       {kHandlesNotInherited, "run_installer 1"},
       {}},
      {"framework_child_inherits_neither_handle_check",
       Mode::framework,
       {handleProbeControl()},
       {},
       {kAvailable},
       0,
       0,
       {kHandlesNotInherited, "status 0", "stop"},
       {}},
      {"check_mode_ends_after_available",
       Mode::framework,
       {},
       {},
       {kAvailable},
       0,
       0,
       {"set_headless 1 1", "status 0", "stop"},
       {"status 1"}},
      {"webview_differs_by_one_byte",
       Mode::install,
       {},
       [](const CaseFolder& f) { appendTo("WebView2Loader.dll", f); },
       {kCheckFailed},
       0,
       0,
       {},
       {},
       false},
      {"webview_missing",
       Mode::install,
       {},
       [](const CaseFolder& f) { f.remove("WebView2Loader.dll"); },
       {kCheckFailed},
       0,
       0,
       {},
       {},
       false},
      {"framework_differs_by_one_byte",
       Mode::install,
       {},
       [](const CaseFolder& f) { appendTo("WinSparkle.dll", f); },
       {kCheckFailed},
       0,
       0,
       {},
       {},
       false},
      {"framework_missing",
       Mode::install,
       {},
       [](const CaseFolder& f) { f.remove("WinSparkle.dll"); },
       {kCheckFailed},
       0,
       0,
       {},
       {},
       false},
      {"bridge_version_2",
       Mode::install,
       {"bridge_version=2"},
       {},
       {kCheckFailed},
       0,
       0,
       {"bridge_version 2"},
       {"set_verified_feed 1", "stop"}},
      {"bridge_version_4",
       Mode::install,
       {"bridge_version=4"},
       {},
       {kCheckFailed},
       0,
       0,
       {"bridge_version 4"},
       {"set_verified_feed 1", "stop"}},
      {"bridge_version_export_missing",
       Mode::install,
       {},
       {},
       {kCheckFailed},
       0,
       0,
       {"loaded"},
       {"set_verified_feed 1", "stop"},
       true,
       Helper::noBridge},
      {"feed_refused",
       Mode::install,
       {"feed_result=0"},
       {},
       {kCheckFailed},
       0,
       0,
       {"set_verified_feed 0"},
       {"set_eddsa_public_key 1", "init"}},
      {"key_refused",
       Mode::install,
       {"key_result=0"},
       {},
       {kCheckFailed},
       0,
       0,
       {"set_eddsa_public_key 0"},
       {"set_automatic_check_for_updates 0", "init"}},
      {"headless_refused",
       Mode::install,
       {"headless_result=0"},
       {},
       {kCheckFailed},
       0,
       0,
       {"set_headless 2 0"},
       {"init"}},
      {"status_no_update",
       Mode::install,
       {"outcome=status:2"},
       {},
       {kUpToDate},
       0,
       0,
       {"status 2", "stop"},
       {}},
      {"status_3_is_a_failure",
       Mode::install,
       {"outcome=status:3"},
       {},
       {kFrameworkError},
       0,
       0,
       {"status 3", "stop"},
       {}},
      {"status_negative_is_a_failure",
       Mode::install,
       {"outcome=status:-1"},
       {},
       {kFrameworkError},
       0,
       0,
       {"status -1", "stop"},
       {}},
      {"error_callback",
       Mode::install,
       {"outcome=error"},
       {},
       {kFrameworkError},
       0,
       0,
       {"stop"},
       {}},
      {"two_error_callbacks_store_two_events",
       Mode::install,
       {"outcome=error2"},
       {},
       {kFrameworkError, kFrameworkError},
       0,
       0,
       {"stop"},
       {}},
      {"dismissal_ends_without_event",
       Mode::install,
       {"outcome=dismiss"},
       {},
       {},
       0,
       0,
       {"dismissed", "stop"},
       {}},
      {"update_found_callback",
       Mode::install,
       {"outcome=found"},
       {},
       {kAvailable},
       0,
       0,
       {"found", "stop"},
       {}},
      {"update_found_callback_after_expiry",
       Mode::install,
       {"outcome=found"},
       {},
       {},
       0,
       0,
       {"found", "stop"},
       {},
       true,
       Helper::clockStep,
       Artifact::installer,
       expiringAfterReading(3)},
      {"shutdown_asked_and_requested_without_event",
       Mode::install,
       {"outcome=shutdown"},
       {},
       {},
       0,
       0,
       {"can_shutdown 1", "stop"},
       {}},
      {"shutdown_refused_after_expiry",
       Mode::install,
       {"outcome=shutdown"},
       {},
       {},
       0,
       0,
       {"can_shutdown 0", "stop"},
       {},
       true,
       Helper::clockStep,
       Artifact::installer,
       expiringAfterReading(3)},
      {"no_update_callback",
       Mode::install,
       {"outcome=current"},
       {},
       {kUpToDate},
       0,
       0,
       {"not_found", "stop"},
       {}},
      {"installer_one_byte_longer",
       Mode::install,
       {"tamper=append"},
       {},
       {kAvailable, kDownloading, kVerifying, kFrameworkError},
       0,
       0,
       {"downloaded 0"},
       {"run_installer 1", "run_installer -1"}},
      {"installer_one_byte_shorter",
       Mode::install,
       {"tamper=truncate"},
       {},
       {kAvailable, kDownloading, kVerifying, kFrameworkError},
       0,
       0,
       {"downloaded 0"},
       {"run_installer 1", "run_installer -1"}},
      {"installer_other_digest",
       Mode::install,
       {"tamper=flip"},
       {},
       {kAvailable, kDownloading, kVerifying, kFrameworkError},
       0,
       0,
       {"downloaded 0"},
       {"run_installer 1", "run_installer -1"}},
      {"installer_name_in_other_case",
       Mode::install,
       {"file_name=Installer.exe"},
       {},
       {kAvailable, kDownloading, kFrameworkError},
       0,
       0,
       {"downloaded 0"},
       {}},
      {"installer_other_name",
       Mode::install,
       {"file_name=setup.exe"},
       {},
       {kAvailable, kDownloading, kFrameworkError},
       0,
       0,
       {"downloaded 0"},
       {}},
      {"installer_path_with_slash_separator",
       Mode::install,
       {"slash_path=1"},
       {},
       {kAvailable, kDownloading, kFrameworkError},
       0,
       0,
       {"downloaded 0"},
       {}},
      {"installer_through_directory_symlink",
       Mode::install,
       {std::string("folder=") + ORVO_SESSION_LINKED_FOLDER},
       {},
       {kAvailable, kDownloading, kVerifying, kFrameworkError},
       0,
       0,
       {"downloaded 0"},
       {}},
      {"second_run_installer_refused",
       Mode::install,
       {"run_twice=1"},
       {},
       kInstalled,
       2,
       1,
       {"run_installer 1", "run_installer -1"},
       {}},
      {"installer_that_is_no_program",
       Mode::install,
       {},
       {},
       {kAvailable, kDownloading, kVerifying, kReady, kInstallerFailed},
       3,
       0,
       {"run_installer -1", "stop"},
       {"run_installer 1"},
       true,
       Helper::standins,
       Artifact::notAProgram},
      {"silent_framework_ends_at_deadline",
       Mode::install,
       {"outcome=silent"},
       {},
       {},
       0,
       0,
       {"silent", "stop"},
       {},
       true,
       Helper::deadline},
      {"progress_going_backwards",
       Mode::install,
       {"progress=backwards", "progress_chunk=4096"},
       {},
       kInstalled,
       2,
       1,
       {"run_installer 1"},
       {}},
      {"progress_total_changing",
       Mode::install,
       {"progress=total", "progress_chunk=4096"},
       {},
       kInstalled,
       2,
       1,
       {"run_installer 1"},
       {}},
      {"offer_expires_before_the_framework_starts",
       Mode::install,
       {},
       {},
       {kCheckFailed},
       0,
       0,
       {"set_automatic_check_for_updates 0"},
       {"set_headless 2 1", "init"},
       true,
       Helper::clockStep,
       Artifact::installer,
       expiringAfterReading(1)},
      {"update_found_after_expiry_in_check_mode",
       Mode::framework,
       {},
       {},
       {},
       0,
       0,
       {"status 0", "stop"},
       {"status 1"},
       true,
       Helper::clockStep,
       Artifact::installer,
       expiringAfterReading(3)},
      // Install mode goes on after an unreported find: "downloading" needs no authorization, and
      // the expired offer makes `downloaded` refuse without an event.
      {"update_found_after_expiry_in_install_mode",
       Mode::install,
       {},
       {},
       {kDownloading, kFrameworkError},
       0,
       0,
       {"status 0", "status 1", "downloaded 0"},
       {},
       true,
       Helper::clockStep,
       Artifact::installer,
       expiringAfterReading(3)},
      {"offer_expires_between_claim_and_start",
       Mode::install,
       {},
       {},
       {kAvailable, kDownloading, kVerifying, kReady, kHandoffRevoked},
       3,
       0,
       {"run_installer -1", "stop"},
       {"run_installer 1"},
       true,
       Helper::clockStep,
       Artifact::installer,
       expiringAfterReading(7)},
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
void expectProgressForward(const SessionRun& run, const Release& release) {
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
    EXPECT_LE(p.lastReceived, release.size);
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
  const Release release(c.artifact == Artifact::installer ? installerProgram() : notAProgram,
                        c.expiresAfter);

  const SessionRun run = runSession(folder, c.mode);

  expectOrderlyEnd(run);
  expectEvents(run, release, c.events);
  EXPECT_EQ(run.handoff, c.handoff);
  EXPECT_EQ(folder.logged("loaded"), c.frameworkLoaded);
  for (const std::string& line : c.logged) {
    EXPECT_TRUE(folder.logged(line)) << line;
  }
  for (const std::string& line : c.notLogged) {
    EXPECT_FALSE(folder.logged(line)) << line;
  }
  const auto starts = installerStarts(folder, run.handoff == 2);
  ASSERT_EQ(starts.size(), c.installerStarts);
  if (!starts.empty()) {
    const auto handed = folder.handedPath();
    ASSERT_TRUE(handed.has_value());
    std::string expected = "\"";
    expected += orvo::testing::narrow(*handed);
    expected += "\" /S";
    EXPECT_EQ(starts.front(), expected);
  }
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
Watcher onceReady(const CaseFolder& folder, bool& acted, std::function<void()> act) {
  return [&folder, &acted, act = std::move(act)](const orvo::parent::Snapshot& snapshot) {
    if (!acted && hasEvent(snapshot, kReady)) {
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
  const Release release(installerProgram());

  std::optional<orvo::Progress> midway;
  const SessionRun run = runSession(folder, Mode::install, [&](const orvo::parent::Snapshot& s) {
    if (!midway && s.progress.valid != 0) {
      midway = s.progress;
      std::ofstream(folder.file("read")) << "read\n";
    }
    return false;
  });

  expectOrderlyEnd(run);
  expectEvents(run, release, kInstalled);
  expectProgressForward(run, release);
  // Read during the download: the first report, accepted, of the announced total.
  ASSERT_TRUE(midway.has_value());
  EXPECT_TRUE(folder.logged("download paused"));
  EXPECT_GT(midway->received, 0u);
  EXPECT_LT(midway->received, release.size);
  EXPECT_EQ(midway->total, release.size);
  EXPECT_EQ(midway->active, 1);
  // The last accepted report is the whole artifact.
  ASSERT_FALSE(run.progress.empty());
  EXPECT_EQ(run.progress.back().lastReceived, release.size);
  EXPECT_EQ(run.progress.back().lastTotal, release.size);
}

TEST(SessionWhileRunning, HeldInstallerCannotBeReplacedRenamedOrDeleted) {
  const CaseFolder folder("held_installer", ORVO_SESSION_HELPER, ORVO_STANDIN_WINSPARKLE,
                          ORVO_STANDIN_WEBVIEW2LOADER);
  folder.configure({"pause_for=go"});
  const Release release(installerProgram());

  struct Attempt {
    const char* what;
    bool succeeded;
  };
  std::vector<Attempt> attempts;
  bool done = false;
  const SessionRun run = runSession(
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
  expectEvents(run, release, kInstalled);
  EXPECT_EQ(run.handoff, 2);
  EXPECT_EQ(installerStarts(folder, true).size(), 1u);
}

// The file at the installer's path changed from the Linux side (outside Wine's sharing rules, which
// keep every Windows process out) between `downloaded` and `runInstaller`: the held file is no
// longer what the path names, so nothing is started. `$D` is the download folder, the command runs
// in the case folder, where "replacement.exe" is a program that differs from the release's
// installer and records its starts like it.
struct PathChange {
  const char* name;
  const char* command;
  std::vector<Expected> events;
  std::int32_t handoff;
  std::size_t installerStarts;
};

const std::vector<PathChange>& pathChanges() {
  static const std::vector<PathChange> table = {
      {"unchanged", "true", kInstalled, 2, 1},
      {"replaced_by_another_program",
       "mv -f replacement.exe $D/installer.exe",
       {kAvailable, kDownloading, kVerifying, kReady, kInstallerFailed},
       3,
       0},
      {"replaced_by_a_link",
       "ln -sf ../replacement.exe $D/installer.exe.new && mv -f $D/installer.exe.new "
       "$D/installer.exe",
       {kAvailable, kDownloading, kVerifying, kReady, kInstallerFailed},
       3,
       0},
      {"folder_replaced",
       "mv $D $D.old && mkdir $D && mv replacement.exe $D/installer.exe",
       {kAvailable, kDownloading, kVerifying, kReady, kInstallerFailed},
       3,
       0},
      {"removed",
       "rm $D/installer.exe",
       {kAvailable, kDownloading, kVerifying, kReady, kInstallerFailed},
       3,
       0},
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
    const Release release(installerProgram());
    Bytes replacement = installerProgram();
    replacement.insert(replacement.end(), 16, 0);  // another file, still the same program
    {
      std::ofstream out(folder.file("replacement.exe"), std::ios::binary);
      out.write(reinterpret_cast<const char*>(replacement.data()),
                static_cast<std::streamsize>(replacement.size()));
      ASSERT_TRUE(out.good());
    }

    bool changed = false;
    const SessionRun run =
        runSession(folder, Mode::install, onceReady(folder, changed, [&] {
                     const std::filesystem::path handed(*folder.handedPath());
                     folder.runOnLinux(
                         "D=" + orvo::testing::narrow(handed.parent_path().filename().wstring()) +
                         "; " + change.command);
                   }));

    ASSERT_TRUE(changed);
    expectOrderlyEnd(run);
    expectEvents(run, release, change.events);
    EXPECT_EQ(run.handoff, change.handoff);
    EXPECT_TRUE(folder.logged(change.handoff == 2 ? "run_installer 1" : "run_installer -1"));
    // Starts recorded beside the handed-over path, or beside the replacement where it was made.
    EXPECT_EQ(installerStarts(folder, change.handoff == 2).size(), change.installerStarts);
    EXPECT_TRUE(orvo::testing::readLines(folder.file("installer.log")).empty());
  }
}

TEST(SessionWhileRunning, AuthorizationLostBeforeHandOffStartsNothingAndReportsNothing) {
  const CaseFolder folder("authorization_lost", ORVO_SESSION_HELPER, ORVO_STANDIN_WINSPARKLE,
                          ORVO_STANDIN_WEBVIEW2LOADER);
  folder.configure({"pause_for=go"});
  const Release release(installerProgram());

  // Between `downloaded` and `runInstaller` the test holds the state directory's lock, so every
  // revalidation of the offer fails (the store refuses a second holder without waiting).
  std::optional<orvo::trust::TrustStore> held;
  const SessionRun run =
      runSession(folder, Mode::install, [&](const orvo::parent::Snapshot& snapshot) {
        if (!held && hasEvent(snapshot, kReady)) {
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
  expectEvents(run, release, {kAvailable, kDownloading, kVerifying, kReady});
  EXPECT_EQ(run.handoff, 0);
  EXPECT_TRUE(folder.logged("run_installer -1"));
  EXPECT_TRUE(folder.logged("stop"));
  EXPECT_TRUE(installerStarts(folder, false).empty());
}

TEST(SessionWhileRunning, OfferExpiringBeforeHandOffStartsNothingAndReportsNothing) {
  const CaseFolder folder("offer_expires_before_hand_off", ORVO_SESSION_HELPER_CLOCK_STEP,
                          ORVO_STANDIN_WINSPARKLE, ORVO_STANDIN_WEBVIEW2LOADER);
  folder.configure({});
  const Release release(installerProgram(), expiringAfterReading(5));

  // The session would run on until its deadline: the parent leaves once the refusal is recorded.
  const SessionRun run = runSession(folder, Mode::install, [&](const orvo::parent::Snapshot&) {
    return folder.logged("run_installer -1");
  });

  expectOrderlyEnd(run);
  expectEvents(run, release, {kAvailable, kDownloading, kVerifying, kReady});
  EXPECT_EQ(run.handoff, 0);
  EXPECT_TRUE(folder.logged("downloaded 1"));
  EXPECT_TRUE(folder.logged("run_installer -1"));
  EXPECT_TRUE(installerStarts(folder, false).empty());
}

TEST(SessionLibraries, HelperDirectoryReachedThroughALinkIsRefused) {
  // The case folder lies in the real folder; the helper is started through the linked one, so
  // the libraries' paths pass through a reparse point.
  const std::filesystem::path linked = ORVO_SESSION_LINKED_FOLDER;
  const CaseFolder folder(linked.parent_path() / L"real", linked, "helper_through_link",
                          ORVO_SESSION_HELPER, ORVO_STANDIN_WINSPARKLE,
                          ORVO_STANDIN_WEBVIEW2LOADER);
  folder.configure({});
  const Release release(installerProgram());

  const SessionRun run = runSession(folder, Mode::install);

  expectOrderlyEnd(run);
  expectEvents(run, release, {kCheckFailed});
  EXPECT_FALSE(folder.logged("loaded"));
}

TEST(SessionWhileRunning, ParentLeavingEndsTheWaitWithoutFurtherEvent) {
  const CaseFolder folder("parent_leaves", ORVO_SESSION_HELPER, ORVO_STANDIN_WINSPARKLE,
                          ORVO_STANDIN_WEBVIEW2LOADER);
  folder.configure({"outcome=silent"});
  const Release release(installerProgram());

  std::int32_t countAtLeaving = -1;
  const SessionRun run =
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
  EXPECT_EQ(run.handoff, 0);
  // The framework was stopped before the helper ended.
  const auto log = folder.standinLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "stop");
}

}  // namespace
