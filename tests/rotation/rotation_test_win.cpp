// The change of the signing key end to end under Wine, as docs/key-rotation.md describes it:
// one installation's trust state, written by the old build of the helper (key A, the default
// catalog path), met by the new build (key B, A retired, a new catalog path). Every case starts
// from an empty state directory, lets the builds write the history it names by really running
// them, then runs one build once and checks every event the parent received, the hand-off and the
// installer's starts, which catalog path was requested, and the trust state left behind: unchanged
// after a refusal, and after an acceptance exactly the document the trust library writes for the
// accepted catalog under the accepting build's key.
//
// Every refused catalog reads "error"/"catalog_rejected" at the parent, whichever check refused
// it; what shows the check is its control row, which differs in that one factor and is accepted.
// The same holds for the one installer refused here ("error"/"framework_error").
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_catalogs.h"
#include "case_folder_win.h"
#include "catalog_route_win.h"
#include "documents.h"
#include "expected_events_win.h"
#include "helper_run_win.h"
#include "parent/orvo_parent.h"
#include "rules.h"
#include "scene_win.h"
#include "state_directory_win.h"
#include "trust_limits.h"
#include "wine_path.h"

namespace {

using orvo::parent::Mode;
using orvo::testing::Bytes;
using orvo::testing::CaseFolder;
using orvo::testing::CatalogFixture;
using orvo::testing::ExpectedEvent;
using orvo::testing::HelperRun;
using orvo::testing::kAvailable;
using orvo::testing::kDownloading;
using orvo::testing::kFrameworkError;
using orvo::testing::kInstalled;
using orvo::testing::kRejected;
using orvo::testing::ServerScene;
using orvo::trust::Ed25519KeyPair;
using orvo::trust::Policy;

// --- The two keys and the three builds ---------------------------------------------------------

enum class Key { a, b };
enum class Build { old, rotated, unretired };

struct BuildInfo {
  const char* program;  // Linux path of the test build
  const char* policy;   // Linux path of its policy document
  const char* path;     // the catalog path it requests
};

BuildInfo info(Build build) {
  switch (build) {
    case Build::old:
      return {ORVO_ROTATION_HELPER_OLD, ORVO_ROTATION_POLICY_OLD, ORVO_ROTATION_OLD_PATH};
    case Build::rotated:
      return {ORVO_ROTATION_HELPER_NEW, ORVO_ROTATION_POLICY_NEW, ORVO_ROTATION_NEW_PATH};
    case Build::unretired:
      return {ORVO_ROTATION_HELPER_UNRETIRED, ORVO_ROTATION_POLICY_UNRETIRED,
              ORVO_ROTATION_NEW_PATH};
  }
  throw std::logic_error("no such build");
}

Policy policyOf(Build build) {
  return orvo::testing::readPolicy(
      orvo::testing::readFileBytes(orvo::testing::windowsPath(info(build).policy)));
}

Ed25519KeyPair keyPair(Key key) {
  return key == Key::a
             ? orvo::testing::buildSigningKey()
             : orvo::testing::readSigningKey(orvo::testing::windowsPath(ORVO_ROTATION_KEY_B_FILE));
}

// A key's id, as a state records it and a policy retires it.
std::string keyId(Key key) {
  return orvo::trust::digest(keyPair(key).public_key);
}

// The release every catalog here offers (one patch step above the running one), signed with `key`
// at `sequence`, shaped for `build`'s policy. Catalogs made for one case share `now`, so that the
// same release comes back with the same fields.
CatalogFixture release(Key key, Build build, std::uint64_t sequence, std::uint64_t now) {
  CatalogFixture fixture = orvo::testing::catalogFixture(now, keyPair(key), policyOf(build));
  fixture.payload.sequence = sequence;
  return fixture;
}

const Bytes& installerProgram() {
  static const Bytes bytes = orvo::testing::buildOutputBytes(ORVO_STANDIN_INSTALLER);
  return bytes;
}

// --- What an installation went through before the case -----------------------------------------

// The sequence key A's catalogs had reached when the key was changed, and the one of the first
// catalog the new build accepted under key B (it starts again, far below).
constexpr std::uint64_t kSequenceUnderA = 41;
constexpr std::uint64_t kSequenceUnderB = 2;

enum class History {
  // The old build checked (mode "0") and accepted an A-signed catalog at the old path.
  oldBuildChecked,
  // That, and then the state's lane was changed to another channel's, nothing else.
  oldBuildCheckedOtherLane,
  // The old build's check, and then the new build checked and accepted a B-signed catalog at the
  // new path.
  rotated,
};

std::ostream& operator<<(std::ostream& out, History history) {
  switch (history) {
    case History::oldBuildChecked:
      return out << "old build checked";
    case History::oldBuildCheckedOtherLane:
      return out << "old build checked, lane changed";
    case History::rotated:
      return out << "rotated";
  }
  return out;
}

// One check by a built helper, run straight from its build folder (mode "0" loads no library),
// that must be accepted.
void checkAccepted(Build build, Key key, std::uint64_t sequence, std::uint64_t now) {
  const CatalogFixture fixture = release(key, build, sequence, now);
  orvo::testing::serveCatalogAt(info(build).path, orvo::testing::text(fixture.catalog()));
  const HelperRun run =
      orvo::testing::runHelper(orvo::testing::helperProgram(info(build).program), Mode::check);
  orvo::testing::expectOrderlyEnd(run);
  orvo::testing::expectEvents(run, fixture.payload, {kAvailable});
}

// Rewrites state.json with another lane, every other field as it was.
void moveStateToAnotherLane() {
  const auto files = orvo::testing::readTrustState();
  if (!files.state) {
    throw std::runtime_error("no state to change");
  }
  auto state = orvo::trust::read_state(orvo::testing::to_bytes(*files.state));
  if (!state) {
    throw std::runtime_error("the state cannot be read");
  }
  const std::string ownLane = state->lane;
  state->lane = "production/beta/windows/x86_64";
  if (state->lane == ownLane) {
    throw std::logic_error("the other lane is the build's own");
  }
  orvo::testing::writeHelperStateFile("state.json", orvo::trust::write_state(*state));
}

void live(History history, std::uint64_t now) {
  checkAccepted(Build::old, Key::a, kSequenceUnderA, now);
  if (history == History::oldBuildCheckedOtherLane) {
    moveStateToAnotherLane();
  }
  if (history == History::rotated) {
    checkAccepted(Build::rotated, Key::b, kSequenceUnderB, now);
  }
}

// --- The trust state ---------------------------------------------------------------------------

// The exact state.json the trust library writes when `build` accepts `payload` (signed with `key`)
// over a state that held no other release (the case's history only ever saw the same one), and
// reads its clock at `lastChecked`.
std::string acceptedState(Build build, Key key, const orvo::trust::Payload& payload,
                          std::uint64_t lastChecked) {
  const Policy policy = policyOf(build);
  orvo::trust::State state;
  state.schema = orvo::trust::kSchema;
  state.lane =
      policy.environment + "/" + policy.channel + "/" + policy.platform + "/" + policy.architecture;
  state.key_id = keyId(key);
  state.sequence = payload.sequence;
  state.payload_sha256 =
      orvo::trust::digest(orvo::testing::to_bytes(CatalogFixture::payload_json(payload)));
  state.last_checked_at = lastChecked;
  state.identities = {{payload.release_id, payload.sha256, orvo::trust::immutable_identity(payload),
                       payload.version, payload.build}};
  return orvo::trust::write_state(state);
}

// --- Table of cases ----------------------------------------------------------------------------

struct Case {
  const char* name;
  History history;
  Build build;  // the build that runs in the case
  Key signer;   // the key the catalog it is served (at its own path) is signed with
  std::uint64_t sequence;
  Mode mode = Mode::check;  // "2" offers the installer stand-in
  // In mode "2", the key whose signature of the installer the catalog carries, when not its own.
  std::optional<Key> installerSigner = {};
  std::vector<ExpectedEvent> events;
  // Accepted: the state moves to the signer's key and this catalog; refused: nothing changes.
  bool accepted;
  bool installerStarted = false;         // once, silently, by the framework
  std::vector<std::string> logged = {};  // lines the framework stand-in must have recorded
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << c.name;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // The change itself: the state under A gives way, the first B catalog installs.
      {.name = "new_build_installs_first_b_catalog_over_state_under_a",
       .history = History::oldBuildChecked,
       .build = Build::rotated,
       .signer = Key::b,
       .sequence = 1,
       .mode = Mode::install,
       .events = kInstalled,
       .accepted = true,
       .installerStarted = true,
       .logged = {"downloaded 1", "run_installer 1"}},
      // ... and its installer is checked with B: one signed with A is never started, though the
      // catalog that describes it is accepted.
      {.name = "new_build_refuses_installer_signed_with_a",
       .history = History::oldBuildChecked,
       .build = Build::rotated,
       .signer = Key::b,
       .sequence = 1,
       .mode = Mode::install,
       .installerSigner = Key::a,
       .events = {kAvailable, kDownloading, kFrameworkError},
       .accepted = true,
       .logged = {"error_callback signature"}},
      // ... unless the build forgot to retire A: the state under A is an invalid state.
      {.name = "build_without_a_retired_refuses_state_under_a",
       .history = History::oldBuildChecked,
       .build = Build::unretired,
       .signer = Key::b,
       .sequence = 1,
       .mode = Mode::install,
       .events = {kRejected},
       .accepted = false},
      // ... and only a state of this lane gives way: another lane's is an invalid state.
      {.name = "new_build_refuses_state_under_a_of_another_lane",
       .history = History::oldBuildCheckedOtherLane,
       .build = Build::rotated,
       .signer = Key::b,
       .sequence = 1,
       .mode = Mode::install,
       .events = {kRejected},
       .accepted = false},

