// One round over the catalog servers (the primary, then its mirrors, in the build's order): which
// server is asked next, with how much time, and what the round comes to. Portable and free of I/O:
// the download and the trust library's verdict come in through `attempt`, time through `clockMs`
// (milliseconds on any steady clock), so the whole decision is a function of results and time.
//
// The rules:
//  - One budget (`budgetMs`) starts at the round's first reading of the clock, just before the
//    first server is asked. Each server gets at most the time left divided by the servers left
//    (its `allowanceMs`, which the download must not exceed); a server that gives its time back
//    early leaves it to the others.
//  - Before each server, `stillWanted()` is asked: false ends the round at once (abandoned: the
//    parent is gone or has closed the block). So does a budget with no whole millisecond left
//    per remaining server (exhausted: as if no further server answered).
//  - A server whose download fails in any way, or whose catalog the trust library refuses as not
//    genuine or stale (results 3, 4, 5, 7, 8), hands over to the next one.
//  - The round stops at the first catalog that verifies (0, accepted), at a genuine catalog that
//    offers nothing newer or to this installation (6, up_to_date: another server must not
//    override a halt, and mirrors give availability, not freshness), and at a local fault that
//    no other server can change (1, 2, 9, and any code this module does not know).
//  - With no server left: "rejected" when any server delivered a catalog that was refused, else
//    "failed" with the last download's reason word.
// Never throws itself; what `attempt`, `clockMs` or `stillWanted` throw passes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orvo::helper {

// The shipped helper's budget for the whole round (the seam catalogBudgetMs in helper/seams.h).
inline constexpr std::uint64_t kCatalogBudgetMs = 20000;

// What asking one server came to.
struct CatalogAttempt {
  bool delivered = false;   // a body arrived and went to the trust library
  std::int32_t result = 0;  // then: the trust library's result code
  std::string failure;      // else: the download's reason word (helper/catalog_win.h)
};

// How the trust library's result for a delivered catalog moves the round.
enum class CatalogStep { accept, stop, next };
CatalogStep catalogStep(std::int32_t result) noexcept;

// The time a server gets: `leftMs` divided by `serversLeft` (at least 1), rounded down.
std::uint64_t catalogAllowance(std::uint64_t leftMs, std::size_t serversLeft) noexcept;

enum class CatalogVerdict {
  accepted,     // `server`'s catalog verified (result 0)
  up_to_date,   // `server`'s catalog is genuine, nothing newer here (result 6)
  local_fault,  // `server`'s catalog met a fault of this installation (`result`: 1, 2, 9, ...)
  rejected,     // no server left; at least one delivered a refused catalog (`result`: the last)
  failed,       // no server left; none delivered a catalog (`failure`: the last reason word)
  abandoned,    // `stillWanted()` turned false (`failure`: "deadline")
};

struct CatalogRoundResult {
  CatalogVerdict verdict = CatalogVerdict::failed;
  std::size_t server = 0;   // the server whose answer stands (accepted, up_to_date, local_fault)
  std::int32_t result = 0;  // the deciding or last refusing result code, when any
  std::string failure;      // failed, abandoned
  std::size_t asked = 0;    // how many servers were asked
};

// Asks server `index` (0 is the primary) with at most `allowanceMs` milliseconds.
using CatalogAttemptFunction =
    std::function<CatalogAttempt(std::size_t index, std::uint64_t allowanceMs)>;

// One round over `servers` servers (at least 1) within `budgetMs`.
CatalogRoundResult catalogRound(std::size_t servers, std::uint64_t budgetMs,
                                const std::function<std::uint64_t()>& clockMs,
                                const std::function<bool()>& stillWanted,
                                const CatalogAttemptFunction& attempt);

}  // namespace orvo::helper
