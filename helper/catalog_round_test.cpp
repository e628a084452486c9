// The round over the catalog servers as a function of results and time: each row scripts what
// every server answers and how long it takes on a fake clock, and states the verdict, the server
// whose answer stands, how many were asked and the allowance each one got.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helper/catalog_round.h"
#include "orvo_update_trust.h"

namespace {

using orvo::helper::catalogAllowance;
using orvo::helper::CatalogAttempt;
using orvo::helper::catalogRound;
using orvo::helper::CatalogRoundResult;
using orvo::helper::CatalogStep;
using orvo::helper::catalogStep;
using orvo::helper::CatalogVerdict;

// How long a scripted answer takes: a number of milliseconds, or the whole allowance (a server
// that keeps the download busy until its cap ends it).
constexpr std::int64_t kWholeAllowance = -1;

// One scripted reply of a fake server. Whether `failure` is null decides between the two kinds;
// for a failed download the round never looks at `result`.
struct Answer {
  const char* failure;  // null: a catalog is delivered with `result`
  std::int32_t result;
  std::int64_t tookMs;
};

// The time has no default here, because the rows about failures turn on how much of the budget the
// failure uses up.
Answer fails(const char* word, std::int64_t tookMs) {
  return {word, 0, tookMs};
}
// The default of 50 ms explains the 19950 in many rows: with two servers and 20000 ms, the second
// one gets everything left after the first took 50.
Answer delivers(std::int32_t result, std::int64_t tookMs = 50) {
  return {nullptr, result, tookMs};
}

// One scripted round: the first fields are its input, those from `verdict` on are what it must
// come to.
struct RoundRow {
  const char* name;
  std::uint64_t budgetMs;
  std::vector<Answer> answers;  // one per server, the primary first
  // The round asks once before each server, so 0 ends it before the first request, and 1 lets the
  // primary be asked and ends it before the mirror.
  int wantedAnswers;            // how many times stillWanted() says true; negative: always
  CatalogVerdict verdict;
  std::size_t server;  // for accepted, up_to_date, local_fault
  std::int32_t result;
  const char* failure;                    // for failed and abandoned
  // Its length doubles as the expected number of servers asked, so a server that must not be
  // reached simply has no entry here.
  std::vector<std::uint64_t> allowances;  // what each asked server got, in order
};

// Lets a mismatch be reported as words instead of bare numbers. A new verdict needs its own case:
// two values without one would both read "?" and compare as equal.
const char* verdictName(CatalogVerdict verdict) {
  switch (verdict) {
    case CatalogVerdict::accepted:
      return "accepted";
    case CatalogVerdict::up_to_date:
      return "up_to_date";
    case CatalogVerdict::local_fault:
      return "local_fault";
    case CatalogVerdict::rejected:
      return "rejected";
    case CatalogVerdict::failed:
      return "failed";
    case CatalogVerdict::abandoned:
      return "abandoned";
  }
  return "?";
}

// The expected allowances below are worked out from this number, for example 10000 for the first
// of two servers and 5000 for the first of four. It is kept apart from kCatalogBudgetMs, so the
// table does not depend on the shipped budget.
constexpr std::uint64_t kBudget = 20000;

// Runs the real catalogRound against scripted servers and a clock that moves only when a server
// answers, so no row waits and each allowance can be worked out by hand.
TEST(CatalogRound, ServersAreAskedInOrderWithinTheBudget) {
  // Example, "four servers, time given back": 20000 / 4 = 5000, of which 2000 is used; 18000 / 3 =
  // 6000, all used; 12000 / 2 = 6000, none used; 12000 / 1 = 12000. In the row with a budget of 3
  // ms, the first of three servers gets 1 but takes 2, and 1 / 2 rounds down to 0, so nobody else
  // is asked and the word "network" stays.
  const std::vector<RoundRow> rows = {
      // One server: the build without mirrors.
      {"one server verifies",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::accepted,
       0,
       ORVO_UPDATE_TRUST_OK,
       "",
       {20000}},
      {"one server down",
       kBudget,
       {fails("network", 30)},
       -1,
       CatalogVerdict::failed,
       0,
       0,
       "network",
       {20000}},
      {"one server refused",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_SIGNATURE)},
       -1,
       CatalogVerdict::rejected,
       0,
       ORVO_UPDATE_TRUST_SIGNATURE,
       "",
       {20000}},
      {"one server not newer",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_NOT_NEWER)},
       -1,
       CatalogVerdict::up_to_date,
       0,
       ORVO_UPDATE_TRUST_NOT_NEWER,
       "",
       {20000}},
      // The primary fails in some way, the mirror verifies.
      {"primary down",
       kBudget,
       {fails("network", 10), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::accepted,
       1,
       ORVO_UPDATE_TRUST_OK,
       "",
       {10000, 19990}},
      {"primary slow past its share",
       kBudget,
       {fails("deadline", kWholeAllowance), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::accepted,
       1,
       ORVO_UPDATE_TRUST_OK,
       "",
       {10000, 10000}},
      {"primary status 404",
       kBudget,
       {fails("status", 20), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::accepted,
       1,
       ORVO_UPDATE_TRUST_OK,
       "",
       {10000, 19980}},
      {"primary garbage",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_INPUT), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::accepted,
       1,
       ORVO_UPDATE_TRUST_OK,
       "",
       {10000, 19950}},
      {"primary another key",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_SIGNATURE), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::accepted,
       1,
       ORVO_UPDATE_TRUST_OK,
       "",
       {10000, 19950}},
      {"primary another lane",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_IDENTITY), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::accepted,
       1,
       ORVO_UPDATE_TRUST_OK,
       "",
       {10000, 19950}},
      {"primary expired",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_EXPIRED), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::accepted,
       1,
       ORVO_UPDATE_TRUST_OK,
       "",
       {10000, 19950}},
      {"primary older than accepted",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_ROLLBACK), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::accepted,
       1,
       ORVO_UPDATE_TRUST_OK,
       "",
       {10000, 19950}},
      // The round stops at the primary: its answer stands, the mirror is never asked.
      {"primary verifies",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_OK), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::accepted,
       0,
       ORVO_UPDATE_TRUST_OK,
       "",
       {10000}},
      {"primary genuine, not newer",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_NOT_NEWER), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::up_to_date,
       0,
       ORVO_UPDATE_TRUST_NOT_NEWER,
       "",
       {10000}},
      {"internal fault",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_INTERNAL), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::local_fault,
       0,
       ORVO_UPDATE_TRUST_INTERNAL,
       "",
       {10000}},
      {"policy fault",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_POLICY), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::local_fault,
       0,
       ORVO_UPDATE_TRUST_POLICY,
       "",
       {10000}},
      {"state fault",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_STATE), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::local_fault,
       0,
       ORVO_UPDATE_TRUST_STATE,
       "",
       {10000}},
      {"unknown code",
       kBudget,
       {delivers(42), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::local_fault,
       0,
       42,
       "",
       {10000}},
      {"mirror genuine, not newer, after a refused primary",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_SIGNATURE), delivers(ORVO_UPDATE_TRUST_NOT_NEWER)},
       -1,
       CatalogVerdict::up_to_date,
       1,
       ORVO_UPDATE_TRUST_NOT_NEWER,
       "",
       {10000, 19950}},
      // No server gives an answer.
      {"both refused",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_SIGNATURE), delivers(ORVO_UPDATE_TRUST_ROLLBACK)},
       -1,
       CatalogVerdict::rejected,
       0,
       ORVO_UPDATE_TRUST_ROLLBACK,
       "",
       {10000, 19950}},
      {"refused primary, mirror down",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_INPUT), fails("network", 10)},
       -1,
       CatalogVerdict::rejected,
       0,
       ORVO_UPDATE_TRUST_INPUT,
       "network",
       {10000, 19950}},
      {"primary down, refused mirror",
       kBudget,
       {fails("network", 10), delivers(ORVO_UPDATE_TRUST_EXPIRED)},
       -1,
       CatalogVerdict::rejected,
       0,
       ORVO_UPDATE_TRUST_EXPIRED,
       "network",
       {10000, 19990}},
      {"both down",
       kBudget,
       {fails("network", 10), fails("status", 10)},
       -1,
       CatalogVerdict::failed,
       0,
       0,
       "status",
       {10000, 19990}},
      // Shares of four servers.
      {"four servers, each slow",
       kBudget,
       {fails("deadline", kWholeAllowance), fails("deadline", kWholeAllowance),
        fails("deadline", kWholeAllowance), fails("deadline", kWholeAllowance)},
       -1,
       CatalogVerdict::failed,
       0,
       0,
       "deadline",
       {5000, 5000, 5000, 5000}},
      {"four servers, time given back",
       kBudget,
       {fails("network", 2000), fails("deadline", kWholeAllowance), fails("network", 0),
        delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::accepted,
       3,
       ORVO_UPDATE_TRUST_OK,
       "",
       {5000, 6000, 6000, 12000}},
      {"a server overruns the whole budget",
       kBudget,
       {fails("network", 25000), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::failed,
       0,
       0,
       "network",
       {10000}},
      {"budget gone after a refusal",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_SIGNATURE, 20000), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::rejected,
       0,
       ORVO_UPDATE_TRUST_SIGNATURE,
       "",
       {10000}},
      {"less than a millisecond per server left",
       3,
       {fails("network", 2), fails("network", 0), delivers(ORVO_UPDATE_TRUST_OK)},
       -1,
       CatalogVerdict::failed,
       0,
       0,
       "network",
       {1}},
      // The parent goes.
      {"parent gone before the first request",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_OK)},
       0,
       CatalogVerdict::abandoned,
       0,
       0,
       "deadline",
       {}},
      {"parent gone after a refused primary",
       kBudget,
       {delivers(ORVO_UPDATE_TRUST_SIGNATURE), delivers(ORVO_UPDATE_TRUST_OK)},
       1,
       CatalogVerdict::abandoned,
       0,
       ORVO_UPDATE_TRUST_SIGNATURE,
       "deadline",
       {10000}},
  };
  for (const RoundRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Starting far above the budget matters: a round that took the reading itself for elapsed time
    // would find nothing left and ask no server.
    std::uint64_t now = 1000000;  // any steady clock's reading
    // Counts the calls to stillWanted, but only in rows that limit them: for a negative
    // `wantedAnswers` the lambda below returns before it reaches the increment.
    int wanted = 0;
    std::vector<std::uint64_t> allowances;
    // The lambdas capture this iteration's locals by reference, which works because catalogRound
    // calls them only while it runs. `now`, `wanted` and `allowances` start afresh for each row.
    const CatalogRoundResult round = catalogRound(
        row.answers.size(), row.budgetMs, [&now] { return now; },
        [&] { return row.wantedAnswers < 0 || wanted++ < row.wantedAnswers; },
        [&](std::size_t index, std::uint64_t allowanceMs) {
          // Before the push, the size is the number of servers asked so far, which is also the
          // index due next. Pushing first would put this check off by one.
          EXPECT_EQ(index, allowances.size()) << "servers asked out of order";
          allowances.push_back(allowanceMs);
          // With `at`, an index beyond the script throws, and the exception passes through
          // catalogRound to fail the test, where `[]` would read outside the vector.
          const Answer& answer = row.answers.at(index);
          // The clock moves before the answer is returned, so the round's next reading includes
          // this server's time. A first server of two that uses its whole 10000 leaves 10000 for
          // the second. The marker has to be tested before the cast, which would turn -1 into an
          // enormous number.
          now += answer.tookMs == kWholeAllowance ? allowanceMs
                                                  : static_cast<std::uint64_t>(answer.tookMs);
          CatalogAttempt attempt;
          attempt.delivered = answer.failure == nullptr;
          attempt.result = answer.result;
          // A std::string must not be built from a null pointer, so a delivered answer gets an
          // empty word.
          attempt.failure = answer.failure == nullptr ? "" : answer.failure;
          return attempt;
        });
    // Compares the characters, not the pointers, of the two names.
    EXPECT_STREQ(verdictName(round.verdict), verdictName(row.verdict));
    EXPECT_EQ(round.asked, row.allowances.size());
    // Vector equality covers number, order and values, so an extra request fails here as well as a
    // wrong share.
    EXPECT_EQ(allowances, row.allowances);
    // Checked for every verdict: rows where nothing was delivered expect the initial 0, and a
    // round abandoned after a refusal still carries the refusing code.
    EXPECT_EQ(round.result, row.result);
    // Under the other verdicts no server's answer stands, and the 0 in those rows is only a
    // filler.
    if (row.verdict == CatalogVerdict::accepted || row.verdict == CatalogVerdict::up_to_date ||
        row.verdict == CatalogVerdict::local_fault) {
      EXPECT_EQ(round.server, row.server);
    }
    // Restricted to these two verdicts because the round does not clear an earlier word: in
    // "primary down" the mirror is accepted while `failure` still says "network", although the row
    // lists an empty string.
    if (row.verdict == CatalogVerdict::failed || row.verdict == CatalogVerdict::abandoned) {
      EXPECT_EQ(round.failure, row.failure);
    }
  }
}

