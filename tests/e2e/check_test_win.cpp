// The helper end to end under Wine: started by the parent client, downloading from the real HTTPS
// test server, verifying with the real trust library and state directory, reporting through the
// block. Each case prepares the server's catalog (signed with this build's throwaway key) and the
// state directory, runs the helper once and checks everything it left: exactly one event, `exited`
// 1, exit code 0, no hand-off, and how many catalog requests reached the server.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "build_catalogs.h"
#include "catalog_route_win.h"
#include "crypto.h"
#include "helper_runs_win.h"
#include "server_control.h"
#include "state_directory_win.h"
#include "store.h"

namespace {

namespace server = orvo::testing::server;
using orvo::parent::Mode;
using orvo::testing::CatalogFixture;
using orvo::testing::HelperOutcome;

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

std::uint64_t wallClock() {
  return static_cast<std::uint64_t>(_time64(nullptr));
}

// What one case works with while it prepares and runs.
struct Scene {
  explicit Scene(std::uint64_t at) : now(at), fixture(orvo::testing::buildCatalogFixture(at)) {}
  std::uint64_t now;
  CatalogFixture fixture;
  std::optional<orvo::trust::TrustStore> heldStore;  // holds the state lock during the run
  std::string expectedVersion;                       // the offer the event must carry, if any
  std::string expectedBuild;

