// The update check against a fake catalog download and a fake trust library, with a block in
// memory: the one event (or the reason word thrown) for each answer of the servers and the
// library, what went to the library, and how many servers were asked.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helper/check.h"
#include "helper/seams.h"
#include "helper/test_fakes_win.h"

namespace orvo::helper {
namespace {

using testing::BoundContext;
using testing::FakeCatalog;
using testing::fakeDownloads;
using testing::fakeOffer;
using testing::fakeVerification;
using testing::SeenEvent;
using namespace testing::events;

// The servers this build asks (the deployment's list, the primary first).
std::size_t serverCount() {
  return seams::catalogServers().size();
}

// `body` from every server of the build.
std::vector<FakeCatalog> everyServer(const FakeCatalog& answer) {
  return std::vector<FakeCatalog>(serverCount(), answer);
}

struct CheckRow {
  const char* name;
  std::vector<FakeCatalog> downloads;
  std::int32_t verifyResult;
  std::map<std::uint32_t, std::string> fields;
  std::int32_t revalidateResult;
  bool blockClosed;
  // What the check comes to: its events, or the reason word it throws (then no event).
  std::vector<SeenEvent> events;
  std::string thrown;
  // How many servers were asked, and how many catalogs went to the trust library.
  std::size_t asked;
  std::size_t verified;
};

const std::map<std::uint32_t, std::string> kOfferFields = {
    {ORVO_UPDATE_TRUST_FIELD_VERSION, "2.0.0"}, {ORVO_UPDATE_TRUST_FIELD_BUILD, "300"}};

TEST(Check, EachAnswerOfTheServersAndTheTrustLibraryGivesItsOutcome) {
  const FakeCatalog genuine{"catalog bytes", ""};
  const std::vector<CheckRow> rows = {
      {"a newer release verifies: available with its version and build",
       {genuine},
       ORVO_UPDATE_TRUST_OK,
       kOfferFields,
       ORVO_UPDATE_TRUST_OK,
       false,
       {kAvailable},
       "",
       1,
       1},
      {"genuine, nothing newer: up to date",
       {genuine},
       ORVO_UPDATE_TRUST_NOT_NEWER,
       kOfferFields,
       ORVO_UPDATE_TRUST_OK,
       false,
       {kUpToDate},
       "",
       1,
       1},
      {"a fault of this installation's state stops the round: rejected",
       everyServer(genuine),
       ORVO_UPDATE_TRUST_STATE,
       kOfferFields,
       ORVO_UPDATE_TRUST_OK,
       false,
       {kCatalogRejected},
       "",
       1,
       1},
      {"the policy refused: rejected, no other server asked",
       everyServer(genuine),
       ORVO_UPDATE_TRUST_POLICY,
       kOfferFields,
       ORVO_UPDATE_TRUST_OK,
       false,
       {kCatalogRejected},
       "",
       1,
       1},
      {"an internal fault: rejected, no other server asked",
       everyServer(genuine),
       ORVO_UPDATE_TRUST_INTERNAL,
       kOfferFields,
       ORVO_UPDATE_TRUST_OK,
       false,
       {kCatalogRejected},
       "",
       1,
       1},
      {"a bad signature on every server: rejected after all of them",
       everyServer(genuine),
       ORVO_UPDATE_TRUST_SIGNATURE,
       kOfferFields,
       ORVO_UPDATE_TRUST_OK,
       false,
       {kCatalogRejected},
       "",
       serverCount(),
       serverCount()},
      {"expired on every server: rejected after all of them",
       everyServer(genuine),
       ORVO_UPDATE_TRUST_EXPIRED,
       kOfferFields,
       ORVO_UPDATE_TRUST_OK,
       false,
       {kCatalogRejected},
       "",
       serverCount(),
       serverCount()},
      {"a rollback on every server: rejected after all of them",
       everyServer(genuine),
       ORVO_UPDATE_TRUST_ROLLBACK,
       kOfferFields,
       ORVO_UPDATE_TRUST_OK,
       false,
       {kCatalogRejected},
       "",
       serverCount(),
       serverCount()},
      {"another product or lane on every server: rejected after all of them",
       everyServer(genuine),
       ORVO_UPDATE_TRUST_IDENTITY,
       kOfferFields,
       ORVO_UPDATE_TRUST_OK,
       false,
       {kCatalogRejected},
       "",
       serverCount(),
       serverCount()},
      {"every download refused by status: the download's word, nothing verified",
       everyServer({"", "status"}),
       ORVO_UPDATE_TRUST_OK,
       kOfferFields,
       ORVO_UPDATE_TRUST_OK,
       false,
       {},
       "status",
       serverCount(),
       0},
      {"no server answers: network, nothing verified",
       {},
       ORVO_UPDATE_TRUST_OK,
       kOfferFields,
       ORVO_UPDATE_TRUST_OK,
       false,
       {},
       "network",
       serverCount(),
       0},
      {"the parent closed the block before the round: deadline, nobody asked",
       {genuine},
       ORVO_UPDATE_TRUST_OK,
       kOfferFields,
       ORVO_UPDATE_TRUST_OK,
       true,
       {},
       "deadline",
       0,
       0},
      {"verified, but the re-verification refuses: permission, no event",
       {genuine},
       ORVO_UPDATE_TRUST_OK,
       kOfferFields,
       ORVO_UPDATE_TRUST_EXPIRED,
       false,
       {},
       "permission",
       1,
       1},
      {"verified, but the offer has no version: field, no event",
       {genuine},
       ORVO_UPDATE_TRUST_OK,
       {{ORVO_UPDATE_TRUST_FIELD_BUILD, "300"}},
       ORVO_UPDATE_TRUST_OK,
       false,
       {},
       "field",
       1,
       1},
      {"verified, but the offer has no build: field, no event",
       {genuine},
       ORVO_UPDATE_TRUST_OK,
       {{ORVO_UPDATE_TRUST_FIELD_VERSION, "2.0.0"}},
       ORVO_UPDATE_TRUST_OK,
       false,
       {},
       "field",
       1,
       1},
  };
  for (const CheckRow& row : rows) {
    SCOPED_TRACE(row.name);
    BoundContext scene;
    Context& context = scene.context();
    context.offer = nullptr;
    context.version.clear();
    context.build.clear();
    fakeDownloads().answers.assign(row.downloads.begin(), row.downloads.end());
    fakeVerification().verifyDefault = row.verifyResult;
    fakeOffer().fields = row.fields;
    fakeOffer().revalidateDefault = row.revalidateResult;
    if (row.blockClosed) {
      scene.closeBlock();
    }

    std::string thrown;
    try {
      check(context, orvo::Mode::check);
    } catch (const std::runtime_error& error) {
      thrown = error.what();
    }

    EXPECT_EQ(thrown, row.thrown);
    EXPECT_EQ(scene.events(), row.events);
    EXPECT_EQ(fakeDownloads().asked.size(), row.asked);
    EXPECT_EQ(fakeVerification().catalogs.size(), row.verified);
    // Only a catalog that verifies leaves an offer in the context.
    EXPECT_EQ(context.offer != nullptr,
              row.verified > 0 && row.verifyResult == ORVO_UPDATE_TRUST_OK);
  }
}

TEST(Check, TheLibraryGetsTheCatalogAsItCameThePolicyAndTheStateDirectory) {
  BoundContext scene;
  Context& context = scene.context();
  context.offer = nullptr;
  fakeDownloads().answers = {{std::string("catalog\0with a NUL", 18), ""}};
  fakeOffer().fields = kOfferFields;

  check(context, orvo::Mode::check);

  ASSERT_EQ(fakeVerification().catalogs.size(), 1u);
  EXPECT_EQ(fakeVerification().catalogs[0], std::string("catalog\0with a NUL", 18));
  EXPECT_EQ(fakeVerification().policy, std::string(seams::policyDocument()));
  const std::string tail = "\\VarnokiOrvo\\Updater";
  const std::string& directory = fakeVerification().stateDirectory;
  ASSERT_GE(directory.size(), tail.size());
  EXPECT_EQ(directory.substr(directory.size() - tail.size()), tail);
  ASSERT_EQ(fakeDownloads().asked.size(), 1u);
  EXPECT_EQ(fakeDownloads().asked[0], seams::catalogServers()[0].port);
  EXPECT_EQ(context.version, "2.0.0");
  EXPECT_EQ(context.build, "300");
  EXPECT_EQ(fakeOffer().revalidations, 1);
}

// In modes "1" and "2" a verified offer goes to the framework session, never to an "available"
// event of the check's own: without the pinned framework beside the test program, the session's
// loading fails and the check throws its word before any event.
TEST(Check, TheFrameworkModesHandTheOfferToTheSession) {
  for (const orvo::Mode mode : {orvo::Mode::framework, orvo::Mode::install}) {
    SCOPED_TRACE(mode == orvo::Mode::framework ? "mode 1" : "mode 2");
    BoundContext scene;
    Context& context = scene.context();
    context.offer = nullptr;
    fakeDownloads().answers = {{"catalog bytes", ""}};
    fakeOffer().fields = kOfferFields;

    std::string thrown;
    try {
      check(context, mode);
    } catch (const std::runtime_error& error) {
      thrown = error.what();
    }

    EXPECT_FALSE(thrown.empty());
    EXPECT_EQ(scene.events(), std::vector<SeenEvent>{});
    EXPECT_EQ(context.version, "2.0.0");
    EXPECT_EQ(context.build, "300");
  }
}

}  // namespace
}  // namespace orvo::helper
