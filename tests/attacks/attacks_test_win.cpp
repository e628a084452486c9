// Attacks on the update path, end to end under Wine. Each row is named after what it defends and
// runs the helper (the session test build, pinned to the stand-in libraries) through the parent
// client in its own case folder, against the HTTPS test server, the real trust library and the
// real per-user state directory. A row states everything the parent and the machine must show
// afterwards: the events in order (state, detail, and whether they carry the offer), `handoff`,
// exit code 0 and `exited` 1, how often the installer stand-in was started, whether the framework
// library was ever loaded, how many artifact downloads reached the server, and whether the trust
// state on disk stayed byte for byte as it was before the run (every refused catalog), was
// updated (the control rows), or may change (attacks that come after a genuine verification).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base64.h"
#include "case_folder_win.h"
#include "catalog_route_win.h"
#include "crypto.h"
#include "expected_events_win.h"
#include "helper_run_win.h"
#include "orvo_update_trust.h"
#include "parent/orvo_parent.h"
#include "rules.h"
#include "scene_win.h"
#include "server_control.h"
#include "state_directory_win.h"
#include "swap_attempts.h"
#include "trust_limits.h"
#include "wine_path.h"

#include <windows.h>

namespace {

namespace server = orvo::testing::server;
using orvo::parent::Mode;
using orvo::testing::Bytes;
using orvo::testing::CaseFolder;
using orvo::testing::CatalogFixture;
using orvo::testing::ExpectedEvent;
using orvo::testing::HelperRun;
using orvo::testing::kAvailable;
using orvo::testing::kCheckFailed;
using orvo::testing::kDownloading;
using orvo::testing::kFrameworkError;
using orvo::testing::kInstalled;
using orvo::testing::kReady;
using orvo::testing::kRejected;
using orvo::testing::kVerifying;

constexpr std::uint64_t kDay = 86400;

const Bytes& installerProgram() {
  static const Bytes bytes = orvo::testing::buildOutputBytes(ORVO_STANDIN_INSTALLER);
  return bytes;
}

// Other bytes of the installer's size: the installer with one byte in its middle changed.
Bytes otherProgram() {
  Bytes bytes = installerProgram();
  bytes[bytes.size() / 2] ^= 0x5a;
  return bytes;
}

// Everything one row works with while it prepares and runs: the server reset and offering the
// installer, a fresh state directory, and the row's own case folder.
struct AttackScene : orvo::testing::ServerScene {
  explicit AttackScene(const std::string& name)
      : folder("attack_" + name, ORVO_ATTACK_HELPER, ORVO_STANDIN_WINSPARKLE,
               ORVO_STANDIN_WEBVIEW2LOADER) {
    offer(installerProgram());
  }

  // Serves `body` as the catalog; the offer the events must carry stays the one served last.
  void serveText(const std::string& body) { orvo::testing::serveCatalog(body); }

  // This installation accepted the fixture's catalog at `at`: verified by the trust library in
  // this process (the same user, the same state directory, the same call the helper makes).
  void acceptedAt(std::uint64_t at) const {
    const std::int32_t result = orvo::testing::verifyWithBuiltInPolicy(
        fixture.catalog(), orvo::testing::helperStateDirectoryUtf8(), at);
    if (result != ORVO_UPDATE_TRUST_OK) {
      throw std::runtime_error("the earlier catalog was not accepted: " + std::to_string(result));
    }
  }

  // This installation accepted the fixture's catalog through a whole helper run in mode "0".
  void acceptedByTheHelper() {
    serve();
    const HelperRun run = orvo::testing::runHelper(folder.helper(), Mode::check);
    if (run.events.size() != 1 || std::string_view(run.events[0].state) != kAvailable.state) {
      throw std::runtime_error("the helper did not accept the earlier catalog");
    }
  }

  // Moves the fixture on to the next release (0.1.x+1) with the next sequence: a catalog the
  // installation would accept after the current one.
  void nextRelease() {
    const std::uint64_t build = std::stoull(fixture.payload.build) + 1;
    const std::string& version = fixture.payload.version;
    fixture.payload.version = version.substr(0, version.rfind('.') + 1) + std::to_string(build);
    fixture.payload.build = std::to_string(build);
    fixture.payload.release_id = "r-" + fixture.payload.version;
    fixture.payload.sequence += 1;
  }

