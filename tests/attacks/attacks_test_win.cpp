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
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "attack_run_win.h"
#include "base64.h"
#include "build_catalogs.h"
#include "case_folder_win.h"
#include "catalog_route_win.h"
#include "crypto.h"
#include "orvo_deployment.h"
#include "orvo_update_trust.h"
#include "parent/orvo_parent.h"
#include "rules.h"
#include "server_control.h"
#include "state_directory_win.h"
#include "swap_attempts.h"
#include "trust_limits.h"
#include "wine_path.h"

#include <windows.h>

namespace {

namespace server = orvo::testing::server;
using orvo::parent::Mode;
using orvo::testing::AttackRun;
using orvo::testing::Bytes;
using orvo::testing::CaseFolder;
using orvo::testing::CatalogFixture;

constexpr std::uint64_t kDay = 86400;

std::uint64_t wallClock() {
  return static_cast<std::uint64_t>(_time64(nullptr));
}

Bytes asBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

const Bytes& installerProgram() {
  static const Bytes bytes =
      asBytes(orvo::testing::readFileBytes(orvo::testing::windowsPath(ORVO_STANDIN_INSTALLER)));
  return bytes;
}

// Other bytes of the installer's size: the installer with one byte in its middle changed.
Bytes otherProgram() {
  Bytes bytes = installerProgram();
  bytes[bytes.size() / 2] ^= 0x5a;
  return bytes;
}

// Points the payload at `artifact`: size, SHA-256, its EdDSA signature and the URL.
void describeArtifact(CatalogFixture& fixture, const Bytes& artifact) {
  fixture.payload.size = artifact.size();
  fixture.payload.sha256 = orvo::trust::digest(artifact);
  fixture.payload.ed_signature = fixture.sign_base64(artifact);
  fixture.set_url();
}

// The path part of an artifact URL on the test server.
std::string artifactPathOf(const CatalogFixture& fixture, const std::string& url) {
  return url.substr(fixture.policy.artifact_prefix.size() - 1);
}

// Everything one row works with while it prepares and runs.
struct Scene {
  explicit Scene(const std::string& name)
      : folder("attack_" + name, ORVO_ATTACK_HELPER, ORVO_STANDIN_WINSPARKLE,
               ORVO_STANDIN_WEBVIEW2LOADER),
        fixture(orvo::testing::buildCatalogFixture(wallClock())) {
    server::reset();
    orvo::testing::resetHelperStateDirectory();
    describeArtifact(fixture, installerProgram());
    serve();
    serveArtifact(installerProgram());
  }

  // Serves the fixture's catalog and remembers its payload as the offer the events must carry.
  void serve() {
    serveText(orvo::testing::text(fixture.catalog()));
    offered = fixture.payload;
  }

  void serveText(const std::string& body) { orvo::testing::serveCatalog(body); }

  // Serves `bytes` at the URL of the fixture's payload.
  void serveArtifact(const Bytes& bytes) const {
    server::route(
        artifactPathOf(fixture, fixture.payload.url), "body",
        {{"base64", orvo::trust::base64_encode(bytes)}, {"type", "application/octet-stream"}});
  }

  // This installation accepted the fixture's catalog at `at`: verified by the trust library in
  // this process (the same user, the same state directory, the same call the helper makes).
  void acceptedAt(std::uint64_t at) const {
    const Bytes catalog = fixture.catalog();
    const std::string directory = orvo::testing::helperStateDirectoryUtf8();
    const std::string_view policy = orvo::deployment::kPolicyDocument;
    OrvoVerifiedOffer* offer = nullptr;
    const std::int32_t result = orvo_update_trust_verify(
        catalog.data(), catalog.size(), reinterpret_cast<const std::uint8_t*>(policy.data()),
        policy.size(), reinterpret_cast<const std::uint8_t*>(directory.data()), directory.size(),
        at, &offer);
    orvo_update_trust_offer_free(offer);
    if (result != 0) {
      throw std::runtime_error("the earlier catalog was not accepted: " + std::to_string(result));
    }
  }