      // Once the state is B's: the next B catalog at the new path is accepted ...
      {.name = "after_change_newer_b_catalog_accepted",
       .history = History::rotated,
       .build = Build::rotated,
       .signer = Key::b,
       .sequence = kSequenceUnderB + 1,
       .events = {kAvailable},
       .accepted = true},
      // ... the same catalog signed with A is not (A verifies nothing any more) ...
      {.name = "after_change_a_signed_catalog_at_new_path_refused",
       .history = History::rotated,
       .build = Build::rotated,
       .signer = Key::a,
       .sequence = kSequenceUnderB + 1,
       .events = {kRejected},
       .accepted = false},
      // ... and an older B catalog is a rollback.
      {.name = "after_change_older_b_catalog_is_rollback",
       .history = History::rotated,
       .build = Build::rotated,
       .signer = Key::b,
       .sequence = kSequenceUnderB - 1,
       .events = {kRejected},
       .accepted = false},

      // The old build (an old installer run again) keeps working on its own state ...
      {.name = "old_build_accepts_next_a_catalog_over_state_under_a",
       .history = History::oldBuildChecked,
       .build = Build::old,
       .signer = Key::a,
       .sequence = kSequenceUnderA + 1,
       .events = {kAvailable},
       .accepted = true},
      // ... and refuses the state the new build wrote under B.
      {.name = "old_build_refuses_state_under_b",
       .history = History::rotated,
       .build = Build::old,
       .signer = Key::a,
       .sequence = kSequenceUnderA + 1,
       .events = {kRejected},
       .accepted = false},
  };
  return table;
}