  CaseFolder folder;
  std::optional<unsigned long> swapperExitCode;  // the swapping child's result, if it ran
};

// --- Expected outcomes ---------------------------------------------------------------------------

// What the run must do to the trust state on disk.
enum class TrustState {
  unchanged,  // byte for byte as before the run: the catalog was refused
  updated,    // rewritten: a genuine catalog was accepted
  any,        // accepted by the check before the attack struck; not examined
};

struct Row {
  const char* name;
  Mode mode;
  std::function<void(AttackScene&)> arrange;
  std::vector<ExpectedEvent> events = {};  // every event the parent receives, in order
  std::int32_t handoff = orvo::kHandoffNone;
  std::size_t installerStarts = 0;
  TrustState trustState;
  bool frameworkLoaded = false;      // WinSparkle.dll was loaded (the stand-in logged "loaded")
  std::size_t artifactRequests = 0;  // downloads of the offered artifact during the run
  // Called at every read of the block while the helper runs (true: the parent leaves).
  std::function<bool(AttackScene&, const orvo::parent::Snapshot&)> during = {};
  // Further checks after the run.
  std::function<void(const AttackScene&, const HelperRun&)> verify = {};
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

// A row whose run installs: every event of an installation, the hand-off made, the installer
// started once, the framework loaded and the offered artifact downloaded once.
Row installing(Row row) {
  row.events = kInstalled;
  row.handoff = orvo::kHandoffStarted;
  row.installerStarts = 1;
  row.frameworkLoaded = true;
  row.artifactRequests = 1;
  return row;
}

// --- Arrangements --------------------------------------------------------------------------------

// An earlier release accepted now, then the next release offered: the catalog every catalog
// attack below starts from, which the helper would accept if the attack changed nothing.
void acceptedThenNext(AttackScene& s) {
  s.acceptedAt(s.fixture.now);
  s.nextRelease();
}

// As above, and the next release is what the server offers: its acceptance must move the state.
void acceptedThenNextServed(AttackScene& s) {
  acceptedThenNext(s);
  s.serve();
}

// As above, and the next release offered with one change made to its payload after its
// signature was planned: the refusal must come from that change alone.
std::function<void(AttackScene&)> nextServedWith(void (*change)(orvo::trust::Payload&)) {
  return [change](AttackScene& s) {
    acceptedThenNext(s);
    change(s.fixture.payload);
    s.serve();
  };
}

// The served text: the envelope of the payload whose bytes were changed after they were signed.
void forgeSignedPayload(AttackScene& s) {
  acceptedThenNext(s);
  const Bytes signedPayload =
      orvo::testing::to_bytes(CatalogFixture::payload_json(s.fixture.payload));
  Bytes message = orvo::testing::to_bytes(orvo::trust::kSignatureContext);
  message.insert(message.end(), signedPayload.begin(), signedPayload.end());
  const std::string signature = s.fixture.sign_base64(message);
  // The signature is the genuine one of the unchanged payload.
  ASSERT_EQ(CatalogFixture::envelope_json(orvo::trust::kSchema,
                                          orvo::trust::base64_encode(signedPayload), signature),
            orvo::testing::text(s.fixture.catalog()));

  // The attacker points the signed release at other bytes.
  orvo::trust::Payload changed = s.fixture.payload;
  const Bytes other = otherProgram();
  changed.sha256 = orvo::trust::digest(other);
  changed.url = s.fixture.policy.artifact_prefix + changed.sha256 + "/OrvoSetup.exe";
  const Bytes changedPayload = orvo::testing::to_bytes(CatalogFixture::payload_json(changed));
  s.serveText(CatalogFixture::envelope_json(orvo::trust::kSchema,
                                            orvo::trust::base64_encode(changedPayload), signature));
}

// The genuine catalog padded with trailing blanks (still one JSON document) to `size` bytes.
void servePaddedTo(AttackScene& s, std::size_t size) {
  acceptedThenNext(s);
  std::string body = orvo::testing::text(s.fixture.catalog());
  ASSERT_LT(body.size(), size);
  body.append(size - body.size(), ' ');
  s.serveText(body);
  s.offered = s.fixture.payload;
}

constexpr std::size_t kCatalogBound = ORVO_UPDATE_TRUST_MAX_CATALOG_BYTES;
constexpr int kTrickleBytes = 4096;

void plant(const AttackScene& s, const char* libraryLinuxPath, const wchar_t* asName) {
  const std::wstring source = orvo::testing::windowsPath(libraryLinuxPath);
  const std::filesystem::path target = s.folder.path() / asName;
  ASSERT_NE(orvo::testing::readFileBytes(source), orvo::testing::readFileBytes(target));
  ASSERT_TRUE(CopyFileW(source.c_str(), target.c_str(), FALSE)) << GetLastError();
}

// The swapping child runs once the installer is checked ("ready"), while the framework stand-in
// waits before asking for it to be run; the stand-in goes on once the child has ended.
bool swapWhenReady(AttackScene& s, const orvo::parent::Snapshot& snapshot) {
  if (s.swapperExitCode || !orvo::testing::holdsEvent(snapshot, kReady)) {
    return false;
  }
  const auto handed = s.folder.handedPath();
  if (!handed) {
    throw std::runtime_error("ready without a handed-over installer");
  }
  s.swapperExitCode =
      orvo::testing::runProgram(orvo::testing::windowsPath(ORVO_ATTACK_SWAPPER),
                                {*handed, s.folder.file("WinSparkle.dll").wstring()});
  std::ofstream(s.folder.file("go")) << "go\n";
  return false;
}

void expectSwapRefused(const AttackScene& s, const HelperRun&) {
  ASSERT_TRUE(s.swapperExitCode.has_value());
  const unsigned long code = *s.swapperExitCode;
  ASSERT_LT(code, orvo::testing::kSwapUsage) << "the child could not try: " << code;
  for (std::size_t i = 0; i < orvo::testing::kSwapAttempts.size(); ++i) {
    EXPECT_EQ(code & (1UL << i), 0u) << orvo::testing::kSwapAttempts[i] << " succeeded";
  }
  // The file that was started is the one that was verified.
  const auto handed = s.folder.handedPath();
  ASSERT_TRUE(handed.has_value());
  EXPECT_EQ(orvo::testing::to_bytes(orvo::testing::readFileBytes(*handed)), installerProgram());
}

// --- The table -----------------------------------------------------------------------------------

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // Controls: the starting points of the attacks below are accepted when nothing is changed.
      {.name = "control_next_release_is_offered",
       .mode = Mode::check,
       .arrange = acceptedThenNextServed,
       .events = {kAvailable},
       .trustState = TrustState::updated},
      {.name = "control_catalog_of_exactly_the_size_bound_is_read",
       .mode = Mode::check,
       .arrange = [](AttackScene& s) { servePaddedTo(s, kCatalogBound); },
       .events = {kAvailable},
       .trustState = TrustState::updated},
      installing({.name = "control_installation_starts_the_verified_installer",
                  .mode = Mode::install,
                  .arrange = [](AttackScene&) {},
                  .trustState = TrustState::any}),

