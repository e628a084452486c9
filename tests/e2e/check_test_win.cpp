// The helper end to end under Wine: started by the parent client, downloading from the real HTTPS
// test server, verifying with the real trust library and state directory, reporting through the
// block. Each case prepares the server's catalog (signed with this build's throwaway key) and the
// state directory, runs the helper once and checks everything it left: exactly one event, `exited`
// 1, exit code 0, no hand-off, and how many catalog requests reached the server.
#include <cstdint>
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

#include "case_folder_win.h"
#include "catalog_route_win.h"
#include "crypto.h"
#include "expected_events_win.h"
#include "helper_run_win.h"
#include "rollout.h"
#include "scene_win.h"
#include "server_control.h"
#include "state_directory_win.h"
#include "store.h"

#include <windows.h>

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

// Test builds of the same helper on a system that refuses every process mitigation policy, and on
// one without SetProcessMitigationPolicy.
const std::wstring& mitigationsRefusedHelper() {
  static const std::wstring path =
      orvo::testing::helperProgram(ORVO_E2E_HELPER_MITIGATIONS_REFUSED);
  return path;
}
const std::wstring& mitigationsMissingHelper() {
  static const std::wstring path =
      orvo::testing::helperProgram(ORVO_E2E_HELPER_MITIGATIONS_MISSING);
  return path;
}

// What one case works with while it prepares and runs.
struct CheckScene : orvo::testing::ServerScene {
  std::optional<orvo::trust::TrustStore> heldStore;  // holds the state lock during the run
};

