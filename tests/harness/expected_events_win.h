// One vocabulary of what an end-to-end case expects of a helper run, and the checks (GoogleTest
// assertions) that compare a run with it. The words are the helper's own (helper/orvo_shared.h).
#pragma once

#include <cstddef>
#include <vector>

#include "case_folder_win.h"
#include "documents.h"
#include "helper_run_win.h"
#include "orvo/block.h"
#include "parent/orvo_parent.h"

namespace orvo::testing {

// One expected event: state, detail, and whether it carries the offer's version and build (else
// both are empty).
struct ExpectedEvent {
  const char* state;
  const char* detail;
  bool offer;
};

inline constexpr ExpectedEvent kAvailable{kStateAvailable, kDetailVerified, true};
inline constexpr ExpectedEvent kDownloading{kStateDownloading, kDetailVerified, true};
inline constexpr ExpectedEvent kVerifying{kStateDownloading, kDetailVerifying, true};
inline constexpr ExpectedEvent kReady{kStateReady, kDetailVerified, true};
inline constexpr ExpectedEvent kInstalling{kStateInstalling, kDetailVerified, true};
inline constexpr ExpectedEvent kUpToDate{kStateUpToDate, kDetailVerified, false};
inline constexpr ExpectedEvent kRejected{kStateError, kDetailCatalogRejected, false};
inline constexpr ExpectedEvent kCheckFailed{kStateError, kDetailCheckFailed, false};
inline constexpr ExpectedEvent kFrameworkError{kStateError, kDetailFrameworkError, false};
inline constexpr ExpectedEvent kInstallerFailed{kStateError, kDetailInstallerFailed, false};
inline constexpr ExpectedEvent kHandoffRevoked{kStateError, kDetailHandoffRevoked, false};

// A whole installation, from the find to the installer's start.
inline const std::vector<ExpectedEvent> kInstalled = {kAvailable, kDownloading, kVerifying, kReady,
                                                      kInstalling};

// The run's events are exactly `expected`, in order, each valid; those that carry the offer carry
// `offered`'s version and build (which must not be empty).
void expectEvents(const HelperRun& run, const trust::Payload& offered,
                  const std::vector<ExpectedEvent>& expected);

// True when the snapshot holds an event with this state and detail.
bool holdsEvent(const parent::Snapshot& snapshot, const ExpectedEvent& wanted);

// The helper ended the way it always ends once past the handshake: exit code 0, `exited` 1.
void expectOrderlyEnd(const HelperRun& run);

// The installer stand-in recorded `count` starts beside the handed-over installer (waiting for the
// first one when `expectStart`), the first with the command line "<handed path>" /S.
void expectInstallerStarts(const CaseFolder& folder, bool expectStart, std::size_t count);

}  // namespace orvo::testing