  // Serves the fixture's catalog and remembers its release as the offer to expect.
  void serve() {
    orvo::testing::serveCatalog(orvo::testing::text(fixture.catalog()));
    expectedVersion = fixture.payload.version;
    expectedBuild = fixture.payload.build;
  }
};

std::string text(const char* field) {
  return field;
}

// The one event every case ends with.
struct Expected {
  const char* state;
  const char* detail;
  bool offer;  // carries the served release's version and build (else both empty)
};

struct Case {
  const char* name;
  Mode mode;
  const std::wstring& (*helper)();
  std::function<void(Scene&)> prepare;
  Expected expected;
  std::size_t catalogRequests;  // catalog requests the server should see during the run
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

constexpr Expected kAvailable{"available", "verified", true};
constexpr Expected kUpToDate{"up_to_date", "verified", false};
constexpr Expected kRejected{"error", "catalog_rejected", false};
constexpr Expected kCheckFailed{"error", "check_failed", false};

// Runs the shipped helper once in mode "0" as a step before the case's own run, and requires
// that it reported the served release.
void runBefore(Scene& scene) {
  scene.serve();
  const HelperOutcome before = orvo::testing::runHelper(aloneHelper(), Mode::check);
  ASSERT_EQ(before.events.size(), 1u);
  ASSERT_EQ(text(before.events[0].state), "available");
}

void sameRelease(Scene& s) {
  s.fixture.payload.version = s.fixture.policy.current_version;
  s.fixture.payload.build = s.fixture.policy.current_build;
  s.fixture.payload.release_id = "r-" + s.fixture.payload.version;
  s.serve();
}

const std::vector<Case> kCases = {
    // A newer verified release.
    {"NewerReleaseInModeZero", Mode::check, aloneHelper, [](Scene& s) { s.serve(); }, kAvailable,
     1},
    {"NewerPreReleaseWithMetadataIsReportedVerbatim", Mode::check, aloneHelper,
     [](Scene& s) {
       s.fixture.payload.version = "0.2.0-rc.1+win.64";
       s.fixture.payload.build = "9007199254740991";
       s.fixture.payload.release_id = "r-0.2.0-rc.1";
       s.serve();
     },
     kAvailable, 1},
    {"SameCatalogAgainIsStillAvailable", Mode::check, aloneHelper,
     [](Scene& s) {
       runBefore(s);
       server::reset();
       s.serve();
     },
     kAvailable, 1},

    // Result 6: genuine, nothing newer; the framework is never started in any mode.
    {"SameReleaseInModeZero", Mode::check, aloneHelper, sameRelease, kUpToDate, 1},
    {"SameReleaseInModeOne", Mode::framework, aloneHelper, sameRelease, kUpToDate, 1},
    {"SameReleaseInModeTwo", Mode::install, aloneHelper, sameRelease, kUpToDate, 1},
    {"OlderReleaseInModeTwo", Mode::install, aloneHelper,
     [](Scene& s) {
       s.fixture.payload.version = "0.1.7";
       s.fixture.payload.build = "7";
       s.fixture.payload.release_id = "r-0.1.7";
       s.serve();
     },
     kUpToDate, 1},

    // Results 3 to 5 and 7 to 9: every refusal is the same event.
    {"EmptyBody", Mode::check, aloneHelper, [](Scene&) { orvo::testing::serveCatalog(""); },
     kRejected, 1},
    {"NotACatalog", Mode::check, aloneHelper,
     [](Scene&) { orvo::testing::serveCatalog("<html>maintenance</html>"); }, kRejected, 1},
    {"SignedByAnotherKey", Mode::check, aloneHelper,
     [](Scene& s) {
       s.fixture.key = *orvo::trust::ed25519_generate();
       s.serve();
     },
     kRejected, 1},
    {"SignedByAnotherKeyInModeTwo", Mode::install, aloneHelper,
     [](Scene& s) {
       s.fixture.key = *orvo::trust::ed25519_generate();
       s.serve();
     },
     kRejected, 1},
    {"AnotherChannel", Mode::check, aloneHelper,
     [](Scene& s) {
       s.fixture.payload.channel = "beta";
       s.serve();
     },
     kRejected, 1},
    {"AnotherProduct", Mode::framework, aloneHelper,
     [](Scene& s) {
       s.fixture.payload.product = "another-game";
       s.serve();
     },
     kRejected, 1},
    {"ArtifactOnAnotherHost", Mode::check, aloneHelper,
     [](Scene& s) {
       s.fixture.payload.url =
           "https://downloads.elsewhere.test/" + s.fixture.payload.sha256 + "/OrvoSetup.exe";
       s.serve();
     },
     kRejected, 1},
    {"ExpiredCatalog", Mode::check, aloneHelper,
     [](Scene& s) {
       s.fixture.payload.issued_at = s.now - 7200;
       s.fixture.payload.expires_at = s.now - 3600;
       s.serve();
     },
     kRejected, 1},
    {"LowerSequenceThanAcceptedBefore", Mode::check, aloneHelper,
     [](Scene& s) {
       s.fixture.payload.sequence = 5;
       runBefore(s);
       server::reset();
       s.fixture.payload.sequence = 4;
       s.serve();
     },
     kRejected, 1},
    {"StateDirectoryBusy", Mode::check, aloneHelper,
     [](Scene& s) {
       auto store = orvo::trust::TrustStore::open(orvo::testing::helperStateDirectoryUtf8());
       ASSERT_TRUE(store.ok());
       s.heldStore.emplace(std::move(store).value());
       s.serve();
     },
     kRejected, 1},
    {"StateFileBroken", Mode::check, aloneHelper,
     [](Scene& s) {
       orvo::testing::writeHelperStateFile("state.json", "{\"schema\":1,");
       s.serve();
     },
     kRejected, 1},

    // Failures of the check itself: one "check_failed", and still `exited` and exit code 0.
    {"CatalogServerUnreachable", Mode::check, aloneHelper,
     [](Scene& s) {
       s.serve();
       server::listening(false);
     },
     kCheckFailed, 0},
    {"UntrustedServerCertificate", Mode::check, aloneHelper,
     [](Scene& s) {
       s.serve();
       server::certificate("untrusted");
     },
     kCheckFailed, 0},
    {"CatalogServerAnswersNotFound", Mode::install, aloneHelper, [](Scene&) {}, kCheckFailed, 1},
    {"OfferExpiresBetweenVerificationAndCheck", Mode::check, clockStepHelper,
     [](Scene& s) {
       // Valid at the verification's reading, expired one clock step later.
       s.fixture.payload.expires_at = s.now + kClockStepSeconds / 2;
       s.serve();
     },
     kCheckFailed, 1},
    {"OfferValidAcrossTheClockStep", Mode::check, clockStepHelper, [](Scene& s) { s.serve(); },
     kAvailable, 1},
    {"SessionCannotPinItsLibrariesInModeOne", Mode::framework, aloneHelper,
     [](Scene& s) { s.serve(); }, kCheckFailed, 1},
    {"SessionCannotPinItsLibrariesInModeTwo", Mode::install, aloneHelper,
     [](Scene& s) { s.serve(); }, kCheckFailed, 1},
    {"SessionRefusesLibrariesThatDifferFromThePins", Mode::install, unpinnedHelper,
     [](Scene& s) { s.serve(); }, kCheckFailed, 1},
};

class HelperCheck : public ::testing::TestWithParam<Case> {};

TEST_P(HelperCheck, EndsWithOneEvent) {
  const Case& c = GetParam();
  server::reset();
  orvo::testing::resetHelperStateDirectory();
  Scene scene(wallClock());
  c.prepare(scene);
  ASSERT_FALSE(HasFatalFailure());
  const std::size_t requestsBefore = orvo::testing::catalogRequests();

  const HelperOutcome outcome = orvo::testing::runHelper(c.helper(), c.mode);
  scene.heldStore.reset();

  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_EQ(outcome.exited, 1);
  EXPECT_EQ(outcome.handoff, 0);
  EXPECT_EQ(orvo::testing::catalogRequests() - requestsBefore, c.catalogRequests);
  ASSERT_EQ(outcome.events.size(), 1u);
  const orvo::Event& event = outcome.events[0];
  EXPECT_TRUE(orvo::eventValid(event));
  EXPECT_EQ(text(event.state), c.expected.state);
  EXPECT_EQ(text(event.detail), c.expected.detail);
  EXPECT_EQ(text(event.version), c.expected.offer ? scene.expectedVersion : "");
  EXPECT_EQ(text(event.build), c.expected.offer ? scene.expectedBuild : "");
  if (c.expected.offer) {
    EXPECT_FALSE(scene.expectedVersion.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HelperCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

TEST(HelperCheck, OneRunWritesTheTrustStateAndARejectionLeavesItUnchanged) {
  // The accepted catalog's sequence is recorded in the state directory; a refused catalog that
  // follows changes nothing there.
  server::reset();
  orvo::testing::resetHelperStateDirectory();
  Scene scene(wallClock());
  scene.fixture.payload.sequence = 3;
  scene.serve();
  ASSERT_EQ(orvo::testing::runHelper(aloneHelper(), Mode::check).events.size(), 1u);
  const std::filesystem::path state =
      std::filesystem::path(orvo::testing::helperStateDirectory()) / "state.json";
  ASSERT_TRUE(std::filesystem::exists(state));
  std::ifstream first(state, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(first)),
                            std::istreambuf_iterator<char>());
  first.close();
  EXPECT_NE(written.find("\"sequence\":3"), std::string::npos) << written;

  scene.fixture.key = *orvo::trust::ed25519_generate();
  scene.fixture.payload.sequence = 4;
  scene.serve();
  const HelperOutcome refused = orvo::testing::runHelper(aloneHelper(), Mode::check);
  ASSERT_EQ(refused.events.size(), 1u);
  EXPECT_EQ(text(refused.events[0].detail), "catalog_rejected");
  std::ifstream second(state, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(second)),
                          std::istreambuf_iterator<char>());
  EXPECT_EQ(after, written);
}

}  // namespace