// Tests the mapping alone, without a round. A result code that gets a case of its own in
// catalogStep should get a row here too.
TEST(CatalogRound, EveryTrustResultMovesTheRoundOneWay) {
  struct StepRow {
    std::int32_t result;
    CatalogStep step;
  };
  // The last two rows, 10 and -1, match none of the named codes and must reach the default branch,
  // which stops the round.
  const std::vector<StepRow> rows = {
      {ORVO_UPDATE_TRUST_OK, CatalogStep::accept},
      {ORVO_UPDATE_TRUST_INTERNAL, CatalogStep::stop},
      {ORVO_UPDATE_TRUST_POLICY, CatalogStep::stop},
      {ORVO_UPDATE_TRUST_INPUT, CatalogStep::next},
      {ORVO_UPDATE_TRUST_SIGNATURE, CatalogStep::next},
      {ORVO_UPDATE_TRUST_IDENTITY, CatalogStep::next},
      {ORVO_UPDATE_TRUST_NOT_NEWER, CatalogStep::stop},
      {ORVO_UPDATE_TRUST_EXPIRED, CatalogStep::next},
      {ORVO_UPDATE_TRUST_ROLLBACK, CatalogStep::next},
      {ORVO_UPDATE_TRUST_STATE, CatalogStep::stop},
      {10, CatalogStep::stop},
      {-1, CatalogStep::stop},
  };
  for (const StepRow& row : rows) {
    // Names the code in a failure message, since the compared steps do not show which row they
    // came from.
    SCOPED_TRACE("result " + std::to_string(row.result));
    EXPECT_EQ(catalogStep(row.result), row.step);
  }
}

// Checks the division by itself, including inputs that no row of the round's table produces, such
// as zero servers left.
TEST(CatalogRound, AllowanceIsTheTimeLeftPerServerLeft) {
  struct AllowanceRow {
    std::uint64_t leftMs;
    std::size_t serversLeft;
    std::uint64_t allowanceMs;
  };
  // 20000 / 3 gives 6666, with the remainder dropped; in a round those 2 ms are not lost, because
  // the next share is computed from the time really left. 3 ms for 4 servers gives 0, the value
  // that makes the round stop asking. Zero servers counts as one and yields the full 20000.
  const std::vector<AllowanceRow> rows = {
      {20000, 1, 20000}, {20000, 2, 10000}, {20000, 3, 6666},  {20000, 4, 5000},
      {3, 4, 0},         {0, 1, 0},         {20000, 0, 20000},
  };
  for (const AllowanceRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.leftMs) + " ms for " + std::to_string(row.serversLeft));
    EXPECT_EQ(catalogAllowance(row.leftMs, row.serversLeft), row.allowanceMs);
  }
}

}  // namespace
