// The helper end to end under Wine: started by the parent client, downloading from the real HTTPS
// test server, verifying with the real trust library and state directory, reporting through the
// block. Each case prepares the server's catalog (signed with this build's throwaway key) and the
// state directory, runs the helper once and checks everything it left: exactly one event, `exited`
// 1, exit code 0, no hand-off, and how many catalog requests reached the server.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_route_win.h"
#include "crypto.h"
#include "expected_events_win.h"
#include "helper_run_win.h"
#include "scene_win.h"
#include "server_control.h"
#include "state_directory_win.h"
#include "store.h"

namespace {

namespace server = orvo::testing::server;
using orvo::parent::Mode;
using orvo::testing::ExpectedEvent;
using orvo::testing::HelperRun;
using orvo::testing::kAvailable;
using orvo::testing::kCheckFailed;
using orvo::testing::kRejected;
using orvo::testing::kUpToDate;

// The shipped helper, copied into a folder with no library beside it: should the framework ever
// start, its pin check fails and the run ends in "check_failed" instead of the expected event.
const std::wstring& aloneHelper() {
  static const std::wstring path = orvo::testing::helperProgram(ORVO_E2E_HELPER_ALONE);
  return path;
}

// The shipped helper beside files under the libraries' names that differ from its pins.
const std::wstring& unpinnedHelper() {
  static const std::wstring path = orvo::testing::helperProgram(ORVO_E2E_HELPER_UNPINNED);
  return path;
}

// A test build of the same helper whose clock moves an hour forward at every reading.
const std::wstring& clockStepHelper() {
  static const std::wstring path = orvo::testing::helperProgram(ORVO_E2E_HELPER_CLOCK_STEP);
  return path;
}
constexpr std::uint64_t kClockStepSeconds = ORVO_E2E_CLOCK_STEP_S;

// What one case works with while it prepares and runs.
struct Scene : orvo::testing::Scene {
  std::optional<orvo::trust::TrustStore> heldStore;  // holds the state lock during the run
};

struct Case {
  const char* name;
  Mode mode;
  std::function<void(Scene&)> prepare;
  ExpectedEvent expected;       // the one event the run ends with
  std::size_t catalogRequests;  // catalog requests the server should see during the run
  const std::wstring& (*helper)() = aloneHelper;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// Runs the shipped helper once in mode "0" as a step before the case's own run, and requires
// that it reported the served release.
void runBefore(Scene& scene) {
  scene.serve();
  const HelperRun before = orvo::testing::runHelper(aloneHelper(), Mode::check);
  ASSERT_EQ(before.events.size(), 1u);
  ASSERT_STREQ(before.events[0].state, kAvailable.state);
}

void serve(Scene& s) {
  s.serve();
}

// Serves the fixture's catalog for another release than the next one.
void serveRelease(Scene& s, const std::string& version, const std::string& build,
                  const std::string& releaseId) {
  s.fixture.payload.version = version;
  s.fixture.payload.build = build;
  s.fixture.payload.release_id = releaseId;
  s.serve();
}

void sameRelease(Scene& s) {
  serveRelease(s, s.fixture.policy.current_version, s.fixture.policy.current_build,
               "r-" + s.fixture.policy.current_version);
}

void signedByAnotherKey(Scene& s) {
  s.fixture.key = *orvo::trust::ed25519_generate();
  s.serve();
}

const std::vector<Case> kCases = {
    // A newer verified release.
    {.name = "NewerReleaseInModeZero",
     .mode = Mode::check,
     .prepare = serve,
     .expected = kAvailable,
     .catalogRequests = 1},
    {.name = "NewerPreReleaseWithMetadataIsReportedVerbatim",
     .mode = Mode::check,
     .prepare =
         [](Scene& s) { serveRelease(s, "0.2.0-rc.1+win.64", "9007199254740991", "r-0.2.0-rc.1"); },
     .expected = kAvailable,
     .catalogRequests = 1},
    {.name = "SameCatalogAgainIsStillAvailable",
     .mode = Mode::check,
     .prepare =
         [](Scene& s) {
           runBefore(s);
           server::reset();
           s.serve();
         },
     .expected = kAvailable,
     .catalogRequests = 1},

    // Genuine, nothing newer (ORVO_UPDATE_TRUST_NOT_NEWER): the framework is never started in any
    // mode.
    {.name = "SameReleaseInModeZero",
     .mode = Mode::check,
     .prepare = sameRelease,
     .expected = kUpToDate,
     .catalogRequests = 1},
    {.name = "SameReleaseInModeOne",
     .mode = Mode::framework,
     .prepare = sameRelease,
     .expected = kUpToDate,
     .catalogRequests = 1},
    {.name = "SameReleaseInModeTwo",
     .mode = Mode::install,
     .prepare = sameRelease,
     .expected = kUpToDate,
     .catalogRequests = 1},
    {.name = "OlderReleaseInModeTwo",
     .mode = Mode::install,
     .prepare = [](Scene& s) { serveRelease(s, "0.1.7", "7", "r-0.1.7"); },
     .expected = kUpToDate,
     .catalogRequests = 1},

    // Every other refusal of the trust library (input, signature, identity, expiry, rollback,
    // state) is the same event.
    {.name = "EmptyBody",
     .mode = Mode::check,
     .prepare = [](Scene&) { orvo::testing::serveCatalog(""); },
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "NotACatalog",
     .mode = Mode::check,
     .prepare = [](Scene&) { orvo::testing::serveCatalog("<html>maintenance</html>"); },
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "SignedByAnotherKey",
     .mode = Mode::check,
     .prepare = signedByAnotherKey,
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "SignedByAnotherKeyInModeTwo",
     .mode = Mode::install,
     .prepare = signedByAnotherKey,
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "AnotherChannel",
     .mode = Mode::check,
     .prepare =
         [](Scene& s) {
           s.fixture.payload.channel = "beta";
           s.serve();
         },
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "AnotherProduct",
     .mode = Mode::framework,
     .prepare =
         [](Scene& s) {
           s.fixture.payload.product = "another-game";
           s.serve();
         },
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "ArtifactOnAnotherHost",
     .mode = Mode::check,
     .prepare =
         [](Scene& s) {
           s.fixture.payload.url =
               "https://downloads.elsewhere.test/" + s.fixture.payload.sha256 + "/OrvoSetup.exe";
           s.serve();
         },
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "ExpiredCatalog",
     .mode = Mode::check,
     .prepare =
         [](Scene& s) {
           s.fixture.payload.issued_at = s.fixture.now - 7200;
           s.fixture.payload.expires_at = s.fixture.now - 3600;
           s.serve();
         },
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "LowerSequenceThanAcceptedBefore",
     .mode = Mode::check,
     .prepare =
         [](Scene& s) {
           s.fixture.payload.sequence = 5;
           runBefore(s);
           server::reset();
           s.fixture.payload.sequence = 4;
           s.serve();
         },
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "StateDirectoryBusy",
     .mode = Mode::check,
     .prepare =
         [](Scene& s) {
           auto store = orvo::trust::TrustStore::open(orvo::testing::helperStateDirectoryUtf8());
           ASSERT_TRUE(store.ok());
           s.heldStore.emplace(std::move(store).value());
           s.serve();
         },
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "StateFileBroken",
     .mode = Mode::check,
     .prepare =
         [](Scene& s) {
           orvo::testing::writeHelperStateFile("state.json", "{\"schema\":1,");
           s.serve();
         },
     .expected = kRejected,
     .catalogRequests = 1},

    // Failures of the check itself: one "check_failed", and still `exited` and exit code 0.
    {.name = "CatalogServerUnreachable",
     .mode = Mode::check,
     .prepare =
         [](Scene& s) {
           s.serve();
           server::listening(false);
         },
     .expected = kCheckFailed,
     .catalogRequests = 0},
    {.name = "UntrustedServerCertificate",
     .mode = Mode::check,
     .prepare =
         [](Scene& s) {
           s.serve();
           server::certificate("untrusted");
         },
     .expected = kCheckFailed,
     .catalogRequests = 0},
    {.name = "CatalogServerAnswersNotFound",
     .mode = Mode::install,
     .prepare = [](Scene&) {},
     .expected = kCheckFailed,
     .catalogRequests = 1},
    {.name = "OfferExpiresBetweenVerificationAndCheck",
     .mode = Mode::check,
     .prepare =
         [](Scene& s) {
           // Valid at the verification's reading, expired one clock step later.
           s.fixture.payload.expires_at =
               s.fixture.now + orvo::testing::expiringAfterReading(0, kClockStepSeconds);
           s.serve();
         },
     .expected = kCheckFailed,
     .catalogRequests = 1,
     .helper = clockStepHelper},
    {.name = "OfferValidAcrossTheClockStep",
     .mode = Mode::check,
     .prepare = serve,
     .expected = kAvailable,
     .catalogRequests = 1,
     .helper = clockStepHelper},
    {.name = "SessionCannotPinItsLibrariesInModeOne",
     .mode = Mode::framework,
     .prepare = serve,
     .expected = kCheckFailed,
     .catalogRequests = 1},
    {.name = "SessionCannotPinItsLibrariesInModeTwo",
     .mode = Mode::install,
     .prepare = serve,
     .expected = kCheckFailed,
     .catalogRequests = 1},
    {.name = "SessionRefusesLibrariesThatDifferFromThePins",
     .mode = Mode::install,
     .prepare = serve,
     .expected = kCheckFailed,
     .catalogRequests = 1,
     .helper = unpinnedHelper},
};

class HelperCheck : public ::testing::TestWithParam<Case> {};

TEST_P(HelperCheck, EndsWithOneEvent) {
  const Case& c = GetParam();
  Scene scene;
  c.prepare(scene);
  ASSERT_FALSE(HasFatalFailure());
  const std::size_t requestsBefore = orvo::testing::catalogRequests();

  const HelperRun run = orvo::testing::runHelper(c.helper(), c.mode);
  scene.heldStore.reset();

  orvo::testing::expectOrderlyEnd(run);
  EXPECT_EQ(run.handoff, orvo::kHandoffNone);
  EXPECT_EQ(orvo::testing::catalogRequests() - requestsBefore, c.catalogRequests);
  orvo::testing::expectEvents(run, scene.offered, {c.expected});
}

INSTANTIATE_TEST_SUITE_P(Cases, HelperCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

TEST(HelperCheck, OneRunWritesTheTrustStateAndARejectionLeavesItUnchanged) {
  // The accepted catalog's sequence is recorded in the state directory; a refused catalog that
  // follows changes nothing there.
  Scene scene;
  scene.fixture.payload.sequence = 3;
  scene.serve();
  ASSERT_EQ(orvo::testing::runHelper(aloneHelper(), Mode::check).events.size(), 1u);
  const orvo::testing::TrustStateFiles written = orvo::testing::readTrustState();
  ASSERT_TRUE(written.state.has_value());
  EXPECT_NE(written.state->find("\"sequence\":3"), std::string::npos) << *written.state;

  scene.fixture.key = *orvo::trust::ed25519_generate();
  scene.fixture.payload.sequence = 4;
  scene.serve();
  const HelperRun refused = orvo::testing::runHelper(aloneHelper(), Mode::check);
  ASSERT_EQ(refused.events.size(), 1u);
  EXPECT_STREQ(refused.events[0].detail, kRejected.detail);
  EXPECT_EQ(orvo::testing::readTrustState().state, written.state);
}

}  // namespace
