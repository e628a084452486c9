// The framework's callbacks against a fake trust library and a block in memory: each callback's
// answer, event and end of session for each input, and the rules for publishing progress.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/win_sparkle_bridge.h"
#include "helper/callbacks.h"
#include "helper/test_fakes_win.h"

namespace orvo::helper {
namespace {

using testing::BoundContext;
using testing::fakeOffer;
using testing::SeenEvent;
using namespace testing::events;

// One call and its full outcome. `authorizedOffer` picks the fake library's revalidation answer,
// `install` chooses between mode "2" (true) and mode "1" (false), and `events` is the exact list
// expected in order, so an empty list demands silence.
struct EventRow {
  const char* name;
  std::function<void()> call;
  bool authorizedOffer;
  bool install;
  std::vector<SeenEvent> events;
  bool finished;
};

TEST(Callbacks, EachReportGivesItsEventAndEndsTheSessionOrNot) {
  namespace fw = orvo::framework;
  const std::vector<EventRow> rows = {
      {"found, authorized", found, true, true, {kAvailable}, false},
      {"found, offer no longer valid", found, false, true, {}, false},
      {"current", current, true, true, {kUpToDate}, true},
      {"failed", failed, true, true, {kFrameworkError}, true},
      {"failed twice: two events",
       [] {
         // The second call still emits: `finish` ends the session but does not mute later reports,
         // so a callback arriving late adds its event to the list.
         failed();
         failed();
       },
       true,
       true,
       {kFrameworkError, kFrameworkError},
       true},
      {"dismissed", dismissed, true, true, {}, true},
      {"shutdownRequested", shutdownRequested, true, true, {}, false},
      {"status found, authorized, mode 1",
       [] { headlessStatus(fw::kStatusUpdateFound); },
       true,
       false,
       {kAvailable},
       true},
      {"status found, authorized, mode 2",
       [] { headlessStatus(fw::kStatusUpdateFound); },
       true,
       true,
       {kAvailable},
       false},
      {"status found, not authorized, mode 1",
       [] { headlessStatus(fw::kStatusUpdateFound); },
       false,
       false,
       {},
       true},
      {"status found, not authorized, mode 2",
       [] { headlessStatus(fw::kStatusUpdateFound); },
       false,
       true,
       {},
       false},
      {"status download begins",
       [] { headlessStatus(fw::kStatusDownloadBegins); },
       true,
       true,
       {kDownloading},
       false},
      {"status no update",
       [] { headlessStatus(fw::kStatusNoUpdate); },
       true,
       true,
       {kUpToDate},
       true},
      {"status 3 (unknown)", [] { headlessStatus(3); }, true, true, {kFrameworkError}, true},
      {"status -1 (unknown)", [] { headlessStatus(-1); }, true, false, {kFrameworkError}, true},
  };
  for (const EventRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new scene for each row, built before the call because the callbacks reach the context only
    // through the binding; events and the finished flag of one row cannot leak into the next.
    BoundContext scene;
    fakeOffer().revalidateDefault =
        row.authorizedOffer ? ORVO_UPDATE_TRUST_OK : ORVO_UPDATE_TRUST_EXPIRED;
    scene.context().installRequested = row.install;
    row.call();
    EXPECT_EQ(scene.events(), row.events);
    EXPECT_EQ(scene.context().finished.load(), row.finished);
  }
}

// Inputs for the two yes-or-no callbacks: what the fake library says on revalidation, and whether
// the parent has closed the block. `expected` holds for both callbacks, since `canShutdown`
// forwards to `authorizedNow`.
struct AnswerRow {
  const char* name;
  std::int32_t revalidation;
  bool closeBlock;
  int expected;
};

// `authorizedNow` (handed to the framework with the feed) and `canShutdown` say 1 only while the
// parent is there and the offer still verifies.
TEST(Callbacks, AuthorizationAnswers) {
  // Each later row changes one condition of the first. The last keeps the offer valid and closes
  // the block, showing that a good offer alone does not earn a 1.
  const std::vector<AnswerRow> rows = {
      {"offer valid", ORVO_UPDATE_TRUST_OK, false, 1},
      {"offer expired", ORVO_UPDATE_TRUST_EXPIRED, false, 0},
      {"rolled back", ORVO_UPDATE_TRUST_ROLLBACK, false, 0},
      {"state directory busy", ORVO_UPDATE_TRUST_STATE, false, 0},
      {"block closed by the parent", ORVO_UPDATE_TRUST_OK, true, 0},
  };
  for (const AnswerRow& row : rows) {
    SCOPED_TRACE(row.name);
    using Answer = int (*)();
    const std::vector<std::pair<Answer, const char*>> callbacks = {{authorizedNow, "authorizedNow"},
                                                                   {canShutdown, "canShutdown"}};
    for (const auto& [callback, label] : callbacks) {
      SCOPED_TRACE(label);
      // Built inside the inner loop, so each of the five rows runs twice, once per callback, and
      // the second answer cannot depend on anything the first one left behind.
      BoundContext scene;
      fakeOffer().revalidateDefault = row.revalidation;
      if (row.closeBlock) {
        scene.closeBlock();
      }
      EXPECT_EQ(callback(), row.expected);
      // Asking is silent: even a refusal is told only through the return value, not through an
      // event for the parent.
      EXPECT_TRUE(scene.events().empty());
    }
  }
}

// With no context bound, every callback refuses and touches nothing.
TEST(Callbacks, UnboundCallbacksRefuseAndWriteNothing) {
  // The scene comes first and is then unbound, so a live context and block remain to be inspected:
  // a callback that still reached them would show up in the checks at the end.
  BoundContext scene;
  bindCallbacks(nullptr);
  EXPECT_EQ(authorizedNow(), 0);
  EXPECT_EQ(canShutdown(), 0);
  // The path need not exist, because the null context is noticed before the path is passed on. The
  // literals 0 and -1 pin the two different refusal numbers that the framework receives.
  EXPECT_EQ(downloaded(L"C:\\x\\installer.exe"), 0);
  EXPECT_EQ(runInstaller(L"C:\\x\\installer.exe"), -1);
  found();
  current();
  failed();
  dismissed();
  headlessStatus(orvo::framework::kStatusDownloadBegins);
  downloadProgress(1, 2, orvo::kProgressKindDownload);
  EXPECT_TRUE(scene.events().empty());
  EXPECT_FALSE(scene.context().finished.load());
  EXPECT_EQ(scene.block().progress.reported, 0);
  // Zero revalidations shows that the refusals come from the missing context itself, not from a
  // negative answer by the library.
  EXPECT_EQ(fakeOffer().revalidations, 0);
}

// The two result flags separate three outcomes: stopped by the callback (neither set), passed on
// but refused by the block (`reported` only), and accepted (both).
struct ProgressRow {
  const char* name;
  bool install;
  std::function<void(BoundContext&)> before;  // after the download began, before the report
  int kind;
  bool reported;  // the block saw the report
  bool valid;     // and accepted it
};

// A report reaches the block only in mode "2", while the parent is there and the session runs;
// what reaches it is judged by the block's own rules.
TEST(Callbacks, ProgressIsPublishedOnlyWhileAnInstallSessionRuns) {
  const std::vector<ProgressRow> rows = {
      {"mode 2, running", true, [](BoundContext&) {}, orvo::kProgressKindDownload, true, true},
      {"mode 2, wrong kind (the block refuses it)", true, [](BoundContext&) {}, 2, true, false},
      {"mode 1", false, [](BoundContext&) {}, orvo::kProgressKindDownload, false, false},
      {"after dismissed", true, [](BoundContext&) { dismissed(); }, orvo::kProgressKindDownload,
       false, false},
      {"after an error ended the session", true, [](BoundContext&) { failed(); },
       orvo::kProgressKindDownload, false, false},
      {"block closed by the parent", true, [](BoundContext& scene) { scene.closeBlock(); },
       orvo::kProgressKindDownload, false, false},
      {"parent gone (another process in the block)", true,
       [](BoundContext& scene) { scene.block().parentId += 1; }, orvo::kProgressKindDownload, false,
       false},
  };
  for (const ProgressRow& row : rows) {
    SCOPED_TRACE(row.name);
    BoundContext scene;
    scene.context().installRequested = row.install;
    // Sent in mode "1" as well, since this status does not look at `installRequested`. It makes
    // the progress area active, so when a row later finds nothing reported, the callback's own
    // conditions stopped it and not an area that was never opened.
    headlessStatus(orvo::framework::kStatusDownloadBegins);
    ASSERT_EQ(scene.block().progress.active, 1);
    // Must run between the start and the report: `dismissed` and `failed` set the finished flag
    // here, and the other changes close the block or alter the parent's id while a download is
    // already under way.
    row.before(scene);
    downloadProgress(40, 100, row.kind);
    const orvo::Progress& progress = scene.block().progress;
    EXPECT_EQ(progress.reported != 0, row.reported);
    EXPECT_EQ(progress.valid != 0, row.valid);
    // An accepted report stores 40 of 100. For kind 2 the block notes that a report came but both
    // numbers stay 0, so a refused report leaves no partial values.
    EXPECT_EQ(progress.received, row.valid ? 40u : 0u);
    EXPECT_EQ(progress.total, row.valid ? 100u : 0u);
  }
}

}  // namespace
}  // namespace orvo::helper