  // This installation accepted the fixture's catalog through a whole helper run in mode "0".
  void acceptedByTheHelper() {
    serve();
    const AttackRun run = orvo::testing::runAttack(folder, Mode::check);
    if (run.events.size() != 1 || std::string_view(run.events[0].state) != "available") {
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

  std::size_t requestsFor(const std::string& path) const {
    std::size_t count = 0;
    for (const auto& request : server::requests()) {
      if (request.at("path").get<std::string>() == path) {
        ++count;
      }
    }
    return count;
  }

  CaseFolder folder;
  CatalogFixture fixture;
  orvo::trust::Payload offered;                  // the payload of the served catalog
  std::optional<unsigned long> swapperExitCode;  // the swapping child's result, if it ran
};

// --- Expected outcomes ---------------------------------------------------------------------------

struct Expected {
  const char* state;
  const char* detail;
  bool offer;  // carries the offered release's version and build (else both empty)
};
const Expected kAvailable{"available", "verified", true};
const Expected kDownloading{"downloading", "verified", true};
const Expected kVerifying{"downloading", "verifying", true};
const Expected kReady{"ready", "verified", true};
const Expected kInstalling{"installing", "verified", true};
const Expected kRejected{"error", "catalog_rejected", false};
const Expected kCheckFailed{"error", "check_failed", false};
const Expected kFrameworkError{"error", "framework_error", false};
const std::vector<Expected> kInstalled = {kAvailable, kDownloading, kVerifying, kReady,
                                          kInstalling};

// What the run must do to the trust state on disk.
enum class TrustState {
  unchanged,  // byte for byte as before the run: the catalog was refused
  updated,    // rewritten: a genuine catalog was accepted
  any,        // accepted by the check before the attack struck; not examined
};

struct Row {
  const char* name;
  Mode mode;
  std::function<void(Scene&)> arrange;
  std::vector<Expected> events;
  std::int32_t handoff;
  std::size_t installerStarts;
  TrustState trustState;
  bool frameworkLoaded;          // WinSparkle.dll was loaded (the stand-in logged "loaded")
  std::size_t artifactRequests;  // downloads of the offered artifact during the run
  // Called at every read of the block while the helper runs (true: the parent leaves).
  std::function<bool(Scene&, const orvo::parent::Snapshot&)> during = {};
  // Further checks after the run.
  std::function<void(const Scene&, const AttackRun&)> verify = {};
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

// --- Arrangements --------------------------------------------------------------------------------

// An earlier release accepted now, then the next release offered: the catalog every catalog
// attack below starts from, which the helper would accept if the attack changed nothing.
void acceptedThenNext(Scene& s) {
  s.acceptedAt(s.fixture.now);
  s.nextRelease();
}

// As above, and the next release is what the server offers: its acceptance must move the state.
void acceptedThenNextServed(Scene& s) {
  acceptedThenNext(s);
  s.serve();
}

// The served text: the envelope of the payload whose bytes were changed after they were signed.
void forgeSignedPayload(Scene& s) {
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
void servePaddedTo(Scene& s, std::size_t size) {
  acceptedThenNext(s);
  std::string body = orvo::testing::text(s.fixture.catalog());
  ASSERT_LT(body.size(), size);
  body.append(size - body.size(), ' ');
  s.serveText(body);
  s.offered = s.fixture.payload;
}

constexpr std::size_t kCatalogBound = 131072;  // the helper's largest catalog body
constexpr int kTrickleBytes = 4096;

void plant(const Scene& s, const char* libraryLinuxPath, const wchar_t* asName) {
  const std::wstring source = orvo::testing::windowsPath(libraryLinuxPath);
  const std::filesystem::path target = s.folder.path() / asName;
  ASSERT_NE(orvo::testing::readFileBytes(source), orvo::testing::readFileBytes(target));
  ASSERT_TRUE(CopyFileW(source.c_str(), target.c_str(), FALSE)) << GetLastError();
}

// The swapping child runs once the installer is checked ("ready"), while the framework stand-in
// waits before asking for it to be run; the stand-in goes on once the child has ended.
bool swapWhenReady(Scene& s, const orvo::parent::Snapshot& snapshot) {
  if (s.swapperExitCode || !orvo::testing::holdsEvent(snapshot, "ready", "verified")) {
    return false;
  }
  const auto handed = s.folder.handedPath();
  if (!handed) {
    throw std::runtime_error("ready without a handed-over installer");
  }
  s.swapperExitCode = orvo::testing::runChild(orvo::testing::windowsPath(ORVO_ATTACK_SWAPPER),
                                              {*handed, s.folder.file("WinSparkle.dll").wstring()});
  std::ofstream(s.folder.file("go")) << "go\n";
  return false;
}

void expectSwapRefused(const Scene& s, const AttackRun&) {
  ASSERT_TRUE(s.swapperExitCode.has_value());
  const unsigned long code = *s.swapperExitCode;
  ASSERT_LT(code, orvo::testing::kSwapUsage) << "the child could not try: " << code;
  for (std::size_t i = 0; i < orvo::testing::kSwapAttempts.size(); ++i) {
    EXPECT_EQ(code & (1UL << i), 0u) << orvo::testing::kSwapAttempts[i] << " succeeded";
  }
  // The file that was started is the one that was verified.
  const auto handed = s.folder.handedPath();
  ASSERT_TRUE(handed.has_value());
  EXPECT_EQ(asBytes(orvo::testing::readFileBytes(*handed)), installerProgram());
}

// --- The table -----------------------------------------------------------------------------------

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // Controls: the starting points of the attacks below are accepted when nothing is changed.
      {"control_next_release_is_offered",
       Mode::check,
       acceptedThenNextServed,
       {kAvailable},
       0,
       0,
       TrustState::updated,
       false,
       0,
       {},
       {}},
      {"control_catalog_of_exactly_the_size_bound_is_read",
       Mode::check,
       [](Scene& s) { servePaddedTo(s, kCatalogBound); },
       {kAvailable},
       0,
       0,
       TrustState::updated,
       false,
       0},
      {"control_installation_starts_the_verified_installer", Mode::install, [](Scene&) {},
       kInstalled, 2, 1, TrustState::any, true, 1},

      // Catalogs that must be refused before anything is downloaded or loaded.
      {"forged_signature",
       Mode::install,
       forgeSignedPayload,
       {kRejected},
       0,
       0,
       TrustState::unchanged,
       false,
       0},
      {"signature_by_another_key",
       Mode::install,
       [](Scene& s) {
         acceptedThenNext(s);
         s.fixture.key = *orvo::trust::ed25519_generate();
         describeArtifact(s.fixture, installerProgram());
         s.serve();
       },
       {kRejected},
       0,
       0,
       TrustState::unchanged,
       false,
       0},
      {"rollback_to_older_catalog",
       Mode::install,
       [](Scene& s) {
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
       {kRejected},
       0,
       0,
       TrustState::unchanged,
       false,
       0},
      {"freeze_expired_catalog_replayed",
       Mode::install,
       [](Scene& s) {
         // Accepted two days ago while it was valid; replayed the same bytes after its expiry.
         const std::uint64_t then = s.fixture.now - 2 * kDay;
         s.fixture.payload.issued_at = then - 60;
         s.fixture.payload.expires_at = then + kDay;
         s.acceptedAt(then);
         s.serve();
       },
       {kRejected},
       0,
       0,
       TrustState::unchanged,
       false,
       0},
      {"catalog_for_another_lane",
       Mode::install,
       [](Scene& s) {
         acceptedThenNext(s);
         s.fixture.payload.channel = "beta";
         s.serve();
       },
       {kRejected},
       0,
       0,
       TrustState::unchanged,
       false,
       0},
      {"catalog_for_another_product",
       Mode::install,
       [](Scene& s) {
         acceptedThenNext(s);
         s.fixture.payload.product = "another-game";
         s.serve();
       },
       {kRejected},
       0,
       0,
       TrustState::unchanged,
       false,
       0},
      {"reused_release_id_with_another_artifact",
       Mode::install,
       [](Scene& s) {
         // The accepted release announced again under a higher sequence, pointing at other bytes
         // that are signed and served like a genuine artifact.
         s.acceptedAt(s.fixture.now);
         s.fixture.payload.sequence += 1;
         describeArtifact(s.fixture, otherProgram());
         s.serveArtifact(otherProgram());
         s.serve();
       },
       {kRejected},
       0,
       0,
       TrustState::unchanged,
       false,
       0},

      // Catalog servers that misbehave: the download itself fails.
      {"oversized_catalog",
       Mode::install,
       [](Scene& s) { servePaddedTo(s, kCatalogBound + 1); },
       {kCheckFailed},
       0,
       0,
       TrustState::unchanged,
       false,
       0},
      {"slow_catalog_server",
       Mode::install,
       [](Scene& s) {
         acceptedThenNext(s);
         server::route(orvo::testing::catalogPath(), "trickle",
                       {{"size", kTrickleBytes}, {"interval", 0.5}});
       },
       {kCheckFailed},
       0,
       0,
       TrustState::unchanged,
       false,
       0,
       {},
       [](const Scene&, const AttackRun&) {
         // The helper gave up while the server was still trickling.
         for (const auto& request : server::requests()) {
           if (request.at("path").get<std::string>() == orvo::testing::catalogPath()) {
             EXPECT_LT(request.value("sent", 0), kTrickleBytes);
           }
         }
       }},
      {"redirect_to_another_location",
       Mode::install,
       [](Scene& s) {
         // The redirect's target serves the genuine next catalog: had the helper followed it, the
         // target's request would be logged and the release offered.
         acceptedThenNext(s);
         const std::string target = "/mirror/catalog.json";
         server::route(target, "body", {{"text", orvo::testing::text(s.fixture.catalog())}});
         server::route(orvo::testing::catalogPath(), "redirect",
                       {{"status", 302}, {"location", target}});
       },
       {kCheckFailed},
       0,
       0,
       TrustState::unchanged,
       false,
       0,
       {},
       [](const Scene& s, const AttackRun&) {
         EXPECT_EQ(s.requestsFor("/mirror/catalog.json"), 0u);
       }},

      // Attacks after a genuine verification: the installer must never start.
      {"artifact_differs_from_offer",
       Mode::install,
       [](Scene& s) {
         // The server delivers other bytes of the same size, carrying a valid EdDSA signature,
         // so only the helper's own check against the offer's SHA-256 stands in the way.
         const Bytes other = otherProgram();
         s.fixture.payload.ed_signature = s.fixture.sign_base64(other);
         s.serve();
         s.serveArtifact(other);
       },
       {kAvailable, kDownloading, kVerifying, kFrameworkError},
       0,
       0,
       TrustState::any,
       true,
       1,
       {},
       [](const Scene& s, const AttackRun&) {
         EXPECT_TRUE(s.folder.logged("downloaded 0"));
         EXPECT_FALSE(s.folder.logged("run_installer 1"));
       }},
      {"installer_swapped_after_check", Mode::install,
       [](Scene& s) { s.folder.configure({"pause_for=go"}); }, kInstalled, 2, 1, TrustState::any,
       true, 1, swapWhenReady, expectSwapRefused},
      {"planted_webview2loader_beside_helper",
       Mode::install,
       [](Scene& s) {
         // A working library (it records "loaded" when anything loads it) under the other's name.
         plant(s, ORVO_STANDIN_WINSPARKLE, L"WebView2Loader.dll");
       },
       {kCheckFailed},
       0,
       0,
       TrustState::any,
       false,
       0},
      {"planted_winsparkle_beside_helper",
       Mode::install,
       [](Scene& s) { plant(s, ORVO_STANDIN_WINSPARKLE_NO_BRIDGE, L"WinSparkle.dll"); },
       {kCheckFailed},
       0,
       0,
       TrustState::any,
       false,
       0},
      {"second_installer_start",
       Mode::install,
       [](Scene& s) { s.folder.configure({"run_twice=1"}); },
       kInstalled,
       2,
       1,
       TrustState::any,
       true,
       1,
       {},
       [](const Scene& s, const AttackRun&) {
         EXPECT_TRUE(s.folder.logged("run_installer 1"));
         EXPECT_TRUE(s.folder.logged("run_installer -1"));
       }},
  };
  return table;
}

void expectEvents(const AttackRun& run, const Scene& scene, const std::vector<Expected>& expected) {
  ASSERT_EQ(run.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const orvo::Event& event = run.events[i];
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_TRUE(orvo::eventValid(event));
    EXPECT_STREQ(event.state, expected[i].state);
    EXPECT_STREQ(event.detail, expected[i].detail);
    EXPECT_STREQ(event.version, expected[i].offer ? scene.offered.version.c_str() : "");
    EXPECT_STREQ(event.build, expected[i].offer ? scene.offered.build.c_str() : "");
  }
}

class Attack : public ::testing::TestWithParam<Row> {};

TEST_P(Attack, EndsAsItsRowStates) {
  const Row& row = GetParam();
  Scene scene(row.name);
  row.arrange(scene);
  ASSERT_FALSE(HasFatalFailure());
  const orvo::testing::TrustStateFiles before = orvo::testing::readTrustState();
  const std::string artifactPath = artifactPathOf(scene.fixture, scene.offered.url);
  const std::size_t catalogRequestsBefore = orvo::testing::catalogRequests();
  const std::size_t artifactRequestsBefore = scene.requestsFor(artifactPath);

  orvo::testing::BlockWatcher watcher;
  if (row.during) {
    watcher = [&](const orvo::parent::Snapshot& snapshot) { return row.during(scene, snapshot); };
  }
  const AttackRun run = orvo::testing::runAttack(scene.folder, row.mode, watcher);

  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.exited, 1);
  expectEvents(run, scene, row.events);
  EXPECT_EQ(run.handoff, row.handoff);
  EXPECT_EQ(orvo::testing::catalogRequests() - catalogRequestsBefore, 1u);
  EXPECT_EQ(scene.requestsFor(artifactPath) - artifactRequestsBefore, row.artifactRequests);
  EXPECT_EQ(scene.folder.logged("loaded"), row.frameworkLoaded);

  const auto starts = orvo::testing::installerStarts(scene.folder, row.handoff == 2);
  ASSERT_EQ(starts.size(), row.installerStarts);
  if (!starts.empty()) {
    std::string expected = "\"";
    expected += orvo::testing::narrow(*scene.folder.handedPath());
    expected += "\" /S";
    EXPECT_EQ(starts.front(), expected);
  }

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
