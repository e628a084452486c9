// One run past the command line (runChecked) against a fake catalog download and a fake trust
// library, with the block in a mapping of this process: a refused handshake writes nothing and
// asks no server; past it, the check's outcome is the one event, any failure "check_failed", and
// `exited` is set.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helper/run.h"
#include "helper/test_fakes_win.h"

namespace orvo::helper {
namespace {

using testing::FakeCatalog;
using testing::fakeDownloads;
using testing::fakeOffer;
using testing::fakeVerification;
using testing::MappedBlock;
using testing::SeenEvent;
using namespace testing::events;

// One run: how the block is altered beforehand, what the fakes answer, and what must be seen
// afterwards.
struct RunRow {
  const char* name;
  std::function<void(orvo::ControlBlock&)> change;
  orvo::Mode mode;
  // Handed to the fake download as its answers; an empty list plays the case where no server
  // answers.
  std::vector<FakeCatalog> downloads;
  // The trust library's verdict on the catalog: NOT_NEWER ends as up to date, SIGNATURE as
  // rejected.
  std::int32_t verifyResult;
  // The verdict when the offer is confirmed again: EXPIRED turns a catalog that verified into a
  // failed check.
  std::int32_t revalidateResult;
  int exitCode;
  std::vector<SeenEvent> events;
  bool exited;
};

TEST(Run, ARefusedHandshakeWritesNothingAndEveryOtherRunEndsInOneOutcome) {
  const auto asSetUp = [](orvo::ControlBlock&) {};
  const FakeCatalog genuine{"catalog bytes", ""};
  // Each refused row spoils one thing in the block and leaves every other answer good, so the
  // refusal can come from nothing else. Flipping the lowest bit with ^= 1 gives a different value
  // whatever the build's token or magic is. The install row has the same answers as the row that
  // ends in available; only the mode differs.
  const std::vector<RunRow> rows = {
      {"another handshake token: refused",
       [](orvo::ControlBlock& b) { b.token[0] ^= 1; },
       orvo::Mode::check,
       {genuine},
       ORVO_UPDATE_TRUST_OK,
       ORVO_UPDATE_TRUST_OK,
       kExitRefused,
       {},
       false},
      {"another magic: refused",
       [](orvo::ControlBlock& b) { b.magic ^= 1; },
       orvo::Mode::check,
       {genuine},
       ORVO_UPDATE_TRUST_OK,
       ORVO_UPDATE_TRUST_OK,
       kExitRefused,
       {},
       false},
      {"closed by the parent: refused",
       [](orvo::ControlBlock& b) { orvo::markClosed(&b); },
       orvo::Mode::check,
       {genuine},
       ORVO_UPDATE_TRUST_OK,
       ORVO_UPDATE_TRUST_OK,
       kExitRefused,
       {},
       false},
      {"a newer release: available",
       asSetUp,
       orvo::Mode::check,
       {genuine},
       ORVO_UPDATE_TRUST_OK,
       ORVO_UPDATE_TRUST_OK,
       static_cast<int>(kExitDone),
       {kAvailable},
       true},
      {"nothing newer: up to date",
       asSetUp,
       orvo::Mode::check,
       {genuine},
       ORVO_UPDATE_TRUST_NOT_NEWER,
       ORVO_UPDATE_TRUST_OK,
       static_cast<int>(kExitDone),
       {kUpToDate},
       true},
      {"a refused catalog: rejected",
       asSetUp,
       orvo::Mode::check,
       {genuine},
       ORVO_UPDATE_TRUST_SIGNATURE,
       ORVO_UPDATE_TRUST_OK,
       static_cast<int>(kExitDone),
       {kCatalogRejected},
       true},
      {"no server answers: check failed",
       asSetUp,
       orvo::Mode::check,
       {},
       ORVO_UPDATE_TRUST_OK,
       ORVO_UPDATE_TRUST_OK,
       static_cast<int>(kExitDone),
       {kCheckFailed},
       true},
      {"no longer valid when confirmed: check failed",
       asSetUp,
       orvo::Mode::check,
       {genuine},
       ORVO_UPDATE_TRUST_OK,
       ORVO_UPDATE_TRUST_EXPIRED,
       static_cast<int>(kExitDone),
       {kCheckFailed},
       true},
      {"install mode without the framework beside: check failed",
       asSetUp,
       orvo::Mode::install,
       {genuine},
       ORVO_UPDATE_TRUST_OK,
       ORVO_UPDATE_TRUST_OK,
       static_cast<int>(kExitDone),
       {kCheckFailed},
       true},
  };
  for (const RunRow& row : rows) {
    SCOPED_TRACE(row.name);
    MappedBlock mapped;
    // The row's change comes before the snapshot, so that its own edit does not count as a write
    // by the helper.
    row.change(mapped.block());
    const std::vector<unsigned char> before = testing::bytesOf(mapped.block());
    Context context;
    testing::useFakes(context);
    // The test process plays the parent as well as the helper.
    context.parent = GetCurrentProcess();
    // Replaces the whole list, so no answer left over from an earlier row can be served in this
    // one.
    fakeDownloads().answers.assign(row.downloads.begin(), row.downloads.end());
    fakeVerification().verifyDefault = row.verifyResult;
    // The same version and build in every row: whether the release counts as newer is decided by
    // verifyResult, not by these numbers.
    fakeOffer().fields = {{ORVO_UPDATE_TRUST_FIELD_VERSION, "2.0.0"},
                          {ORVO_UPDATE_TRUST_FIELD_BUILD, "300"}};
    fakeOffer().revalidateDefault = row.revalidateResult;

    // `run` would end the test process past the handshake, so the part that returns is called.
    EXPECT_EQ(runChecked(context, mapped.mapping(), row.mode), row.exitCode);

    // The whole list is compared, so a second event after the expected one fails the row too.
    EXPECT_EQ(mapped.events(), row.events);
    EXPECT_EQ(orvo::readExited(&mapped.block()), row.exited ? 1 : 0);
    if (row.exitCode == kExitRefused) {
      // A genuine catalog was ready to be served in these rows, so an empty list shows that the
      // handshake stopped the run before any request.
      EXPECT_TRUE(fakeDownloads().asked.empty());
      EXPECT_EQ(testing::bytesOf(mapped.block()), before);
    }
  }
}

}  // namespace
}  // namespace orvo::helper
