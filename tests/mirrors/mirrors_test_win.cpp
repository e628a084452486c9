// Catalog mirrors end to end under Wine: a test build of the helper asks the primary (the HTTPS
// test server) and then the mirror (a second server of the same kind), as its deployment values
// list them. Each case prepares both servers and the state directory, runs the helper once through
// the parent client and checks every event the parent received, how the run ended, how many
// catalog requests reached each server, and in mode "2" the hand-off and the installer's start.
// Once the parent has closed the block, the helper's events are dropped: a row where it leaves
// expects none.
//
// The rule under test: the next server is asked when a download fails in any way or the catalog
// is refused as not genuine or stale; the round stops at the first catalog that verifies and at a
// genuine catalog that offers nothing newer or, halted, nothing to this installation; with no
// answer, the event says whether any catalog was refused ("catalog_rejected") or none arrived
// ("check_failed").
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base64.h"
#include "build_catalogs.h"
#include "case_folder_win.h"
#include "catalog_route_win.h"
#include "crypto.h"
#include "expected_events_win.h"
#include "helper_run_win.h"
#include "parent/orvo_parent.h"
#include "scene_win.h"
#include "server_control.h"
#include "state_directory_win.h"

namespace {

namespace server = orvo::testing::server;
using orvo::parent::Mode;
using orvo::testing::Bytes;
using orvo::testing::CaseFolder;
using orvo::testing::ExpectedEvent;
using orvo::testing::HelperRun;
using orvo::testing::kAvailable;
using orvo::testing::kCheckFailed;
using orvo::testing::kInstalled;
using orvo::testing::kRejected;
using orvo::testing::kUpToDate;
using orvo::testing::ServerScene;

// The mirror server this suite starts (tests/mirrors/CMakeLists.txt).
const server::Server& mirror() {
  static const server::Server instance(ORVO_TEST_MIRROR_CONTROL_PORT);
  return instance;
}

// The catalog requests the mirror saw since its last reset.
std::size_t mirrorCatalogRequests() {
  std::size_t count = 0;
  for (const nlohmann::json& request : mirror().requests()) {
    count += request.at("path").get<std::string>() == orvo::testing::catalogPath() ? 1 : 0;
  }
  return count;
}

const Bytes& installerProgram() {
  static const Bytes bytes = orvo::testing::buildOutputBytes(ORVO_STANDIN_INSTALLER);
  return bytes;
}

// --- What each server serves ---------------------------------------------------------------------

// The scene's catalog on the primary; it is the offer the events must carry.
void primaryServes(ServerScene& s) {
  s.serve();
}

// The scene's catalog on the mirror; it is the offer the events must carry.
void mirrorServes(ServerScene& s) {
  const Bytes catalog = s.fixture.catalog();
  mirror().route(orvo::testing::catalogPath(), "body",
                 {{"base64", orvo::trust::base64_encode(catalog)}});
  s.offered = s.fixture.payload;
}

void primaryDown(ServerScene&) {
  server::listening(false);
}

void mirrorDown(ServerScene&) {
  mirror().listening(false);
}

constexpr char kGarbage[] = "{\"this is\": \"not a signed catalog\"}";

void primaryServesGarbage(ServerScene&) {
  orvo::testing::serveCatalog(kGarbage);
}

void mirrorServesGarbage(ServerScene&) {
  mirror().route(orvo::testing::catalogPath(), "body", {{"text", kGarbage}});
}

void primaryNotFound(ServerScene&) {
  server::route(orvo::testing::catalogPath(), "status", {{"status", 404}});
}

// A response that never stalls long enough for a receive time-out, but would take far longer than
// the whole budget (4096 bytes, one every 0.5 s): only the primary's share ends it.
void primaryTrickles(ServerScene&) {
  server::route(orvo::testing::catalogPath(), "trickle", {{"size", 4096}, {"interval", 0.5}});
}

// The scene's release signed with a key the helper does not trust, on the primary; the scene's own
// catalog stays the offer.
void primaryServesAnotherKeysCatalog(ServerScene& s) {
  orvo::testing::CatalogFixture other = s.fixture;
  other.key = *orvo::trust::ed25519_generate();
  orvo::testing::serveCatalog(orvo::testing::text(other.catalog()));
}

// The running release itself on the primary: genuine, nothing newer.
void primaryServesTheRunningRelease(ServerScene& s) {
  orvo::testing::CatalogFixture same = s.fixture;
  same.payload.version = same.policy.current_version;
  same.payload.build = same.policy.current_build;
  same.payload.release_id = "r-" + same.policy.current_version;
  orvo::testing::serveCatalog(orvo::testing::text(same.catalog()));
}

// The scene's release halted on the primary ("rollout_permille" 0, a higher sequence): genuine,
// offered to nobody; the mirror keeps the wider catalog.
void primaryServesTheReleaseHalted(ServerScene& s) {
  orvo::testing::CatalogFixture halted = s.fixture;
  halted.payload.rollout_permille = 0;
  halted.payload.sequence = s.fixture.payload.sequence + 1;
  orvo::testing::serveCatalog(orvo::testing::text(halted.catalog()));
}

// The helper accepted the scene's catalog at a higher sequence from the primary before the case;
// the primary now serves the earlier catalog of the same release (a rollback), the mirror the
// accepted one.
void primaryServesAnOlderCatalogThanAccepted(ServerScene& s) {
  orvo::testing::CatalogFixture older = s.fixture;
  s.fixture.payload.sequence = older.payload.sequence + 1;
  s.serve();
  const HelperRun before =
      orvo::testing::runHelper(orvo::testing::helperProgram(ORVO_MIRRORS_HELPER), Mode::check);
  ASSERT_EQ(before.events.size(), 1u);
  ASSERT_STREQ(before.events[0].state, kAvailable.state);
  server::reset();
  orvo::testing::serveCatalog(orvo::testing::text(older.catalog()));
}

// --- Table of cases ------------------------------------------------------------------------------

enum class Build { standard, shortBudget };

struct Case {
  const char* name;
  Build build = Build::standard;
  Mode mode = Mode::check;
  std::vector<std::function<void(ServerScene&)>> prepare;  // in order
  std::vector<ExpectedEvent> events;
  std::size_t primaryRequests;  // catalog requests during the case's own run
  std::size_t mirrorRequests;
  bool installerStarted = false;
  // The parent closes the block once the primary has logged the catalog request.
  bool parentLeavesDuringThePrimary = false;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << c.name;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // The primary answers: the mirror is never asked.
      {.name = "primary_good_mirror_never_asked",
       .prepare = {primaryServes, mirrorServes},
       .events = {kAvailable},
       .primaryRequests = 1,
       .mirrorRequests = 0},
      {.name = "primary_genuine_not_newer_stops_there",
       .prepare = {mirrorServes, primaryServesTheRunningRelease},
       .events = {kUpToDate},
       .primaryRequests = 1,
       .mirrorRequests = 0},
      {.name = "primary_halted_stops_there",
       .prepare = {mirrorServes, primaryServesTheReleaseHalted},
       .events = {kUpToDate},
       .primaryRequests = 1,
       .mirrorRequests = 0},
      // The primary fails; the mirror's catalog verifies.
      {.name = "primary_down_mirror_good",
       .prepare = {mirrorServes, primaryDown},
       .events = {kAvailable},
       .primaryRequests = 0,
       .mirrorRequests = 1},
      {.name = "primary_not_found_mirror_good",
       .prepare = {mirrorServes, primaryNotFound},
       .events = {kAvailable},
       .primaryRequests = 1,
       .mirrorRequests = 1},
      {.name = "primary_slow_past_its_share_mirror_good",
       .build = Build::shortBudget,
       .prepare = {mirrorServes, primaryTrickles},
       .events = {kAvailable},
       .primaryRequests = 1,
       .mirrorRequests = 1},
      {.name = "primary_garbage_mirror_good",
       .prepare = {mirrorServes, primaryServesGarbage},
       .events = {kAvailable},
       .primaryRequests = 1,
       .mirrorRequests = 1},
      {.name = "primary_another_key_mirror_good",
       .prepare = {mirrorServes, primaryServesAnotherKeysCatalog},
       .events = {kAvailable},
       .primaryRequests = 1,
       .mirrorRequests = 1},
      {.name = "primary_older_than_accepted_mirror_good",
       .prepare = {primaryServesAnOlderCatalogThanAccepted, mirrorServes},
       .events = {kAvailable},
       .primaryRequests = 1,
       .mirrorRequests = 1},
      // The parent goes while the primary is slow: the round stops, the mirror is never asked.
      {.name = "parent_leaves_during_the_primary_mirror_never_asked",
       .prepare = {mirrorServes, primaryTrickles},
       .events = {},
       .primaryRequests = 1,
       .mirrorRequests = 0,
       .parentLeavesDuringThePrimary = true},
      // No server gives an answer.
      {.name = "both_refused_is_catalog_rejected",
       .prepare = {primaryServesAnotherKeysCatalog, mirrorServesGarbage},
       .events = {kRejected},
       .primaryRequests = 1,
       .mirrorRequests = 1},
      {.name = "primary_refused_mirror_down_is_catalog_rejected",
       .prepare = {primaryServesAnotherKeysCatalog, mirrorDown},
       .events = {kRejected},
       .primaryRequests = 1,
       .mirrorRequests = 0},
      {.name = "both_down_is_check_failed",
       .prepare = {primaryDown, mirrorDown},
       .events = {kCheckFailed},
       .primaryRequests = 0,
       .mirrorRequests = 0},
      // Mode "2" installs what the mirror's catalog offers (the installer from the one artifact
      // host, the primary's server).
      {.name = "install_through_the_mirrors_catalog",
       .mode = Mode::install,
       .prepare = {[](ServerScene& s) {
                     s.describeArtifact(installerProgram());
                     s.serveArtifact(installerProgram());
                   },
                   mirrorServes, primaryServesGarbage},
       .events = kInstalled,
       .primaryRequests = 1,
       .mirrorRequests = 1,
       .installerStarted = true},
  };
  return table;
}