      // Catalogs that must be refused before anything is downloaded or loaded.
      {.name = "forged_signature",
       .mode = Mode::install,
       .arrange = forgeSignedPayload,
       .events = {kRejected},
       .trustState = TrustState::unchanged},
      {.name = "signature_by_another_key",
       .mode = Mode::install,
       .arrange =
           [](AttackScene& s) {
             acceptedThenNext(s);
             s.fixture.key = *orvo::trust::ed25519_generate();
             s.describeArtifact(installerProgram());
             s.serve();
           },
       .events = {kRejected},
       .trustState = TrustState::unchanged},
      {.name = "rollback_to_older_catalog",
       .mode = Mode::install,
       .arrange =
           [](AttackScene& s) {
             // The helper accepted the next release's catalog with sequence 5; the older release's
             // catalog, signed and still within its validity, comes back with sequence 4.
             const orvo::trust::Payload older = s.fixture.payload;
             s.nextRelease();
             s.fixture.payload.sequence = 5;
             s.acceptedByTheHelper();
             s.fixture.payload = older;
             s.fixture.payload.sequence = 4;
             s.serve();
           },
       .events = {kRejected},
       .trustState = TrustState::unchanged},
      {.name = "freeze_expired_catalog_replayed",
       .mode = Mode::install,
       .arrange =
           [](AttackScene& s) {
             // Accepted two days ago while it was valid; replayed the same bytes after its expiry.
             const std::uint64_t then = s.fixture.now - 2 * kDay;
             s.fixture.payload.issued_at = then - 60;
             s.fixture.payload.expires_at = then + kDay;
             s.acceptedAt(then);
             s.serve();
           },
       .events = {kRejected},
       .trustState = TrustState::unchanged},
      {.name = "catalog_for_another_lane",
       .mode = Mode::install,
       .arrange = nextServedWith([](orvo::trust::Payload& p) { p.channel = "beta"; }),
       .events = {kRejected},
       .trustState = TrustState::unchanged},
      {.name = "catalog_for_another_product",
       .mode = Mode::install,
       .arrange = nextServedWith([](orvo::trust::Payload& p) { p.product = "another-game"; }),
       .events = {kRejected},
       .trustState = TrustState::unchanged},
      {.name = "reused_release_id_with_another_artifact",
       .mode = Mode::install,
       .arrange =
           [](AttackScene& s) {
             // The accepted release announced again under a higher sequence, pointing at other
             // bytes that are signed and served like a genuine artifact.
             s.acceptedAt(s.fixture.now);
             s.fixture.payload.sequence += 1;
             s.describeArtifact(otherProgram());
             s.serveArtifact(otherProgram());
             s.serve();
           },
       .events = {kRejected},
       .trustState = TrustState::unchanged},