struct Case {
  const char* name;
  Mode mode;
  std::function<void(CheckScene&)> prepare;
  ExpectedEvent expected;       // the one event the run ends with
  std::size_t catalogRequests;  // catalog requests the server should see during the run
  const std::wstring& (*helper)() = aloneHelper;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// Runs the shipped helper once in mode "0" as a step before the case's own run, and requires
// that it reported the served release.
void runBefore(CheckScene& scene) {
  scene.serve();
  const HelperRun before = orvo::testing::runHelper(aloneHelper(), Mode::check);
  ASSERT_EQ(before.events.size(), 1u);
  ASSERT_STREQ(before.events[0].state, kAvailable.state);
}

void serve(CheckScene& s) {
  s.serve();
}

// Serves the fixture's catalog for another release than the next one.
void serveRelease(CheckScene& s, const std::string& version, const std::string& build,
                  const std::string& releaseId) {
  s.fixture.payload.version = version;
  s.fixture.payload.build = build;
  s.fixture.payload.release_id = releaseId;
  s.serve();
}

void sameRelease(CheckScene& s) {
  serveRelease(s, s.fixture.policy.current_version, s.fixture.policy.current_build,
               "r-" + s.fixture.policy.current_version);
}

void signedByAnotherKey(CheckScene& s) {
  s.fixture.key = *orvo::trust::ed25519_generate();
  s.serve();
}

// Seed bytes 00 01 .. 1f as the seed file's text: the next release "r-0.1.241" is in bucket 687
// with it.
std::string countingSeedText() {
  std::string text;
  for (int i = 0; i < 32; ++i) {
    constexpr char kDigits[] = "0123456789abcdef";
    text += kDigits[i / 16];
    text += kDigits[i % 16];
  }
  return text;
}
constexpr std::uint32_t kCountingSeedBucket = 687;

// Serves the release with `permille` ("rollout_permille") and `sequence`.
void serveRollout(CheckScene& s, std::uint32_t permille, std::uint64_t sequence = 1) {
  s.fixture.payload.rollout_permille = permille;
  s.fixture.payload.sequence = sequence;
  s.serve();
}

// A directory where the seed file goes, then the release served with `permille`.
void seedDirectoryThenRollout(CheckScene& s, std::uint32_t permille) {
  std::filesystem::create_directory(std::filesystem::path(orvo::testing::helperStateDirectory()) /
                                    L"rollout_seed");
  serveRollout(s, permille);
}

// Runs the helper once in mode "0" on the catalog served now and requires `state`.
void runBeforeExpecting(const char* state) {
  const HelperRun before = orvo::testing::runHelper(aloneHelper(), Mode::check);
  ASSERT_EQ(before.events.size(), 1u);
  ASSERT_STREQ(before.events[0].state, state);
}

// The release published to everyone (sequence 5) and accepted, then halted (sequence 6) and
// recorded as the helper's "up_to_date".
void publishedThenHalted(CheckScene& s) {
  serveRollout(s, 1000, 5);
  runBeforeExpecting(kAvailable.state);
  server::reset();
  serveRollout(s, 0, 6);
  runBeforeExpecting(kUpToDate.state);
  server::reset();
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
         [](CheckScene& s) {
           serveRelease(s, "0.2.0-rc.1+win.64", "9007199254740991", "r-0.2.0-rc.1");
         },
     .expected = kAvailable,
     .catalogRequests = 1},
    {.name = "SameCatalogAgainIsStillAvailable",
     .mode = Mode::check,
     .prepare =
         [](CheckScene& s) {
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
     .prepare = [](CheckScene& s) { serveRelease(s, "0.1.7", "7", "r-0.1.7"); },
     .expected = kUpToDate,
     .catalogRequests = 1},

    // Staged roll-out: outside it is the same event as nothing newer, the framework never
    // starts; inside it the release is offered as any other.
    {.name = "HaltedReleaseInModeZero",
     .mode = Mode::check,
     .prepare = [](CheckScene& s) { serveRollout(s, 0); },
     .expected = kUpToDate,
     .catalogRequests = 1},
    {.name = "HaltedReleaseInModeTwo",
     .mode = Mode::install,
     .prepare = [](CheckScene& s) { serveRollout(s, 0); },
     .expected = kUpToDate,
     .catalogRequests = 1},
    {.name = "RolloutBelowTheSeedsBucketInModeZero",
     .mode = Mode::check,
     .prepare =
         [](CheckScene& s) {
           orvo::testing::writeHelperStateFile("rollout_seed", countingSeedText());
           serveRollout(s, kCountingSeedBucket);
         },
     .expected = kUpToDate,
     .catalogRequests = 1},
    {.name = "RolloutAboveTheSeedsBucketInModeZero",
     .mode = Mode::check,
     .prepare =
         [](CheckScene& s) {
           orvo::testing::writeHelperStateFile("rollout_seed", countingSeedText());
           serveRollout(s, kCountingSeedBucket + 1);
         },
     .expected = kAvailable,
     .catalogRequests = 1},
    {.name = "RolloutWithASeedThatIsADirectory",
     .mode = Mode::check,
     .prepare = [](CheckScene& s) { seedDirectoryThenRollout(s, 500); },
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "HaltedWithASeedThatIsADirectory",
     .mode = Mode::check,
     .prepare = [](CheckScene& s) { seedDirectoryThenRollout(s, 0); },
     .expected = kUpToDate,
     .catalogRequests = 1},
    {.name = "WiderCatalogReplayedAfterTheHalt",
     .mode = Mode::check,
     .prepare =
         [](CheckScene& s) {
           publishedThenHalted(s);
           serveRollout(s, 1000, 5);
         },
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "ResumedAfterTheHalt",
     .mode = Mode::check,
     .prepare =
         [](CheckScene& s) {
           publishedThenHalted(s);
           serveRollout(s, 1000, 7);
         },
     .expected = kAvailable,
     .catalogRequests = 1},

    // Every other refusal of the trust library (input, signature, identity, expiry, rollback,
    // state) is the same event.
    {.name = "EmptyBody",
     .mode = Mode::check,
     .prepare = [](CheckScene&) { orvo::testing::serveCatalog(""); },
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "NotACatalog",
     .mode = Mode::check,
     .prepare = [](CheckScene&) { orvo::testing::serveCatalog("<html>maintenance</html>"); },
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
         [](CheckScene& s) {
           s.fixture.payload.channel = "beta";
           s.serve();
         },
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "AnotherProduct",
     .mode = Mode::framework,
     .prepare =
         [](CheckScene& s) {
           s.fixture.payload.product = "another-game";
           s.serve();
         },
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "ArtifactOnAnotherHost",
     .mode = Mode::check,
     .prepare =
         [](CheckScene& s) {
           s.fixture.payload.url =
               "https://downloads.elsewhere.test/" + s.fixture.payload.sha256 + "/OrvoSetup.exe";
           s.serve();
         },
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "ExpiredCatalog",
     .mode = Mode::check,
     .prepare =
         [](CheckScene& s) {
           s.fixture.payload.issued_at = s.fixture.now - 7200;
           s.fixture.payload.expires_at = s.fixture.now - 3600;
           s.serve();
         },
     .expected = kRejected,
     .catalogRequests = 1},
    {.name = "LowerSequenceThanAcceptedBefore",
     .mode = Mode::check,
     .prepare =
         [](CheckScene& s) {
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
         [](CheckScene& s) {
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
         [](CheckScene& s) {
           orvo::testing::writeHelperStateFile("state.json", "{\"schema\":1,");
           s.serve();
         },
     .expected = kRejected,
     .catalogRequests = 1},

    // Failures of the check itself: one "check_failed", and still `exited` and exit code 0.
    {.name = "CatalogServerUnreachable",
     .mode = Mode::check,
     .prepare =
         [](CheckScene& s) {
           s.serve();
           server::listening(false);
         },
     .expected = kCheckFailed,
     .catalogRequests = 0},
    {.name = "UntrustedServerCertificate",
     .mode = Mode::check,
     .prepare =
         [](CheckScene& s) {
           s.serve();
           server::certificate("untrusted");
         },
     .expected = kCheckFailed,
     .catalogRequests = 0},
    {.name = "CatalogServerAnswersNotFound",
     .mode = Mode::install,
     .prepare = [](CheckScene&) {},
     .expected = kCheckFailed,
     .catalogRequests = 1},
    {.name = "OfferExpiresBetweenVerificationAndCheck",
     .mode = Mode::check,
     .prepare =
         [](CheckScene& s) {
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
    {.name = "MitigationPoliciesRefusedInModeZero",
     .mode = Mode::check,
     .prepare = serve,
     .expected = kAvailable,
     .catalogRequests = 1,
     .helper = mitigationsRefusedHelper},
    {.name = "MitigationPoliciesRefusedInModeTwo",
     .mode = Mode::install,
     .prepare = serve,
     .expected = kCheckFailed,
     .catalogRequests = 1,
     .helper = mitigationsRefusedHelper},
    {.name = "MitigationFunctionMissingInModeZero",
     .mode = Mode::check,
     .prepare = serve,
     .expected = kAvailable,
     .catalogRequests = 1,
     .helper = mitigationsMissingHelper},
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
  CheckScene scene;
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

// The policies a run asks for, in its mode, through the recording test build: "<policy> <flags>"
// per request, in order. Every mode: the image load policy (10; prefer System32 and no
// low-label images, 0x6) and the extension point policy (6; 0x1). Mode "0" also: strict handle
// checks (3; 0x3), never in the modes that run the framework's code.
struct PolicyCase {
  const char* name;
  Mode mode;
  std::vector<std::string> asked;
};

const PolicyCase kPolicyCases[] = {
    {"check", Mode::check, {"10 6", "6 1", "3 3"}},
    {"framework", Mode::framework, {"10 6", "6 1"}},
    {"install", Mode::install, {"10 6", "6 1"}},
};

TEST(HelperMitigations, StrictHandleChecksAreAskedForInModeZeroOnly) {
  const std::wstring helper = orvo::testing::helperProgram(ORVO_E2E_HELPER_MITIGATIONS_RECORDING);
  const std::wstring record = orvo::testing::helperProgram(ORVO_E2E_MITIGATIONS_RECORD);
  for (const PolicyCase& c : kPolicyCases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(record.c_str());
    CheckScene scene;
    scene.serve();
    const HelperRun run = orvo::testing::runHelper(helper, c.mode);
    orvo::testing::expectOrderlyEnd(run);
    EXPECT_EQ(orvo::testing::readLines(record), c.asked);
  }
}

TEST(HelperCheck, OneRunWritesTheTrustStateAndARejectionLeavesItUnchanged) {
  // The accepted catalog's sequence is recorded in the state directory; a refused catalog that
  // follows changes nothing there.
  CheckScene scene;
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

TEST(HelperCheck, APartialRolloutMakesOneSeedAndDecidesByItsBucket) {
  // No seed yet: the helper makes one from the system's generator, 64 lower-case hex digits, and
  // the event follows the bucket of that seed; a second run keeps it and decides the same way.
  CheckScene scene;
  serveRollout(scene, 500);
  const HelperRun first = orvo::testing::runHelper(aloneHelper(), Mode::check);
  ASSERT_EQ(first.events.size(), 1u);
  const std::filesystem::path seedPath =
      std::filesystem::path(orvo::testing::helperStateDirectory()) / L"rollout_seed";
  const auto readSeed = [&seedPath] {
    std::ifstream in(seedPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string seed = readSeed();
  const auto parsed = orvo::trust::parse_rollout_seed(orvo::testing::to_bytes(seed));
  ASSERT_TRUE(parsed.has_value()) << seed;
  const bool in = orvo::trust::rollout_bucket(*parsed, scene.fixture.payload.release_id) < 500;
  EXPECT_STREQ(first.events[0].state, in ? kAvailable.state : kUpToDate.state);

  server::reset();
  scene.fixture.payload.sequence = 2;
  scene.serve();
  const HelperRun second = orvo::testing::runHelper(aloneHelper(), Mode::check);
  ASSERT_EQ(second.events.size(), 1u);
  EXPECT_STREQ(second.events[0].state, first.events[0].state);
  EXPECT_EQ(readSeed(), seed);
}

}  // namespace
