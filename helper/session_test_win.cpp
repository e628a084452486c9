// The session driver against a fake framework (the exports a session uses, recording what the
// helper hands over and playing the framework's side of a session), a fake trust library and a
// block in memory; and the wait for the session's end. This program links a session-deadline seam
// of ORVO_UNIT_SESSION_DEADLINE_MS.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "helper/framework_key.h"
#include "helper/installer_win.h"
#include "helper/orvo_files.h"
#include "helper/seams.h"
#include "helper/session_win.h"
#include "helper/test_fakes_win.h"
#include "orvo_deployment.h"

namespace orvo::helper {
namespace {

namespace fw = orvo::framework;
using testing::BoundContext;
using testing::fakeOffer;
using testing::ScratchFolder;
using testing::SeenEvent;
using namespace testing::events;

// What the helper handed to the fake framework, and the framework's side of the session.
struct Recorded {
  std::string appcast;
  unsigned long long appcastLength = 0;
  unsigned long long artifactSize = 0;
  fw::AuthorizedCallback authorized = nullptr;
  fw::DownloadedCallback downloaded = nullptr;
  std::string key;
  std::wstring company;
  std::wstring app;
  std::wstring appVersion;
  fw::EventCallback dismissed = nullptr;
  fw::RunInstallerCallback userRunInstaller = nullptr;
  int headlessMode = 0;
  fw::HeadlessStatusCallback status = nullptr;
  fw::RunInstallerCallback headlessRun = nullptr;
  fw::DownloadProgressCallback progress = nullptr;
  int feedAnswer = 1;
  int keyAnswer = 1;
  int headlessAnswer = 1;
  int inits = 0;
  int stops = 0;
  // Played by win_sparkle_check_update_without_ui.
  std::function<void(Recorded&)> play = [](Recorded&) {};
};
Recorded recorded;

FrameworkApi fakeFramework() {
  FrameworkApi api;
  api.setVerifiedFeed = [](const char* appcast, unsigned long long length, unsigned long long size,
                           fw::AuthorizedCallback authorized, fw::DownloadedCallback downloaded) {
    recorded.appcast.assign(appcast, length);
    recorded.appcastLength = length;
    recorded.artifactSize = size;
    recorded.authorized = authorized;
    recorded.downloaded = downloaded;
    return recorded.feedAnswer;
  };
  api.setEddsaPublicKey = [](const char* key) {
    recorded.key = key;
    return recorded.keyAnswer;
  };
  api.setAppDetails = [](const wchar_t* company, const wchar_t* app, const wchar_t* version) {
    recorded.company = company;
    recorded.app = app;
    recorded.appVersion = version;
  };
  api.setAppBuildVersion = [](const wchar_t*) {};
  api.setRegistryPath = [](const char*) {};
  api.setAutomaticCheck = [](int) {};
  api.setErrorCallback = [](fw::EventCallback) {};
  api.setDidFindUpdateCallback = [](fw::EventCallback) {};
  api.setDidNotFindUpdateCallback = [](fw::EventCallback) {};
  api.setUpdateDismissedCallback = [](fw::EventCallback dismissed) {
    recorded.dismissed = dismissed;
  };
  api.setCanShutdownCallback = [](fw::CanShutdownCallback) {};
  api.setShutdownRequestCallback = [](fw::EventCallback) {};
  api.setUserRunInstallerCallback = [](fw::RunInstallerCallback run) {
    recorded.userRunInstaller = run;
  };
  api.setHeadless = [](int mode, fw::HeadlessStatusCallback status, fw::RunInstallerCallback run,
                       fw::DownloadProgressCallback progress) {
    recorded.headlessMode = mode;
    recorded.status = status;
    recorded.headlessRun = run;
    recorded.progress = progress;
    return recorded.headlessAnswer;
  };
  api.init = [] { ++recorded.inits; };
  api.checkUpdateWithoutUi = [] { recorded.play(recorded); };
  api.stop = [] { ++recorded.stops; };
  return api;
}

// The reason word `runSession` threw, or "" when it returned.
std::string runFake(Context& context, orvo::Mode mode) {
  try {
    runSession(context, fakeFramework(), mode);
    return "";
  } catch (const std::runtime_error& error) {
    return error.what();
  }
}

const std::string kAppcast =
    "<rss><channel><item><enclosure url=\"https://localhost/r/installer.exe\"/></item>"
    "</channel></rss>";
// Release notes the framework cannot render: markup cut off inside a tag, a script and bytes
// that are no UTF-8.
const std::string kUnrenderableAppcast =
    "<rss><channel><item><description><![CDATA[<html><body><p <script>while(1){}</script>"
    "\xff\xfe<b>]]></description><enclosure url=\"https://localhost/r/installer.exe\"/></item>"
    "</channel></rss>";

// The stand-in installer in a case folder, the offer made for its bytes and the given appcast.
struct InstallerCase {
  explicit InstallerCase(const std::string& appcast) {
    std::ifstream in(std::filesystem::path(ORVO_STANDIN_INSTALLER), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    path = folder.write(L"installer.exe", bytes);
    fakeOffer().fields[ORVO_UPDATE_TRUST_FIELD_SHA256] = testing::sha256Hex(bytes);
    fakeOffer().fields[ORVO_UPDATE_TRUST_FIELD_APPCAST] = appcast;
    fakeOffer().size = bytes.size();
  }
  std::size_t starts() const {
    std::size_t lines = 0;
    for (int i = 0; i < 50 && lines == 0; ++i) {
      std::ifstream log(std::filesystem::path(folder.path() + L"\\installer.log"));
      lines = static_cast<std::size_t>(
          std::count(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>(), '\n'));
      if (lines == 0) {
        Sleep(100);
      }
    }
    return lines;
  }
  ScratchFolder folder;
  std::wstring path;
};

struct SessionRow {
  const char* name;
  const std::string* appcast;
  orvo::Mode mode;
  // The framework's side, played once the session runs; gets the installer's path.
  std::function<void(Recorded&, const std::wstring&)> play;
  std::vector<SeenEvent> events;
  std::int32_t handoff;
  std::size_t starts;
};

// Whole sessions as the framework drives them: the helper's answers through the callbacks it
// registered decide the events, the hand-off and the installer's starts.
TEST(Session, FrameworkDrivesTheSessionThroughTheRegisteredCallbacks) {
  const std::vector<SessionRow> rows = {
      {"installer started through the user-run-installer callback",
       &kAppcast,
       orvo::Mode::install,
       [](Recorded& r, const std::wstring& path) {
         r.status(fw::kStatusUpdateFound);
         r.status(fw::kStatusDownloadBegins);
         ASSERT_EQ(r.downloaded(path.c_str()), kDownloadVerified);
         EXPECT_EQ(r.userRunInstaller(path.c_str()), kInstallerStarted);
       },
       {kAvailable, kDownloading, kVerifying, kReady, kInstalling},
       orvo::kHandoffStarted,
       1},
      {"installer started through the headless run callback",
       &kAppcast,
       orvo::Mode::install,
       [](Recorded& r, const std::wstring& path) {
         r.status(fw::kStatusDownloadBegins);
         ASSERT_EQ(r.downloaded(path.c_str()), kDownloadVerified);
         EXPECT_EQ(r.headlessRun(path.c_str()), kInstallerStarted);
       },
       {kDownloading, kVerifying, kReady, kInstalling},
       orvo::kHandoffStarted,
       1},
      {"notes that cannot be rendered, mode 2: handed over as verified, the install goes on",
       &kUnrenderableAppcast,
       orvo::Mode::install,
       [](Recorded& r, const std::wstring& path) {
         EXPECT_EQ(r.appcast, kUnrenderableAppcast);
         r.status(fw::kStatusDownloadBegins);
         ASSERT_EQ(r.downloaded(path.c_str()), kDownloadVerified);
         EXPECT_EQ(r.userRunInstaller(path.c_str()), kInstallerStarted);
       },
       {kDownloading, kVerifying, kReady, kInstalling},
       orvo::kHandoffStarted,
       1},
      {"progress in mode 1 is not published",
       &kAppcast,
       orvo::Mode::framework,
       [](Recorded& r, const std::wstring&) {
         r.status(fw::kStatusDownloadBegins);
         r.progress(10, 100, orvo::kProgressKindDownload);
         r.status(fw::kStatusUpdateFound);
       },
       {kDownloading, kAvailable},
       orvo::kHandoffNone,
       0},
      {"progress after dismissed is not published",
       &kAppcast,
       orvo::Mode::install,
       [](Recorded& r, const std::wstring&) {
         r.status(fw::kStatusDownloadBegins);
         r.dismissed();
         r.progress(10, 100, orvo::kProgressKindDownload);
       },
       {kDownloading},
       orvo::kHandoffNone,
       0},
  };
  for (const SessionRow& row : rows) {
    SCOPED_TRACE(row.name);
    BoundContext scene;
    InstallerCase installer(*row.appcast);
    recorded = Recorded{};
    const std::wstring path = installer.path;
    const auto play = row.play;
    // The fake never reports an end of its own: the session ends by the hand-off or a callback.
    recorded.play = [&play, path](Recorded& r) { play(r, path); };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runFake(scene.context(), row.mode), "");
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(recorded.headlessMode,
              row.mode == orvo::Mode::install ? fw::kHeadlessInstall : fw::kHeadlessCheck);
    EXPECT_EQ(recorded.appcast, *row.appcast);
    EXPECT_EQ(recorded.appcastLength, row.appcast->size());
    EXPECT_EQ(recorded.artifactSize, fakeOffer().size);
    EXPECT_EQ(recorded.key, frameworkPublicKey(orvo::deployment::kPublicKeyHex));
    EXPECT_EQ(recorded.app, orvo::kApplicationName);
    EXPECT_EQ(recorded.inits, 1);
    EXPECT_EQ(recorded.stops, 1);
    EXPECT_EQ(scene.events(), row.events);
    EXPECT_EQ(orvo::readHandoff(&scene.block()), row.handoff);
    EXPECT_EQ(installer.starts(), row.starts);
    // Nothing was ever accepted (later events clear `reported`, never `seen`).
    EXPECT_EQ(scene.block().progress.seen, 0);
    if (row.handoff == orvo::kHandoffStarted) {
      EXPECT_LT(elapsed, std::chrono::milliseconds(ORVO_UNIT_SESSION_DEADLINE_MS));
    }
  }
}

struct RefusalRow {
  const char* name;
  std::function<void()> arrange;
  const char* word;
  int inits;
};

// A session the helper cannot set up safely never starts the framework.
TEST(Session, RefusedSetUpNeverStartsTheFramework) {
  const std::vector<RefusalRow> rows = {
      {"feed refused", [] { recorded.feedAnswer = 0; }, "feed", 0},
      {"key refused", [] { recorded.keyAnswer = 0; }, "key", 0},
      {"headless mode refused", [] { recorded.headlessAnswer = 0; }, "headless", 0},
      {"offer no longer valid", [] { fakeOffer().revalidateDefault = ORVO_UPDATE_TRUST_EXPIRED; },
       "permission", 0},
      // The trust library copies no appcast when the release notes make it impossible to render
      // (the offer's copy answers 0): in mode "2" the session then never starts.
      {"notes that make the appcast impossible to render, mode 2",
       [] { fakeOffer().fields.erase(ORVO_UPDATE_TRUST_FIELD_APPCAST); }, "field", 0},
  };
  for (const RefusalRow& row : rows) {
    SCOPED_TRACE(row.name);
    BoundContext scene;
    recorded = Recorded{};
    fakeOffer().fields[ORVO_UPDATE_TRUST_FIELD_APPCAST] = kAppcast;
    row.arrange();
    EXPECT_EQ(runFake(scene.context(), orvo::Mode::install), row.word);
    EXPECT_EQ(recorded.inits, row.inits);
    EXPECT_TRUE(scene.events().empty());
  }
}

struct WaitRow {
  const char* name;
  std::function<void(BoundContext&)> arrange;  // before the wait
  std::function<void(BoundContext&)> later;  // on another thread, 200 ms into the wait (or nothing)
  bool untilDeadline;
};

// The wait ends at the first stop condition, tested before the first sleep and at every poll.
TEST(Session, WaitEndsAtTheFirstStopCondition) {
  constexpr std::uint64_t kDeadlineMs = 1500;
  const auto none = [](BoundContext&) {};
  const std::vector<WaitRow> rows = {
      {"finished before the wait", [](BoundContext& s) { s.context().finished = true; }, nullptr,
       false},
      {"block closed", [](BoundContext& s) { s.closeBlock(); }, nullptr, false},
      {"parent gone", [](BoundContext& s) { s.block().parentId += 1; }, nullptr, false},
      {"installer started",
       [](BoundContext& s) {
         ASSERT_TRUE(orvo::claimHandoff(&s.block()));
         orvo::settleHandoff(&s.block(), orvo::kHandoffStarted);
       },
       nullptr, false},
      {"finished during the wait", none, [](BoundContext& s) { s.context().finished = true; },
       false},
      {"hand-off only claimed",
       [](BoundContext& s) { ASSERT_TRUE(orvo::claimHandoff(&s.block())); }, nullptr, true},
      {"hand-off failed",
       [](BoundContext& s) {
         ASSERT_TRUE(orvo::claimHandoff(&s.block()));
         orvo::settleHandoff(&s.block(), orvo::kHandoffFailed);
       },
       nullptr, true},
      {"nothing happens", none, nullptr, true},
  };
  for (const WaitRow& row : rows) {
    SCOPED_TRACE(row.name);
    BoundContext scene;
    row.arrange(scene);
    std::thread other;
    if (row.later) {
      other = std::thread([&] {
        Sleep(200);
        row.later(scene);
      });
    }
    const auto started = std::chrono::steady_clock::now();
    awaitSessionEnd(scene.context(), kDeadlineMs);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    if (other.joinable()) {
      other.join();
    }
    if (row.untilDeadline) {
      EXPECT_GE(elapsed, static_cast<long long>(kDeadlineMs));
    } else {
      EXPECT_LT(elapsed, static_cast<long long>(kDeadlineMs) - 500);
    }
  }
}

// A framework that never reports: the session ends at the deadline the program links.
TEST(Session, SilentFrameworkEndsAtTheLinkedDeadline) {
  BoundContext scene;
  recorded = Recorded{};
  fakeOffer().fields[ORVO_UPDATE_TRUST_FIELD_APPCAST] = kAppcast;
  EXPECT_EQ(seams::sessionDeadlineMs(), std::uint64_t{ORVO_UNIT_SESSION_DEADLINE_MS});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(runFake(scene.context(), orvo::Mode::install), "");
  EXPECT_GE(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(ORVO_UNIT_SESSION_DEADLINE_MS));
  EXPECT_EQ(recorded.stops, 1);
  EXPECT_TRUE(scene.events().empty());
}

}  // namespace
}  // namespace orvo::helper