      // Catalog servers that misbehave: the download itself fails.
      {.name = "oversized_catalog",
       .mode = Mode::install,
       .arrange = [](AttackScene& s) { servePaddedTo(s, kCatalogBound + 1); },
       .events = {kCheckFailed},
       .trustState = TrustState::unchanged},
      {.name = "slow_catalog_server",
       .mode = Mode::install,
       .arrange =
           [](AttackScene& s) {
             acceptedThenNext(s);
             server::route(orvo::testing::catalogPath(), "trickle",
                           {{"size", kTrickleBytes}, {"interval", 0.5}});
           },
       .events = {kCheckFailed},
       .trustState = TrustState::unchanged,
       .verify =
           [](const AttackScene&, const HelperRun&) {
             // The helper gave up while the server was still trickling.
             for (const auto& request : server::requests()) {
               if (request.at("path").get<std::string>() == orvo::testing::catalogPath()) {
                 EXPECT_LT(request.value("sent", 0), kTrickleBytes);
               }
             }
           }},
      {.name = "redirect_to_another_location",
       .mode = Mode::install,
       .arrange =
           [](AttackScene& s) {
             // The redirect's target serves the genuine next catalog: had the helper followed it,
             // the target's request would be logged and the release offered.
             acceptedThenNext(s);
             const std::string target = "/mirror/catalog.json";
             server::route(target, "body", {{"text", orvo::testing::text(s.fixture.catalog())}});
             server::route(orvo::testing::catalogPath(), "redirect",
                           {{"status", 302}, {"location", target}});
           },
       .events = {kCheckFailed},
       .trustState = TrustState::unchanged,
       .verify =
           [](const AttackScene&, const HelperRun&) {
             EXPECT_EQ(orvo::testing::requestsFor("/mirror/catalog.json"), 0u);
           }},

