// Tests of the shared control block's rules: event storage and validation, version syntax, the
// progress area, the lock and the atomic words. Built natively and for Windows (run under Wine).
#include "orvo/block.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using orvo::Event;
using orvo::Progress;
using orvo::Shared;

// A block as the parent hands it over: header filled, `ready` 1, everything else zero.
std::unique_ptr<Shared> freshBlock() {
  auto block = std::make_unique<Shared>();
  // Clears padding as well as fields. The tests compare whole records with memcmp, so slots that
  // were never written must match an all-zero record in every byte.
  std::memset(block.get(), 0, sizeof(Shared));
  block->magic = orvo::kSharedMagic;
  block->size = orvo::kSharedSize;
  block->ready = 1;
  return block;
}

// The record a valid event must produce: zero everywhere except the texts themselves.
Event expectedRecord(const std::string& state, const std::string& detail,
                     const std::string& version, const std::string& build) {
  // Each text must be shorter than its field. The copies are not bounded and bring no NUL; the
  // terminator is whatever zero byte of the memset stays behind the text. The progress fields stay
  // zero too, so a comparison against this record also checks that emit left them at zero.
  Event record;
  std::memset(&record, 0, sizeof record);
  std::memcpy(record.state, state.data(), state.size());
  std::memcpy(record.detail, detail.data(), detail.size());
  std::memcpy(record.version, version.data(), version.size());
  std::memcpy(record.build, build.data(), build.size());
  return record;
}