class KeyChange : public ::testing::TestWithParam<Case> {};

TEST_P(KeyChange, EndsAsItsRowStates) {
  const Case& c = GetParam();
  SCOPED_TRACE(::testing::Message() << "history: " << c.history);
  const std::uint64_t now = orvo::testing::wallClock();
  const CaseFolder folder(std::string("rotation_") + c.name, info(c.build).program,
                          ORVO_STANDIN_WINSPARKLE, ORVO_STANDIN_WEBVIEW2LOADER);
  folder.configure({});
  ServerScene scene(
      release(c.signer, c.build, c.sequence, now));  // empty server and state directory
  live(c.history, now);
  ASSERT_FALSE(HasFailure()) << "the history did not go as the row states";
  const orvo::testing::TrustStateFiles before = orvo::testing::readTrustState();
  ASSERT_TRUE(before.state.has_value());

  // The case's catalog at the path the build requests; the other build's path is left alone.
  const std::string requested = info(c.build).path;
  const std::string other =
      requested == ORVO_ROTATION_OLD_PATH ? ORVO_ROTATION_NEW_PATH : ORVO_ROTATION_OLD_PATH;
  const std::size_t requestedBefore = orvo::testing::requestsFor(requested);
  const std::size_t otherBefore = orvo::testing::requestsFor(other);
  if (c.mode == Mode::install) {
    scene.describeArtifact(installerProgram());
    if (c.installerSigner) {
      scene.fixture.payload.ed_signature =
          CatalogFixture(keyPair(*c.installerSigner)).sign_base64(installerProgram());
    }
    scene.serveArtifact(installerProgram());
  }
  scene.serve(requested);
  const std::uint64_t start = orvo::testing::wallClock();
  const HelperRun run = orvo::testing::runHelper(folder.helper(), c.mode);
  const std::uint64_t end = orvo::testing::wallClock();

  orvo::testing::expectOrderlyEnd(run);
  orvo::testing::expectEvents(run, scene.offered, c.events);
  EXPECT_EQ(orvo::testing::requestsFor(requested) - requestedBefore, 1u);
  EXPECT_EQ(orvo::testing::requestsFor(other), otherBefore);
  EXPECT_EQ(run.handoff, c.installerStarted ? orvo::kHandoffStarted : orvo::kHandoffNone);
  orvo::testing::expectInstallerStarts(folder, c.installerStarted, c.installerStarted ? 1 : 0);
  for (const std::string& line : c.logged) {
    EXPECT_TRUE(folder.logged(line)) << line;
  }

  const orvo::testing::TrustStateFiles after = orvo::testing::readTrustState();
  EXPECT_EQ(after.initialized, before.initialized);
  if (!c.accepted) {
    EXPECT_EQ(after.state, before.state);
    return;
  }
  ASSERT_TRUE(after.state.has_value());
  const auto state = orvo::trust::read_state(orvo::testing::to_bytes(*after.state));
  ASSERT_TRUE(state.has_value()) << *after.state;
  EXPECT_EQ(state->key_id, keyId(c.signer));
  EXPECT_GE(state->last_checked_at, start);
  EXPECT_LE(state->last_checked_at, end);
  EXPECT_EQ(*after.state, acceptedState(c.build, c.signer, scene.offered, state->last_checked_at));
}

INSTANTIATE_TEST_SUITE_P(Rotation, KeyChange, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

// The premise of the table: the three builds carry the same policy but for the key and the
// retired ids, as the configure step made them, and the new builds request another path.
TEST(RotationBuilds, DifferOnlyInKeyRetiredKeysAndCatalogPath) {
  const Policy old = policyOf(Build::old);
  EXPECT_EQ(old.public_key, keyPair(Key::a).public_key);
  EXPECT_TRUE(old.retired_key_ids.empty());

  Policy expected = old;
  expected.public_key = keyPair(Key::b).public_key;
  EXPECT_EQ(policyOf(Build::unretired), expected);
  expected.retired_key_ids = {keyId(Key::a)};
  EXPECT_EQ(policyOf(Build::rotated), expected);

  EXPECT_NE(std::string(info(Build::rotated).path), info(Build::old).path);
}

}  // namespace