      // Attacks after a genuine verification: the installer must never start.
      {.name = "artifact_differs_from_offer",
       .mode = Mode::install,
       .arrange =
           [](AttackScene& s) {
             // The server delivers other bytes of the same size, carrying a valid EdDSA signature,
             // so only the helper's own check against the offer's SHA-256 stands in the way.
             const Bytes other = otherProgram();
             s.fixture.payload.ed_signature = s.fixture.sign_base64(other);
             s.serve();
             s.serveArtifact(other);
           },
       .events = {kAvailable, kDownloading, kVerifying, kFrameworkError},
       .trustState = TrustState::any,
       .frameworkLoaded = true,
       .artifactRequests = 1,
       .verify =
           [](const AttackScene& s, const HelperRun&) {
             EXPECT_TRUE(s.folder.logged("downloaded 0"));
             EXPECT_FALSE(s.folder.logged("run_installer 1"));
           }},
      installing({.name = "installer_swapped_after_check",
                  .mode = Mode::install,
                  .arrange = [](AttackScene& s) { s.folder.configure({"pause_for=go"}); },
                  .trustState = TrustState::any,
                  .during = swapWhenReady,
                  .verify = expectSwapRefused}),
      {.name = "planted_webview2loader_beside_helper",
       .mode = Mode::install,
       .arrange =
           [](AttackScene& s) {
             // A working library (it records "loaded" when anything loads it) under the other's
             // name.
             plant(s, ORVO_STANDIN_WINSPARKLE, L"WebView2Loader.dll");
           },
       .events = {kCheckFailed},
       .trustState = TrustState::any},
      {.name = "planted_winsparkle_beside_helper",
       .mode = Mode::install,
       .arrange =
           [](AttackScene& s) { plant(s, ORVO_STANDIN_WINSPARKLE_NO_BRIDGE, L"WinSparkle.dll"); },
       .events = {kCheckFailed},
       .trustState = TrustState::any},
      installing({.name = "second_installer_start",
                  .mode = Mode::install,
                  .arrange = [](AttackScene& s) { s.folder.configure({"run_twice=1"}); },
                  .trustState = TrustState::any,
                  .verify =
                      [](const AttackScene& s, const HelperRun&) {
                        EXPECT_TRUE(s.folder.logged("run_installer 1"));
                        EXPECT_TRUE(s.folder.logged("run_installer -1"));
                      }}),
  };
  return table;
}

class Attack : public ::testing::TestWithParam<Row> {};

TEST_P(Attack, EndsAsItsRowStates) {
  const Row& row = GetParam();
  AttackScene scene(row.name);
  row.arrange(scene);
  ASSERT_FALSE(HasFatalFailure());
  const orvo::testing::TrustStateFiles before = orvo::testing::readTrustState();
  const std::size_t catalogRequestsBefore = orvo::testing::catalogRequests();
  const std::size_t artifactRequestsBefore = scene.artifactRequests();

  orvo::testing::RunOptions options;
  if (row.during) {
    options.leaveWhen = [&](const orvo::parent::Snapshot& snapshot) {
      return row.during(scene, snapshot);
    };
  }
  const HelperRun run = orvo::testing::runHelper(scene.folder.helper(), row.mode, options);

  orvo::testing::expectOrderlyEnd(run);
  orvo::testing::expectEvents(run, scene.offered, row.events);
  EXPECT_EQ(run.handoff, row.handoff);
  EXPECT_EQ(orvo::testing::catalogRequests() - catalogRequestsBefore, 1u);
  EXPECT_EQ(scene.artifactRequests() - artifactRequestsBefore, row.artifactRequests);
  EXPECT_EQ(scene.folder.logged("loaded"), row.frameworkLoaded);
  orvo::testing::expectInstallerStarts(scene.folder, row.handoff == orvo::kHandoffStarted,
                                       row.installerStarts);

  const orvo::testing::TrustStateFiles after = orvo::testing::readTrustState();
  switch (row.trustState) {
    case TrustState::unchanged:
      EXPECT_TRUE(before.state.has_value()) << "a refusal row starts from an accepted state";
      EXPECT_TRUE(after == before) << "the trust state changed";
      break;
    case TrustState::updated:
      ASSERT_TRUE(after.state.has_value());
      EXPECT_NE(after.state, before.state);
      EXPECT_NE(after.state->find("\"sequence\":" + std::to_string(scene.offered.sequence)),
                std::string::npos)
          << *after.state;
      break;
    case TrustState::any:
      break;
  }
  if (row.verify) {
    row.verify(scene, run);
  }
}

INSTANTIATE_TEST_SUITE_P(Attacks, Attack, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
