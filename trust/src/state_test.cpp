// The trust state across verifications: what the first success writes, the checks of a stored
// state, rollback and release-identity refusals, the identity capacity, and what a failure while
// writing leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "documents.h"
#include "fault_injection.h"
#include "rules.h"
#include "store.h"
#include "trust_limits.h"

namespace orvo::trust {
namespace {

using testing::Bytes;
using testing::CatalogFixture;
using testing::FaultInjector;
using testing::TempDir;
using testing::to_bytes;

// Both overloads map onto one set of words, "accepted" or the name of the error, so a test
// compares strings and a mismatch prints the error's name rather than a bare number.
std::string outcome(const Result<VerifiedOffer>& result) {
  return result ? "accepted" : std::string(error_name(result.error()));
}
// An empty optional stands for success and gives the same word as a result that holds an offer, so
// the two sides of a table check can be compared directly.
std::string outcome(std::optional<Error> expected) {
  return expected ? std::string(error_name(*expected)) : "accepted";
}

// Opens the store anew for each call and destroys it on return. That releases the lock, so the
// next call on the same directory does not get state_busy, and whatever one verification hands to
// the next must pass through the files. An error from open() is returned like one from verify(),
// so callers cannot tell the two stages apart.
Result<VerifiedOffer> verify_in(const TempDir& dir, const CatalogFixture& f, const Payload& p,
                                std::uint64_t now) {
  auto store = TrustStore::open(dir.str());
  if (!store) {
    return store.error();
  }
  return store.value().verify(f.catalog(p), f.policy, now);
}

// Reads the file back through read_state. ADD_FAILURE is used because a fatal ASSERT needs a
// function returning void; the test is marked failed but goes on with an empty State.
State stored_state(const TempDir& dir) {
  const auto state = read_state(to_bytes(dir.read(kStateFile)));
  if (!state) {
    ADD_FAILURE() << "state.json does not read as a state";
    return {};
  }
  return *state;
}

// The fixture with a base release that leaves room below it: build 245, sequence 7.
CatalogFixture base_fixture() {
  CatalogFixture f;
  // 245 leaves room on both sides: the rollback cases use 244 as a lower build and 246 or 250 as
  // higher ones.
  f.payload.build = "245";
  // With 7 accepted, the cases use 6 as a lower sequence and 8 as a higher one.
  f.payload.sequence = 7;
  return f;
}

// The order of the four parts and the slashes must match what the store records, because the
// first-success test compares the state byte for byte and a stored state with another lane is
// refused.
std::string lane_of(const Policy& p) {
  return p.environment + "/" + p.channel + "/" + p.platform + "/" + p.architecture;
}

// Builds the expected state by hand and compares the file's text, not a parsed State, so key
// order, spacing and number format are checked along with the values.
TEST(StateFirstSuccess, WritesTheExactStateAndTheMarker) {
  const CatalogFixture f;
  TempDir dir;
  ASSERT_EQ(outcome(verify_in(dir, f, f.payload, f.now)), "accepted");

  State expected;
  expected.schema = kSchema;
  expected.lane = lane_of(f.policy);
  expected.key_id = digest(f.key.public_key);
  expected.sequence = f.payload.sequence;
  // The digest is taken over the payload's JSON text, not over the signed catalog around it.
  expected.payload_sha256 = digest(to_bytes(CatalogFixture::payload_json(f.payload)));
  expected.last_checked_at = f.now;
  // Positional initialisation: release id, artifact digest, immutable identity, version, build.
  // Four of the five are plain strings of the payload, so a swapped pair would still compile.
  expected.identities.push_back({f.payload.release_id, f.payload.sha256,
                                 immutable_identity(f.payload), f.payload.version,
                                 f.payload.build});
  EXPECT_EQ(dir.read(kStateFile), write_state(expected));
  EXPECT_EQ(dir.read(kInitializedFile), kInitializedContent);
  EXPECT_EQ(dir.read(kLockFile), "");
}

TEST(StateRepeat, TheSameCatalogIsAcceptedAgainAndTheLastCheckNeverMovesBack) {
  const CatalogFixture f;
  TempDir dir;
  ASSERT_EQ(outcome(verify_in(dir, f, f.payload, f.now)), "accepted");
  const State first = stored_state(dir);

  ASSERT_EQ(outcome(verify_in(dir, f, f.payload, f.now + 100)), "accepted");
  State later = stored_state(dir);
  EXPECT_EQ(later.last_checked_at, f.now + 100);
  // Puts the one field that may differ back to its first value, so that comparing whole states
  // covers the rest, including fields added to State later.
  later.last_checked_at = first.last_checked_at;
  EXPECT_EQ(later, first);  // nothing else changed

  // The clock now reads 130 s before the stored check (now - 30 against now + 100). That is within
  // the 300 s a stored check may lie ahead, so the catalog is accepted, and the later time is
  // kept.
  ASSERT_EQ(outcome(verify_in(dir, f, f.payload, f.now - 30)), "accepted");
  EXPECT_EQ(stored_state(dir).last_checked_at, f.now + 100);
}

// A release may be published again under a higher sequence with a new validity window. Release id,
// version, build and artifact are unchanged, so it matches the identity already listed and adds no
// second one.
TEST(StateRepeat, AReissuedCatalogForTheSameReleaseIsAccepted) {
  const CatalogFixture f;
  TempDir dir;
  ASSERT_EQ(outcome(verify_in(dir, f, f.payload, f.now)), "accepted");
  Payload reissued = f.payload;
  reissued.sequence += 5;
  reissued.issued_at = f.now + 1000;
  reissued.expires_at = f.now + 2000;
  // now + 1500 lies inside the new window, which runs from now + 1000 to now + 2000.
  ASSERT_EQ(outcome(verify_in(dir, f, reissued, f.now + 1500)), "accepted");
  const State state = stored_state(dir);
  EXPECT_EQ(state.sequence, reissued.sequence);
  EXPECT_EQ(state.identities.size(), 1u);
}

// One second catalog, offered after the base release was accepted. An empty `expected` means it
// must be accepted.
struct FollowUp {
  const char* name;
  std::function<void(Payload&)> mutate;  // applied to the accepted base payload
  std::optional<Error> expected;
};

// Apart from the cases about the sequence itself, each change also raises the sequence to 8, so a
// refusal must come from the release's identity, version or build and not from a stale sequence.
TEST(StateRollback, WhatWasAcceptedCannotBeRolledBackOrRewritten) {
  const std::vector<FollowUp> cases = {
      {"a new release with a higher sequence",
       [](Payload& p) {
         // Everything moves forward at once: new id, higher version, build 246 over 245, sequence
         // 8 over 7. The refused cases below leave out or reverse parts of this step.
         p.release_id = "r2";
         p.version = "0.1.242";
         p.build = "246";
         p.sequence = 8;
       },
       std::nullopt},
      {"another release reusing the build",
       [](Payload& p) {
         // The build is left at 245, which already belongs to the accepted release.
         p.release_id = "r2";
         p.version = "0.1.242";
         p.sequence = 8;
       },
       Error::rollback_rejected},
      {"another release reusing the version",
       [](Payload& p) {
         p.release_id = "r2";
         p.build = "246";
         p.sequence = 8;
       },
       Error::rollback_rejected},
      {"the release id reused for another version",
       [](Payload& p) {
         p.version = "0.1.242";
         p.build = "246";
         p.sequence = 8;
       },
       Error::rollback_rejected},
      {"a higher version with a lower build",
       [](Payload& p) {
         // Version and build must rise together: the version goes up here while the build falls
         // from 245 to 244.
         p.release_id = "r2";
         p.version = "0.1.242";
         p.build = "244";
         p.sequence = 8;
       },
       Error::rollback_rejected},
      {"a higher build with a lower version",
       [](Payload& p) {
         p.release_id = "r2";
         // The "+9" is semantic-version build metadata, which does not count in precedence, so
         // this stays a 0.1.240 and below the base version although its build is higher.
         p.version = "0.1.240+9";
         p.build = "250";
         p.sequence = 8;
       },
       Error::rollback_rejected},
      {"the accepted release with changed notes",
       [](Payload& p) {
         // Id, version, build and artifact stay the same. The refusal shows that the notes, too,
         // are fixed once a release was accepted.
         p.notes = "Fixes more";
         p.sequence = 8;
       },
       Error::rollback_rejected},
      {"the accepted release with another artifact",
       [](Payload& p) {
         p.sha256 = digest(to_bytes("another installer"));
         // The address contains the digest, so both change together and the payload still agrees
         // with itself; what is left to refuse is the different artifact under a known release id.
         p.url = "https://artifacts.example.test/" + p.sha256 + "/OrvoSetup.exe";
         p.sequence = 8;
       },
       Error::rollback_rejected},
      {"another payload under the accepted sequence",
       [](Payload& p) {
         // The same release as in the accepted first case, but the sequence stays at 7. One
         // sequence stands for one payload, so different content under it is refused.
         p.release_id = "r2";
         p.version = "0.1.242";
         p.build = "246";
       },
       Error::rollback_rejected},
      {"the accepted release re-signed under its sequence with a new window",
       [](Payload& p) { p.expires_at += 10; }, Error::rollback_rejected},
      {"a lower sequence",
       [](Payload& p) {
         p.release_id = "r2";
         p.version = "0.1.242";
         p.build = "246";
         p.sequence = 6;
       },
       Error::rollback_rejected},
  };
  const CatalogFixture f = base_fixture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(outcome(verify_in(dir, f, f.payload, f.now)), "accepted");
    const std::string before = dir.read(kStateFile);
    Payload next = f.payload;
    c.mutate(next);
    // Ten seconds later, so a refused verification that still recorded its check time would show
    // up as changed bytes in the comparison below.
    EXPECT_EQ(outcome(verify_in(dir, f, next, f.now + 10)), outcome(c.expected));
    if (c.expected) {
      EXPECT_EQ(dir.read(kStateFile), before) << "a refusal changed the state";
    } else {
      // The new release is added beside the base one. The older identity stays listed, which is
      // what lets its id, version and build be recognised later.
      EXPECT_EQ(stored_state(dir).identities.size(), 2u);
    }
  }
}

struct StoredCase {
  const char* name;
  std::function<void(State&)> mutate;  // applied to the state the base catalog left
  std::optional<Error> expected;       // of verifying the base catalog again
};

// Each case accepts the base catalog, alters the stored state, and verifies the same catalog at
// the same time again. The catalog is good in itself, so the outcome depends on the planted state.
TEST(StateConsistency, AStoredStateIsCheckedBeforeItIsUsed) {
  const CatalogFixture f = base_fixture();
  // Q and Z are no hexadecimal digits: for listed identities the digests need only be 64 bytes
  // long, while the state's own payload digest must be lower-case hex. Version 0.0.1 and build 1
  // lie below the base release, so this entry causes no rollback refusal.
  const Identity unrelated{"old", std::string(64, 'Q'), std::string(64, 'Z'), "0.0.1", "1"};
  auto with_unrelated = [&](std::function<void(Identity&)> change) {
    // Captures by copy, because the returned function is stored in the table and outlives the
    // parameter `change`.
    return [=](State& s) {
      Identity i = unrelated;
      change(i);
      s.identities.insert(s.identities.begin(), i);
    };
  };
  const std::vector<StoredCase> cases = {
      {"unchanged", [](State&) {}, std::nullopt},
      {"schema 2", [](State& s) { s.schema = 2; }, Error::invalid_state},
      {"another lane", [](State& s) { s.lane = "staging/stable/windows/x86_64"; },
       Error::invalid_state},
      {"another key", [](State& s) { s.key_id = digest(to_bytes("other key")); },
       Error::invalid_state},
      {"a sequence beyond 2^53 - 1", [](State& s) { s.sequence = kMaxSequence + 1; },
       Error::invalid_state},
      {"last check 301 s ahead", [&](State& s) { s.last_checked_at = f.now + 301; },
       Error::invalid_state},
      {"last check 300 s ahead", [&](State& s) { s.last_checked_at = f.now + 300; }, std::nullopt},
      {"an upper-case payload digest",
       [](State& s) {
         for (char& c : s.payload_sha256) {
           // Subtracting 32 turns 'a' (97) into 'A' (65); digits are left as they are. The value
           // is the same number, so only the letter case can cause the refusal.
           c = (c >= 'a' && c <= 'f') ? static_cast<char>(c - 32) : c;
         }
       },
       Error::invalid_state},
      {"any payload digest while the sequence is 0",
       [](State& s) {
         // At sequence 0 no payload counts as accepted yet, so the digest is not looked at and the
         // base catalog's sequence 7 is simply higher.
         s.sequence = 0;
         s.payload_sha256 = "not a digest";
       },
       std::nullopt},
      {"an unrelated identity with digests of any 64 bytes", with_unrelated([](Identity&) {}),
       std::nullopt},
      {"two identities with one release id",
       [](State& s) { s.identities.push_back(s.identities.front()); }, Error::invalid_state},
      {"a release id with a slash", with_unrelated([](Identity& i) { i.release_id = "a/b"; }),
       Error::invalid_state},
      {"an identity digest of 63 bytes",
       with_unrelated([](Identity& i) { i.artifact_identity.pop_back(); }), Error::invalid_state},
      {"an artifact digest of 65 bytes",
       with_unrelated([](Identity& i) { i.artifact_sha256.push_back('0'); }), Error::invalid_state},
      {"build 0", with_unrelated([](Identity& i) { i.build = "0"; }), Error::invalid_state},
      {"a version that is not semantic", with_unrelated([](Identity& i) { i.version = "1.0"; }),
       Error::invalid_state},
      {"more identities than the list may hold",
       [&](State& s) {
         // The list starts with one identity, and the loop runs while n <= kMaxIdentities, so it
         // ends one over the limit: 4,097 entries for a limit of 4,096. Each entry gets its own
         // release id, or the duplicate rule would refuse the state first.
         for (std::size_t n = s.identities.size(); n <= kMaxIdentities; ++n) {
           Identity i = unrelated;
           i.release_id = "old-" + std::to_string(n);
           s.identities.push_back(i);
         }
       },
       Error::invalid_state},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(outcome(verify_in(dir, f, f.payload, f.now)), "accepted");
    State state = stored_state(dir);
    c.mutate(state);
    // Written with write_state, so the text has the regular layout and a refusal is about the
    // values in it.
    const std::string planted = write_state(state);
    dir.write(kStateFile, planted);
    EXPECT_EQ(outcome(verify_in(dir, f, f.payload, f.now)), outcome(c.expected));
    if (c.expected) {
      EXPECT_EQ(dir.read(kStateFile), planted) << "a refusal changed the state";
    }
  }
}

struct FilesCase {
  const char* name;
  std::function<void(const TempDir&)> arrange;  // applied after the base catalog was accepted
  std::optional<Error> expected;
};

// The marker records that a state was once completed: with it present, a missing state is refused
// instead of being taken for a fresh start. The reverse, a state without the marker, is still read
// and used.
TEST(StateFiles, TheStateFilesMustHaveTheirKindSizeAndContent) {
  const CatalogFixture f = base_fixture();
  auto replace_with_directory = [](std::string_view name) {
    return [=](const TempDir& d) {
      // The file has to go first, since a directory cannot be created under a name that is taken.
      std::filesystem::remove(d.file(name));
      std::filesystem::create_directory(d.file(name));
    };
  };
  const std::vector<FilesCase> cases = {
      {"the marker without the state",
       [](const TempDir& d) { std::filesystem::remove(d.file(kStateFile)); }, Error::invalid_state},
      {"the marker without its final line feed",
       [](const TempDir& d) { d.write(kInitializedFile, kInitializedContent.substr(0, 21)); },
       Error::invalid_state},
      {"the marker with one byte more",
       [](const TempDir& d) { d.write(kInitializedFile, std::string(kInitializedContent) + "\n"); },
       Error::invalid_state},
      {"the marker with other bytes of the same length",
       [](const TempDir& d) {
         std::string other(kInitializedContent);
         // The length stays the same, so a check of the size alone would miss this.
         other[0] = 'O';
         d.write(kInitializedFile, other);
       },
       Error::invalid_state},
      {"the marker is a directory", replace_with_directory(kInitializedFile), Error::invalid_state},
      {"the state is a directory", replace_with_directory(kStateFile), Error::invalid_state},
      {"the state is not a state document", [](const TempDir& d) { d.write(kStateFile, "{}"); },
       Error::invalid_state},
      {"the state is empty", [](const TempDir& d) { d.write(kStateFile, ""); },
       Error::invalid_state},
      {"the state padded with spaces to the largest size",
       [](const TempDir& d) {
         std::string text = d.read(kStateFile);
         // Trailing spaces are legal JSON whitespace, so the document still reads the same at
         // exactly kMaxStateBytes. The next case adds one more space, which leaves the size as the
         // only reason to refuse.
         text.resize(kMaxStateBytes, ' ');
         d.write(kStateFile, text);
       },
       std::nullopt},
      {"the state one byte over the largest size",
       [](const TempDir& d) {
         std::string text = d.read(kStateFile);
         text.resize(kMaxStateBytes + 1, ' ');
         d.write(kStateFile, text);
       },
       Error::invalid_state},
      {"the state without the marker is used",
       [&](const TempDir& d) {
         std::filesystem::remove(d.file(kInitializedFile));
         State s = stored_state(d);
         // Plants sequence 8 while the catalog carries 7. Were the state ignored for want of its
         // marker, the catalog would be accepted as a first one; rollback_rejected proves it was
         // read.
         s.sequence = f.payload.sequence + 1;
         d.write(kStateFile, write_state(s));
       },
       Error::rollback_rejected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(outcome(verify_in(dir, f, f.payload, f.now)), "accepted");
    c.arrange(dir);
    // Taken after the arrangement, so it describes the altered directory and not the one the first
    // verification left.
    const auto before = dir.entries();
    EXPECT_EQ(outcome(verify_in(dir, f, f.payload, f.now)), outcome(c.expected));
    if (c.expected) {
      EXPECT_EQ(dir.entries(), before) << "a refusal changed the state directory";
    }
  }
}

TEST(StateFiles, AStateWithoutTheMarkerGetsTheMarkerOnTheNextSuccess) {
  const CatalogFixture f;
  TempDir dir;
  ASSERT_EQ(outcome(verify_in(dir, f, f.payload, f.now)), "accepted");
  std::filesystem::remove(dir.file(kInitializedFile));
  // Same second as before, so the state's bytes do not change; the marker is created even when the
  // state needs no write.
  ASSERT_EQ(outcome(verify_in(dir, f, f.payload, f.now)), "accepted");
  EXPECT_EQ(dir.read(kInitializedFile), kInitializedContent);
}

TEST(StateCapacity, AFullListStillAcceptsAKnownReleaseButNoNewOne) {
  const CatalogFixture f;
  TempDir dir;
  // 4,095 older releases, then the fixture's release: the list is full.
  State full;
  full.schema = kSchema;
  full.lane = lane_of(f.policy);
  full.key_id = digest(f.key.public_key);
  // Runs for n = 0 to 4,094. All these entries share build 1 and the same digests, which a stored
  // list may do; the release ids are what must differ.
  for (std::size_t n = 0; n + 1 < kMaxIdentities; ++n) {
    full.identities.push_back({"old-" + std::to_string(n), std::string(64, 'a'),
                               std::string(64, 'b'), "0.0." + std::to_string(n), "1"});
  }
  // Id, digests, version and build must equal those of the fixture's payload, or it would count as
  // a conflicting release instead of a known one.
  full.identities.push_back({f.payload.release_id, f.payload.sha256, immutable_identity(f.payload),
                             f.payload.version, f.payload.build});
  // Planted in a new directory without a marker, which is enough for the state to be used.
  dir.write(kStateFile, write_state(full));

  ASSERT_EQ(outcome(verify_in(dir, f, f.payload, f.now)), "accepted");
  EXPECT_EQ(stored_state(dir).identities.size(), kMaxIdentities);

  // New in id, version and build and with a higher sequence, so the full list is what stands in
  // its way. The answer is invalid_state, not rollback_rejected, and no old identity is dropped to
  // make room.
  Payload next = f.payload;
  next.release_id = "r2";
  next.version = "0.1.242";
  next.build = "242";
  next.sequence = f.payload.sequence + 1;
  const std::string before = dir.read(kStateFile);
  EXPECT_EQ(outcome(verify_in(dir, f, next, f.now)), "invalid_state");
  EXPECT_EQ(dir.read(kStateFile), before);
}

// Covers the steps of replacing an existing state. A failed create leaves nothing to delete; after
// a failed write or flush, write_temp closes and removes its file; after a failed replace, the
// caller removes it.
TEST(StateWrite, AFailedStateWriteLeavesTheOldStateAndNoTemporaryFile) {
  const CatalogFixture f = base_fixture();
  for (const auto operation : {fs::Operation::create, fs::Operation::write, fs::Operation::flush,
                               fs::Operation::replace}) {
    SCOPED_TRACE(static_cast<int>(operation));
    TempDir dir;
    ASSERT_EQ(outcome(verify_in(dir, f, f.payload, f.now)), "accepted");
    const std::string before = dir.read(kStateFile);
    const auto entries = dir.entries();
    {
      FaultInjector fault({{operation}});
      // The 100 s matter: with an unchanged time the state's bytes would be the same, the write
      // would be skipped, and the fault would not be reached.
      EXPECT_EQ(outcome(verify_in(dir, f, f.payload, f.now + 100)), "state_io");
    }
    EXPECT_EQ(dir.read(kStateFile), before);
    EXPECT_EQ(dir.entries(), entries);
  }
}

// A verification whose state would be written with the bytes it holds already (the same catalog
// in the same second, as a revalidation right after the verification) leaves the file alone: no
// temporary file is created. One a second later changes last_checked_at and writes it.
TEST(StateWrite, TheSameStateIsNotWrittenAgainAndAChangedOneIs) {
  const CatalogFixture f = base_fixture();
  struct Row {
    std::string_view why;
    std::uint64_t later;  // seconds after the first verification
    bool written;
  };
  const Row rows[] = {
      {"same second: the very bytes it holds", 0, false},
      {"a second later: last_checked_at moves", 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    TempDir dir;
    ASSERT_EQ(outcome(verify_in(dir, f, f.payload, f.now)), "accepted");
    const std::string before = dir.read(kStateFile);
    // Has no faults and only records. It is set up after the first verification, so that one's
    // file creations are not counted.
    FaultInjector watch;
    EXPECT_EQ(outcome(verify_in(dir, f, f.payload, f.now + row.later)), "accepted");
    EXPECT_EQ(watch.reached(fs::Operation::create), row.written);
    // Checked as well as the creation, so a temporary file that never reached the target would be
    // noticed.
    EXPECT_EQ(dir.read(kStateFile) != before, row.written);
    EXPECT_EQ(dir.read(kInitializedFile), kInitializedContent);
  }
}

// The file flushes and renames of one verification, in order, are the format's minimum: a fresh
// state flushes "state.json" and then "initialized" (created only after the state is in place);
// an existing one flushes "state.json" once and replaces it. The directory flushes after each
// rename (POSIX only) are not counted here.
TEST(StateWrite, FlushesAndRenamesAreTheFormatsMinimum) {
  using Op = fs::Operation;
  const CatalogFixture f = base_fixture();
  struct Row {
    std::string_view why;
    bool existing;
    std::vector<std::pair<Op, std::string_view>> expected;  // renames with their target's name
  };
  const Row rows[] = {
      {"fresh state",
       false,
       {{Op::flush, ""}, {Op::move, kStateFile}, {Op::flush, ""}, {Op::move, kInitializedFile}}},
      {"existing state", true, {{Op::flush, ""}, {Op::replace, kStateFile}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    TempDir dir;
    if (row.existing) {
      // Leaves a state and a marker behind, so the observed verification replaces the one and need
      // not create the other.
      ASSERT_EQ(outcome(verify_in(dir, f, f.payload, f.now)), "accepted");
    }
    FaultInjector watch;
    // One second later, so that an existing state really changes; at the same second there would
    // be no flush or rename to observe.
    ASSERT_EQ(outcome(verify_in(dir, f, f.payload, f.now + 1)), "accepted");
    std::vector<std::pair<Op, std::string_view>> seen;
    for (const auto& [operation, path] : watch.calls()) {
      if (operation == Op::flush) {
        // The path is dropped because the flushed file is a temporary one, whose name contains the
        // process id and differs from run to run.
        seen.emplace_back(operation, "");
      } else if (operation == Op::move || operation == Op::replace) {
        // Reduces a full path to one of the two known names. A rename to anything else becomes an
        // empty name, which matches no expected row and fails the test. The views refer to the
        // constants, not to the recorded paths.
        const std::string_view name =
            path.ends_with(kStateFile) ? kStateFile
                                       : (path.ends_with(kInitializedFile) ? kInitializedFile : "");
        seen.emplace_back(operation, name);
      }
    }
    EXPECT_EQ(seen, row.expected);
  }
}

TEST(StateWrite, AFailedMarkerCreationReportsAFailureAndIsRepairedByTheNextSuccess) {
  const CatalogFixture f;
  // In a fresh directory the first creation, write, flush and move are the state's, the second
  // ones the marker's.
  for (const auto operation :
       {fs::Operation::create, fs::Operation::write, fs::Operation::flush, fs::Operation::move}) {
    SCOPED_TRACE(static_cast<int>(operation));
    TempDir dir;
    {
      // The index counts from 0, so 1 lets the state's own operation through and fails the
      // marker's.
      FaultInjector fault({{operation, 1}});
      EXPECT_EQ(outcome(verify_in(dir, f, f.payload, f.now)), "state_io");
    }
    // The new state is in place; no marker, complete or partial, and no temporary file.
    EXPECT_EQ(dir.entries(),
              (std::set<std::string>{std::string(kLockFile), std::string(kStateFile)}));
    // The accepted sequence is already recorded although the caller was told state_io, so the
    // retry below is checked against it as a repeat of the same catalog.
    EXPECT_EQ(stored_state(dir).sequence, f.payload.sequence);

    ASSERT_EQ(outcome(verify_in(dir, f, f.payload, f.now)), "accepted");
    EXPECT_EQ(dir.read(kInitializedFile), kInitializedContent);
  }
}

}  // namespace
}  // namespace orvo::trust