class Mirrors : public ::testing::TestWithParam<Case> {};

TEST_P(Mirrors, EndsAsItsRowStates) {
  const Case& c = GetParam();
  const char* program =
      c.build == Build::standard ? ORVO_MIRRORS_HELPER : ORVO_MIRRORS_HELPER_SHORT;
  const CaseFolder folder(std::string("mirrors_") + c.name, program, ORVO_STANDIN_WINSPARKLE,
                          ORVO_STANDIN_WEBVIEW2LOADER);
  folder.configure({});
  ServerScene scene;  // the primary reset, the state directory empty
  mirror().reset();
  for (const auto& step : c.prepare) {
    step(scene);
    ASSERT_FALSE(HasFailure()) << "the preparation did not go as the row states";
  }
  const std::size_t primaryBefore = orvo::testing::catalogRequests();
  const std::size_t mirrorBefore = mirrorCatalogRequests();
  const orvo::testing::TrustStateFiles stateBefore = orvo::testing::readTrustState();

  orvo::testing::RunOptions options;
  if (c.parentLeavesDuringThePrimary) {
    options.leaveWhen = [primaryBefore](const orvo::parent::Snapshot&) {
      return orvo::testing::catalogRequests() > primaryBefore;
    };
  }
  const HelperRun run = orvo::testing::runHelper(folder.helper(), c.mode, options);

  orvo::testing::expectOrderlyEnd(run);
  orvo::testing::expectEvents(run, scene.offered, c.events);
  server::listening(true);
  mirror().listening(true);
  EXPECT_EQ(orvo::testing::catalogRequests() - primaryBefore, c.primaryRequests);
  EXPECT_EQ(mirrorCatalogRequests() - mirrorBefore, c.mirrorRequests);
  EXPECT_EQ(run.handoff, c.installerStarted ? orvo::kHandoffStarted : orvo::kHandoffNone);
  orvo::testing::expectInstallerStarts(folder, c.installerStarted, c.installerStarted ? 1 : 0);
  if (c.installerStarted) {
    EXPECT_EQ(scene.artifactRequests(), 1u);
  }
  // A verified offer leaves the trust state at the accepted server's catalog; no refusal and no
  // failed or abandoned round changes it (a genuine catalog with nothing newer records its check).
  const orvo::testing::TrustStateFiles stateAfter = orvo::testing::readTrustState();
  const std::string first = c.events.empty() ? "" : c.events[0].state;
  if (first == kAvailable.state) {
    ASSERT_TRUE(stateAfter.state.has_value());
    EXPECT_NE(stateAfter.state->find("\"sequence\":" + std::to_string(scene.offered.sequence)),
              std::string::npos)
        << *stateAfter.state;
  } else if (first != kUpToDate.state) {
    EXPECT_TRUE(stateAfter == stateBefore) << "the trust state changed";
  }
}

INSTANTIATE_TEST_SUITE_P(CatalogMirrors, Mirrors, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