// Comparing raw bytes, not strings, also catches leftovers behind a NUL. It only works if both
// sides started from zeroed memory, padding included.
bool sameBytes(const Event& a, const Event& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameBytes(const Progress& a, const Progress& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The texts go through c_str(), so emit sees each one only up to its first NUL.
void emitStrings(Shared* block, const std::string& state, const std::string& detail,
                 const std::string& version, const std::string& build) {
  orvo::emit(block, state.c_str(), detail.c_str(), version.c_str(), build.c_str());
}

// Switches progress publication on from a fresh block.
void activate(Shared* block) {
  // The pair "downloading"/"verified" is what switches publication on. It is also stored as an
  // ordinary event, so tests that call this helper start with count 1. A failed ASSERT here only
  // leaves the helper; the calling test carries on.
  orvo::emit(block, "downloading", "verified", "1.0.0", "7");
  ASSERT_EQ(block->progress.active, 1);
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST(SharedLayout, MagicHasTheFourCharacterBytesInMemory) {
  unsigned char bytes[4];
  // Looks at the bytes in memory order, not at the integer. On a little-endian machine '2', 'P',
  // 'U', 'O' is the value 0x4F555032; storing the same value in the other byte order would fail
  // here.
  std::memcpy(bytes, &orvo::kSharedMagic, sizeof bytes);
  EXPECT_EQ(bytes[0], '2');
  EXPECT_EQ(bytes[1], 'P');
  EXPECT_EQ(bytes[2], 'U');
  EXPECT_EQ(bytes[3], 'O');
}

// ---------------------------------------------------------------------------------------------
// Storing events

TEST(Emit, StoresTheRecordWithZerosAfterEachText) {
  auto block = freshBlock();
  orvo::emit(block.get(), "available", "verified", "1.2.3-rc.1", "42");
  orvo::emit(block.get(), "error", "check_failed", "", "");
  ASSERT_EQ(block->count, 2);
  EXPECT_TRUE(
      sameBytes(block->events[0], expectedRecord("available", "verified", "1.2.3-rc.1", "42")));
  EXPECT_TRUE(sameBytes(block->events[1], expectedRecord("error", "check_failed", "", "")));
  const Event zero = expectedRecord("", "", "", "");
  // Starts at 2 because two events were stored. The other slots must still be all zero, so a write
  // past the current record shows up.
  for (std::size_t i = 2; i < orvo::kMaxEvents; ++i) {
    EXPECT_TRUE(sameBytes(block->events[i], zero)) << "record " << i;
  }
  EXPECT_EQ(block->lock, 0);
}

TEST(Emit, NullBlockIsIgnored) {
  // There is no block to inspect afterwards: the test passes if both calls return.
  orvo::emit(nullptr, "error", "check_failed", "", "");
  orvo::publishProgress(nullptr, 1, 2, orvo::kProgressKindDownload);
  SUCCEED() << "neither call dereferenced the null block";
}

TEST(Emit, AcceptsExactlyTheElevenStateWords) {
  const std::vector<std::string> words = {"unavailable", "idle",  "checking",   "available",
                                          "downloading", "ready", "installing", "deferred",
                                          "up_to_date",  "error", "stopped"};
  auto block = freshBlock();
  // Eleven events fit into the 32 slots, so one block serves all the words, and record i must hold
  // word i.
  for (const std::string& word : words) {
    emitStrings(block.get(), word, "verified", "1.0.0", "1");
  }
  ASSERT_EQ(block->count, static_cast<std::int32_t>(words.size()));
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_STREQ(block->events[i].state, words[i].c_str());
  }

  // Near misses: wrong case, a space at either end, one letter short or long, a hyphen for the
  // underscore, the empty text, and a text longer than any state word. Each gets its own block, so
  // one wrongly stored word cannot hide or cause another failure.
  const std::vector<std::string> refused = {
      "Available",  "AVAILABLE",  "available ", " available", "availabl",
      "availablee", "up-to-date", "done",       "",           "downloadingdownloadingXX"};
  for (const std::string& word : refused) {
    auto other = freshBlock();
    emitStrings(other.get(), word, "verified", "1.0.0", "1");
    EXPECT_EQ(other->count, 0) << "state '" << word << "'";
  }
}

TEST(Emit, DetailCharacterSet) {
  struct Case {
    std::string detail;
    bool stored;
    std::string storedAs;
  };
  const std::string longest(47, 'a');
  // An overlong detail is cut, not refused, while a single character outside lowercase letters,
  // digits and underscore drops the whole event. The last entry ends in a two-byte UTF-8 letter,
  // and neither byte is in the set.
  const std::vector<Case> cases = {
      {"verified", true, "verified"},
      {"", true, ""},
      {"abc_123_z", true, "abc_123_z"},
      {longest, true, longest},
      {std::string(60, 'b'), true, std::string(47, 'b')},  // cut to 47
      {"with-hyphen", false, ""},
      {"Verified", false, ""},
      {"two words", false, ""},
      {"dot.ted", false, ""},
      {"caf\xc3\xa9", false, ""},
  };
  for (const Case& c : cases) {
    auto block = freshBlock();
    // "error" accepts an empty version and build, so only the detail can decide whether the event
    // is stored.
    emitStrings(block.get(), "error", c.detail, "", "");
    ASSERT_EQ(block->count, c.stored ? 1 : 0) << "detail '" << c.detail << "'";
    if (c.stored) {
      EXPECT_TRUE(sameBytes(block->events[0], expectedRecord("error", c.storedAs, "", "")))
          << "detail '" << c.detail << "'";
    }
  }
}

TEST(Emit, AvailableBuildNumberRule) {
  struct Case {
    std::string build;
    bool storedAsAvailable;
  };
  // An available build must be a decimal number from 1 to 2^53 - 1 without a leading zero. The cut
  // to 16 characters comes first, so the value judged may differ from the one passed: seventeen
  // nines become 9999999999999999 and are refused, while 10^16 loses its last zero and passes as
  // 10^15.
  const std::vector<Case> cases = {
      {"9007199254740991", true},   // 2^53 - 1
      {"9007199254740992", false},  // 2^53
      {"9999999999999999", false},
      {"900719925474099", true},  // 15 digits, below the limit
      {"1", true},
      {"0", false},
      {"0123", false},
      {"", false},
      {"12a", false},
      {"-1", false},
      {"99999999999999999", false},  // cut to sixteen 9s, above the limit
      {"10000000000000000", true},   // cut to 1000000000000000
  };
  for (const Case& c : cases) {
    auto block = freshBlock();
    emitStrings(block.get(), "available", "verified", "1.0.0", c.build);
    EXPECT_EQ(block->count, c.storedAsAvailable ? 1 : 0) << "build '" << c.build << "'";
    if (c.storedAsAvailable) {
      // substr returns the whole text when it has 16 characters or fewer, so the one comparison
      // covers both cut and uncut builds.
      EXPECT_EQ(std::string(block->events[0].build), c.build.substr(0, 16));
    }
    // Only "available" examines the build.
    auto other = freshBlock();
    // Even the empty build and "12a" are stored with this state, which shows that the refusals
    // above come from the rule for "available" and not from the build field in general.
    emitStrings(other.get(), "downloading", "verified", "1.0.0", c.build);
    EXPECT_EQ(other->count, 1) << "build '" << c.build << "' on downloading";
  }
}

TEST(Emit, AvailableNeedsAValidVersionOtherStatesDoNot) {
  auto block = freshBlock();
  // "1.0" lacks its third number, and the empty text is no version either. Neither event may use
  // up a slot, so the "ready" event further down lands in record 0.
  emitStrings(block.get(), "available", "verified", "1.0", "5");
  emitStrings(block.get(), "available", "verified", "", "5");
  EXPECT_EQ(block->count, 0);
  emitStrings(block.get(), "ready", "verified", "not a version", "");
  ASSERT_EQ(block->count, 1);
  EXPECT_STREQ(block->events[0].version, "not a version");
}

TEST(Emit, LongVersionIsCutTo64CharactersBeforeValidation) {
  // Uncut, this text is too long to be a version; its first 64 characters are a valid one.
  const std::string prefix = "1.0.0-";
  // Six characters of prefix and 64 letters make 70. The cut to 64 keeps the prefix and 58
  // letters, the longest form that validVersion accepts. The uncut text is shown to be refused
  // first, so storing the event proves that the cut precedes the validation.
  const std::string valid = prefix + std::string(70 - prefix.size(), 'a');
  ASSERT_EQ(valid.size(), 70u);
  ASSERT_FALSE(orvo::validVersion(valid.c_str()));
  auto block = freshBlock();
  emitStrings(block.get(), "available", "verified", valid, "3");
  ASSERT_EQ(block->count, 1);
  EXPECT_EQ(std::string(block->events[0].version), valid.substr(0, 64));

  // Here the cut falls right after a dot, leaving an empty identifier: dropped.
  const std::string broken = prefix + std::string(57, 'a') + ".bbbbbb";
  // Six characters of prefix and 57 letters fill indexes 0 to 62, so the dot at index 63 is the
  // 64th and last character kept.
  ASSERT_EQ(broken.size(), 70u);
  ASSERT_EQ(broken[63], '.');
  auto other = freshBlock();
  emitStrings(other.get(), "available", "verified", broken, "3");
  EXPECT_EQ(other->count, 0);
}

TEST(Emit, CountOutsideItsRangeDropsTheEvent) {
  // count is the index of the next slot, valid from 0 to 31 for writing. -1 lies before the array,
  // 32 means full, and 33 and 1000 lie beyond it. emit must not use such a value as an index, nor
  // repair it: the count stays as found.
  for (std::int32_t count : {-1, 32, 33, 1000}) {
    auto block = freshBlock();
    block->count = count;
    orvo::emit(block.get(), "error", "check_failed", "", "");
    EXPECT_EQ(block->count, count);
    const Event zero = expectedRecord("", "", "", "");
    // Checks every slot, so an event stored after forcing the count back into range would be
    // noticed as well.
    for (const Event& event : block->events) {
      EXPECT_TRUE(sameBytes(event, zero));
    }
  }
}

TEST(Emit, ThirtyThirdEventIsDroppedButStillSwitchesProgress) {
  auto block = freshBlock();
  for (int i = 0; i < 32; ++i) {
    // Version and build differ in every record, so a later event that overwrote any slot would
    // change the bytes compared below.
    const std::string build = std::to_string(i + 1);
    emitStrings(block.get(), "downloading", "verified", "1.0." + std::to_string(i), build);
  }
  ASSERT_EQ(block->count, 32);
  orvo::publishProgress(block.get(), 500, 1000, orvo::kProgressKindDownload);
  ASSERT_EQ(block->progress.valid, 1);
  Event events[orvo::kMaxEvents];
  std::memcpy(events, block->events, sizeof events);

  // The array is full, so nothing can be stored, yet the state still ends the download. active and
  // reported drop to 0 while the counters remain, so a reader must go by the flags and not by the
  // numbers.
  orvo::emit(block.get(), "error", "check_failed", "", "");
  EXPECT_EQ(block->count, 32);
  EXPECT_EQ(std::memcmp(events, block->events, sizeof events), 0);
  EXPECT_EQ(block->progress.active, 0);
  EXPECT_EQ(block->progress.reported, 0);
  EXPECT_EQ(block->progress.received, 500u);  // values stay readable
  EXPECT_EQ(block->progress.lastTotal, 1000u);

  // A dropped "downloading"/"verified" still zeroes the area and switches publication on.
  orvo::emit(block.get(), "downloading", "verified", "1.0.99", "100");
  EXPECT_EQ(block->count, 32);
  // The area is zeroed only because the "error" before this had switched publication off.
  // Activating while it is still on keeps the values.
  Progress expected{};
  expected.active = 1;
  EXPECT_TRUE(sameBytes(block->progress, expected));
}

TEST(Emit, InvalidEventStillSwitchesPublicationOff) {
  auto block = freshBlock();
  activate(block.get());
  orvo::publishProgress(block.get(), 10, 0, orvo::kProgressKindDownload);
  // The capital letter makes this an unknown state, so no record is added. The progress switch
  // does not depend on the event being valid: anything here other than the exact activating pair
  // turns publication off.
  orvo::emit(block.get(), "Available", "verified", "1.0.0", "1");
  EXPECT_EQ(block->count, 1);  // only the activating event
  EXPECT_EQ(block->progress.active, 0);
  EXPECT_EQ(block->progress.reported, 0);
  EXPECT_EQ(block->progress.lastReceived, 10u);
}

TEST(Emit, ClosedBlockIsLeftUntouched) {
  auto block = freshBlock();
  activate(block.get());
  orvo::publishProgress(block.get(), 10, 20, orvo::kProgressKindDownload);
  block->closed = 1;
  const Progress before = block->progress;
  const std::int32_t countBefore = block->count;

  orvo::emit(block.get(), "error", "check_failed", "", "");  // would switch publication off
  orvo::emit(block.get(), "downloading", "verified", "1.0.0", "7");
  // 15 of 20 follows on from 10 of 20 and would be accepted in an open block, so only the closed
  // flag can account for the unchanged area.
  orvo::publishProgress(block.get(), 15, 20, orvo::kProgressKindDownload);
  EXPECT_EQ(block->count, countBefore);
  EXPECT_TRUE(sameBytes(block->progress, before));
  EXPECT_EQ(block->lock, 0);

  // A test for exactly 1, or for a positive value, would let this event through.
  block->closed = -5;  // any non-zero value counts
  orvo::emit(block.get(), "error", "check_failed", "", "");
  EXPECT_EQ(block->count, countBefore);
}

// ---------------------------------------------------------------------------------------------
// Record validation

TEST(EventValid, EveryTextFieldNeedsANul) {
  // State "error" examines neither version nor build, so only the NUL test can refuse them.
  const Event base = expectedRecord("error", "verified", "", "");
  ASSERT_TRUE(orvo::eventValid(base));
  // Each copy breaks one field by filling it to its last byte, which leaves no terminator.
  // eventValid must notice this within the field, because a plain string read would run on into
  // the fields behind it.
  Event noState = base;
  std::memset(noState.state, 'a', sizeof noState.state);
  Event noVersion = base;
  std::memset(noVersion.version, '1', sizeof noVersion.version);
  Event noBuild = base;
  std::memset(noBuild.build, '1', sizeof noBuild.build);
  Event noDetail = base;
  std::memset(noDetail.detail, 'a', sizeof noDetail.detail);  // all allowed characters
  for (const Event* event : {&noState, &noVersion, &noBuild, &noDetail}) {
    EXPECT_FALSE(orvo::eventValid(*event));
  }
}

TEST(EventValid, DetailBytesAfterTheNulAreChecked) {
  // The text ends at index 2, so indexes 10 and 47 lie behind the NUL. Each byte there must be
  // zero or an allowed character: 'x' passes, while 'X' and '-' are refused even though the
  // visible text is still "ok".
  Event event = expectedRecord("error", "ok", "", "");
  ASSERT_TRUE(orvo::eventValid(event));
  event.detail[10] = 'X';
  EXPECT_FALSE(orvo::eventValid(event));
  event.detail[10] = 'x';
  EXPECT_TRUE(orvo::eventValid(event));
  event.detail[47] = '-';
  EXPECT_FALSE(orvo::eventValid(event));
}

TEST(EventValid, ProgressFields) {
  constexpr std::uint64_t limit = orvo::kCounterLimit;
  struct Case {
    const char* state;
    std::int32_t hasProgress;
    std::uint64_t received;
    std::uint64_t total;
    bool valid;
  };
  // With hasProgress 1 the state must be "downloading", both counters must stay below the limit,
  // and received may not exceed total. A total of 0 lifts that last bound, so (5, 0) passes while
  // (11, 10) fails. Values of hasProgress other than 0 and 1 are refused.
  const Case cases[] = {
      {"downloading", 0, 0, 0, true},
      {"downloading", 0, limit, 1, true},  // counters are not examined without progress
      {"downloading", 1, 5, 10, true},
      {"downloading", 1, 10, 10, true},
      {"downloading", 1, 11, 10, false},
      {"downloading", 1, 5, 0, true},
      {"downloading", 1, limit - 1, 0, true},
      {"downloading", 1, limit, 0, false},
      {"downloading", 1, 0, limit, false},
      {"ready", 1, 5, 10, false},
      {"downloading", 2, 0, 0, false},
      {"downloading", -1, 0, 0, false},
  };
  for (const Case& c : cases) {
    Event event = expectedRecord(c.state, "verified", "", "");
    event.hasProgress = c.hasProgress;
    event.received = c.received;
    event.total = c.total;
    EXPECT_EQ(orvo::eventValid(event), c.valid) << c.state << " hasProgress " << c.hasProgress
                                                << " (" << c.received << ", " << c.total << ")";
  }
}

// ---------------------------------------------------------------------------------------------
// Version syntax

TEST(ValidVersion, Table) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // Leading zeros are refused in the three numbers and in all-digit identifiers after the hyphen,
  // so "1.0.0-01" fails. "1.0.0-0a" passes because it contains a letter, and "1.0.0+01" because
  // the rule does not reach the part after the plus. The thirty-digit number shows that digits are
  // checked as text, not converted to an integer that could overflow.
  const std::vector<Case> cases = {
      {"1.0.0", true},
      {"0.1.240", true},
      {"1.0.0-0a", true},
      {"1.0.0--", true},
      {"1.0.0+01", true},
      {"1.0.0-rc.1+build.5", true},
      {"1.0.0-rc.0", true},
      {"1.0.0-a-b.c+d-e.f", true},
      {"123456789012345678901234567890.0.0", true},
      {"1.0.0-" + std::string(58, 'a'), true},  // 64 characters
      {"01.0.0", false},
      {"1.00.0", false},
      {"1.0.00", false},
      {"1.0", false},
      {"1.0.0.0", false},
      {"1..0", false},
      {"1.0.0-", false},
      {"1.0.0+", false},
      {"1.0.0-+a", false},
      {"1.0.0-01", false},
      {"1.0.0-rc.01", false},
      {"1.0.0-a..b", false},
      {"1.0.0-a.", false},
      {"1.0.0+a+b", false},
      {"1.0.0+a_b", false},
      {"a1.0.0", false},
      {"v1.0.0", false},
      {" 1.0.0", false},
      {"1.0.0 ", false},
      {"1.0.-0", false},
      {"", false},
      {"1.0.0-" + std::string(59, 'a'), false},  // 65 characters
      {"1.0.0-" + std::string(200, 'a'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orvo::validVersion(c.text.c_str()), c.accepted) << "'" << c.text << "'";
  }
}

TEST(ValidVersion, ReadsAtMost65BytesWithoutANul) {
  // Exactly 65 readable bytes and no NUL among them: refused without reading past the buffer
  // (an address-sanitized build reports any overread).
  auto text = std::make_unique<char[]>(orvo::kVersionBytes);
  // Digits can all belong to a first version number, so a scan finds no character that would make
  // it stop early, and only the length limit ends it.
  std::memset(text.get(), '1', orvo::kVersionBytes);
  EXPECT_FALSE(orvo::validVersion(text.get()));
}

// ---------------------------------------------------------------------------------------------
// Progress publication

struct Report {
  std::uint64_t received;
  std::uint64_t total;
  int kind;
  // The expected outcome, not an input: replay passes only the other three fields to
  // publishProgress.
  bool accepted;
};

// Replays reports right after activation, checking the whole area after each one.
void replay(const std::vector<Report>& reports) {
  auto block = freshBlock();
  activate(block.get());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const Report& r = reports[i];
    // A copy, because a refused report must leave seen and the last accepted pair as they were
    // before the call.
    const Progress before = block->progress;
    orvo::publishProgress(block.get(), r.received, r.total, r.kind);
    const Progress& after = block->progress;
    SCOPED_TRACE("report " + std::to_string(i) + " (" + std::to_string(r.received) + ", " +
                 std::to_string(r.total) + ", kind " + std::to_string(r.kind) + ")");
    EXPECT_EQ(after.active, 1);
    // Set for refused reports as well: reported says that a report arrived, valid says whether the
    // latest one was accepted.
    EXPECT_EQ(after.reported, 1);
    if (r.accepted) {
      EXPECT_EQ(after.valid, 1);
      EXPECT_EQ(after.seen, 1);
      EXPECT_EQ(after.received, r.received);
      EXPECT_EQ(after.total, r.total);
      EXPECT_EQ(after.lastReceived, r.received);
      EXPECT_EQ(after.lastTotal, r.total);
    } else {
      // A refusal clears the current pair but not the last accepted one. After 1000 of 1000, a
      // report of 900 leaves received 0 and lastReceived 1000, so the next report is still
      // measured against 1000.
      EXPECT_EQ(after.valid, 0);
      EXPECT_EQ(after.received, 0u);
      EXPECT_EQ(after.total, 0u);
      EXPECT_EQ(after.seen, before.seen);
      EXPECT_EQ(after.lastReceived, before.lastReceived);
      EXPECT_EQ(after.lastTotal, before.lastTotal);
    }
    EXPECT_EQ(block->lock, 0);
  }
}

TEST(Progress, ReportSequences) {
  constexpr int download = orvo::kProgressKindDownload;
  constexpr std::uint64_t limit = orvo::kCounterLimit;
  // Within an activation, received may repeat but not fall. A total of 0 may later become known,
  // but a known total may neither change nor return to 0. In the first sequence 1000 of 1000 is
  // accepted again after the refused 900. A refused report sets no floor: after (limit, 0) fails,
  // (5, 0) passes. Kinds other than download are refused whatever the counters say.
  const std::vector<std::vector<Report>> sequences = {
      {{0, 0, download, true},
       {100, 0, download, true},
       {200, 1000, download, true},
       {1000, 1000, download, true},
       {900, 1000, download, false},
       {1000, 1000, download, true},
       {1000, 2000, download, false},
       {1000, 0, download, false},
       {1000, 1000, 2, false}},
      {{limit - 1, 0, download, true}},
      {{limit, 0, download, false}, {5, 0, download, true}},
      {{5, limit, download, false}},
      {{11, 10, download, false}, {10, 10, download, true}},
      {{50, 0, download, true}, {49, 0, download, false}, {50, 0, download, true}},
      {{1, 0, 2, false}, {1, 0, 0, false}, {1, 0, -1, false}, {1, 0, download, true}},
  };
  for (const auto& sequence : sequences) {
    replay(sequence);
  }
}

TEST(Progress, IgnoredWhileSwitchedOff) {
  auto block = freshBlock();
  // A fresh block has active 0, so the report must leave no trace, not even in reported.
  orvo::publishProgress(block.get(), 10, 0, orvo::kProgressKindDownload);
  EXPECT_TRUE(sameBytes(block->progress, Progress{}));

  activate(block.get());
  orvo::publishProgress(block.get(), 10, 100, orvo::kProgressKindDownload);
  orvo::emit(block.get(), "ready", "verified", "1.0.0", "7");
  const Progress off = block->progress;
  EXPECT_EQ(off.active, 0);
  EXPECT_EQ(off.reported, 0);
  EXPECT_EQ(off.received, 10u);
  // 20 of 100 would be a valid next step after 10 of 100, so only the switched-off state can stop
  // it.
  orvo::publishProgress(block.get(), 20, 100, orvo::kProgressKindDownload);
  EXPECT_TRUE(sameBytes(block->progress, off));
}

TEST(Progress, SecondActivationKeepsValuesUnlessSwitchedOffInBetween) {
  auto block = freshBlock();
  activate(block.get());
  orvo::publishProgress(block.get(), 1000, 0, orvo::kProgressKindDownload);
  // Publication is already on, so this repeats the activation without resetting the area. The
  // floor of 1000 survives, and that is why 900 is refused next.
  orvo::emit(block.get(), "downloading", "verified", "1.0.0", "7");
  EXPECT_EQ(block->progress.lastReceived, 1000u);
  EXPECT_EQ(block->progress.received, 1000u);
  orvo::publishProgress(block.get(), 900, 0, orvo::kProgressKindDownload);
  EXPECT_EQ(block->progress.valid, 0);  // still below the kept lastReceived

  orvo::emit(block.get(), "downloading", "verifying", "1.0.0", "7");  // switches off
  orvo::emit(block.get(), "downloading", "verified", "1.0.0", "7");   // zeroes and switches on
  Progress zeroed{};
  zeroed.active = 1;
  EXPECT_TRUE(sameBytes(block->progress, zeroed));
  // The same 900 that was refused above now passes, because the reset put lastReceived back to 0.
  orvo::publishProgress(block.get(), 900, 0, orvo::kProgressKindDownload);
  EXPECT_EQ(block->progress.valid, 1);
  EXPECT_EQ(block->progress.received, 900u);
}

// ---------------------------------------------------------------------------------------------
// Lock and atomic words

TEST(Lock, HeldElsewhereMakesEmitAndPublishGiveUpWithoutWriting) {
  auto block = freshBlock();
  activate(block.get());
  ASSERT_TRUE(orvo::acquireLock(block.get()));
  // The lock does not know its owner: a second attempt fails even on the thread that holds it.
  // Because the attempts are limited, a lock left behind by a writer that ended cannot block
  // others forever.
  EXPECT_FALSE(orvo::acquireLock(block.get()));  // gives up after its attempts
  const Progress before = block->progress;

  orvo::emit(block.get(), "error", "check_failed", "", "");
  orvo::publishProgress(block.get(), 10, 0, orvo::kProgressKindDownload);
  // The one record comes from activate. A dropped event is not kept for later: after the release,
  // count reaches 2 only through the new call to emit.
  EXPECT_EQ(block->count, 1);
  EXPECT_TRUE(sameBytes(block->progress, before));  // not even the progress switch
  EXPECT_EQ(block->lock, 1);                        // a lock not taken is not released

  orvo::releaseLock(block.get());
  EXPECT_EQ(block->lock, 0);
  orvo::emit(block.get(), "error", "check_failed", "", "");
  EXPECT_EQ(block->count, 2);
}

TEST(Lock, ClosedSetWhileAnEmitterWaitsStopsIt) {
  // The parent sets `closed` while an emitter and a publisher wait for the lock; once the parent
  // has released the lock, neither may write. A correct implementation passes whatever the
  // interleaving; the pause only makes it likely that both have passed their first look at
  // `closed` before it is set.
  auto block = freshBlock();
  activate(block.get());
  ASSERT_TRUE(orvo::acquireLock(block.get()));
  // Counts the threads that are about to make their call, so that the pause below does not begin
  // before both are running.
  std::atomic<int> started{0};
  std::thread emitter([&] {
    started.fetch_add(1);
    orvo::emit(block.get(), "error", "check_failed", "", "");
  });
  std::thread publisher([&] {
    started.fetch_add(1);
    orvo::publishProgress(block.get(), 10, 0, orvo::kProgressKindDownload);
  });
  while (started.load() < 2) {
    std::this_thread::yield();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Copied while this thread still holds the lock, so neither waiting thread can be changing the
  // area.
  const Progress before = block->progress;
  // closed must be set before the release. In the other order a waiter could take the lock and
  // write before the flag is visible. For the same reason emit and publishProgress have to look at
  // closed again once they hold the lock; their first look may be out of date.
  orvo::markClosed(block.get());
  orvo::releaseLock(block.get());
  emitter.join();
  publisher.join();
  EXPECT_EQ(block->count, 1);
  EXPECT_TRUE(sameBytes(block->progress, before));
}

TEST(AtomicWords, HandoffIsClaimedOnceAndNeverGoesBack) {
  auto block = freshBlock();
  constexpr int kThreads = 8;
  std::atomic<int> winners{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      // Holds every thread at the same point until all have been created, so that the claims
      // really compete. Without it the first thread could finish before the last one starts.
      while (!go.load()) {
        std::this_thread::yield();
      }
      if (orvo::claimHandoff(block.get())) {
        winners.fetch_add(1);
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(winners.load(), 1);
  EXPECT_EQ(orvo::readHandoff(block.get()), orvo::kHandoffClaimed);
  // A settled handoff must not be claimable again. A claim that only tested for "not currently
  // claimed" would succeed here and undo the started state.
  orvo::settleHandoff(block.get(), orvo::kHandoffStarted);
  EXPECT_EQ(orvo::readHandoff(block.get()), orvo::kHandoffStarted);
  EXPECT_FALSE(orvo::claimHandoff(block.get()));
  EXPECT_EQ(orvo::readHandoff(block.get()), orvo::kHandoffStarted);
}

TEST(AtomicWords, ParentAndHelperFlags) {
  auto block = freshBlock();
  // freshBlock already sets ready to 1, so it is cleared here to make the effect of markReady
  // visible.
  block->ready = 0;
  EXPECT_EQ(orvo::readReady(block.get()), 0);
  orvo::markReady(block.get());
  EXPECT_EQ(orvo::readReady(block.get()), 1);
  EXPECT_EQ(orvo::readClosed(block.get()), 0);
  orvo::markClosed(block.get());
  EXPECT_EQ(orvo::readClosed(block.get()), 1);
  EXPECT_EQ(orvo::readExited(block.get()), 0);
  orvo::markExited(block.get());
  EXPECT_EQ(orvo::readExited(block.get()), 1);
}

// ---------------------------------------------------------------------------------------------
// Several writers and a reader

// Threads emit and publish at once while a reader copies the block under the lock, as the parent
// does. Every copy must be consistent: stored records complete and in each writer's order, the
// progress pair coherent, the last accepted count never moving back.
TEST(Concurrency, WritersAndAReaderUnderTheLock) {
  constexpr int kWriters = 4;
  constexpr int kEventsPerWriter = 12;  // 48 in all: the last 16 to arrive are dropped
  constexpr int kReportsPerEvent = 40;
  constexpr std::uint64_t kTotal = 1'000'000;

  auto block = freshBlock();
  // Takes slot 0 before any writer starts, leaving 31 slots for the writers' 48 events. It also
  // means that publication is on from the first report.
  activate(block.get());  // record 0
  const Event first = block->events[0];

  // The version carries writer and index, so a reader can rebuild the exact expected bytes from
  // the version alone. Writer 2, index 5 gives version "1.2.5" and build 2 * 100 + 5 + 1 = 206.
  // Indexes stay below 100, so no two builds are equal.
  auto recordOf = [](int writer, int index) {
    return expectedRecord("downloading", "verified",
                          "1." + std::to_string(writer) + "." + std::to_string(index),
                          std::to_string(writer * 100 + index + 1));
  };

  std::atomic<std::uint64_t> nextReceived{0};
  std::atomic<int> writersDone{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop goes on changing it. Everything else is captured by
    // reference and must outlive the threads, which the joins at the end ensure.
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEventsPerWriter; ++i) {
        const Event record = recordOf(w, i);
        orvo::emit(block.get(), record.state, record.detail, record.version, record.build);
        for (int r = 0; r < kReportsPerEvent; ++r) {
          // Each number is handed out once, but the calls may take the lock in another order. If 8
          // is published before 7, then 7 is refused and valid drops to 0. The 1920 reports stay
          // far below kTotal, so none is refused for exceeding it.
          orvo::publishProgress(block.get(), nextReceived.fetch_add(1), kTotal,
                                orvo::kProgressKindDownload);
        }
      }
      writersDone.fetch_add(1);
    });
  }

  // Checks one copy; returns what is wrong with it, or nothing. (No assertion may leave the loop
  // while writers still run.)
  std::uint64_t lastReceivedSeen = 0;
  std::int32_t countSeen = 0;
  auto check = [&](std::int32_t count, const Event* events,
                   const Progress& progress) -> std::string {
    // count is compared with the previous copy as well: records are only ever added, so it may not
    // shrink.
    if (count < countSeen || count > static_cast<std::int32_t>(orvo::kMaxEvents)) {
      return "count " + std::to_string(count) + " after " + std::to_string(countSeen);
    }
    countSeen = count;
    if (!sameBytes(events[0], first)) {
      return "record 0 changed";
    }
    int nextIndex[kWriters] = {};
    for (std::int32_t i = 1; i < count; ++i) {
      // Bounded by the field size, so a damaged record without a NUL cannot lead the search out of
      // the field.
      const std::string_view field(events[i].version, orvo::kVersionBytes);
      const std::string version(field.substr(0, field.find('\0')));
      // Searching from index 2 skips the leading "1.". In "1.2.5" this finds index 3, giving
      // writer "2" and index "5".
      const std::size_t dot = version.find('.', 2);
      if (version.size() < 5 || dot == std::string::npos) {
        return "record " + std::to_string(i) + " has version '" + version + "'";
      }
      const int writer = std::stoi(version.substr(2, dot - 2));
      const int index = std::stoi(version.substr(dot + 1));
      // Gaps are allowed, since an event can be dropped, but a repeated or earlier index is not:
      // after index 5 of a writer, only 6 or higher may follow.
      if (writer < 0 || writer >= kWriters || index < nextIndex[writer]) {
        return "record " + std::to_string(i) + " out of its writer's order: " + version;
      }
      nextIndex[writer] = index + 1;
      if (!sameBytes(events[i], recordOf(writer, index))) {
        return "record " + std::to_string(i) + " torn";
      }
    }
    const Event zero = expectedRecord("", "", "", "");
    for (std::size_t i = static_cast<std::size_t>(count); i < orvo::kMaxEvents; ++i) {
      if (!sameBytes(events[i], zero)) {
        return "record " + std::to_string(i) + " written beyond count";
      }
    }
    // Every event in this test is the activating pair, so nothing may have switched publication
    // off.
    if (progress.active != 1) {
      return "publication switched off";
    }
    // A reader may find either outcome of the latest report: accepted, with the current pair equal
    // to the last accepted one, or refused, with the pair zeroed. A mix of the two means the area
    // was read or written outside the lock.
    const bool coherent = progress.valid == 1
                              ? progress.received == progress.lastReceived &&
                                    progress.total == progress.lastTotal && progress.total == kTotal
                              : progress.received == 0 && progress.total == 0;
    if (!coherent || progress.lastReceived < lastReceivedSeen) {
      return "progress incoherent: received " + std::to_string(progress.received) + " total " +
             std::to_string(progress.total) + " last " + std::to_string(progress.lastReceived) +
             " valid " + std::to_string(progress.valid);
    }
    lastReceivedSeen = progress.lastReceived;
    return {};
  };

  int snapshots = 0;
  std::string failure;
  bool done = false;
  while (!done && failure.empty()) {
    done = writersDone.load() == kWriters;  // one more copy after the writers have finished
    if (!orvo::acquireLock(block.get())) {
      // acquireLock gives up after a limited number of attempts, so a busy lock is no error here,
      // just another round.
      continue;
    }
    const std::int32_t count = block->count;
    // Only the copying happens under the lock; the slow comparison waits until after the release.
    // Holding the lock longer would make more writers give up and lose their events.
    Event events[orvo::kMaxEvents];
    std::memcpy(events, block->events, sizeof events);
    const Progress progress = block->progress;
    orvo::releaseLock(block.get());
    ++snapshots;
    failure = check(count, events, progress);
  }
  // Reached after a failed check too. Destroying a thread that has not been joined ends the whole
  // program, so the joins come before any result is reported. They also make the plain reads of
  // the block below free of races.
  for (std::thread& writer : writers) {
    writer.join();
  }
  // A full block needs 31 of the 48 writer events to be stored, so a few events lost to a busy
  // lock do not fail the test.
  EXPECT_EQ(block->count, static_cast<std::int32_t>(orvo::kMaxEvents));
  EXPECT_EQ(block->progress.seen, 1);
  EXPECT_EQ(block->progress.reported, 1);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(block->lock, 0);
  // Without at least one copy checked, an empty failure text would prove nothing.
  EXPECT_GT(snapshots, 0);
}

}  // namespace
