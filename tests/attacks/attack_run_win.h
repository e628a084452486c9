// Running one attack end to end under Wine and collecting what it left: the helper started by the
// parent client on a fresh block, the trust state on disk, the installer stand-in's record of its
// starts, and a child program's exit code. Every function throws std::runtime_error when the
// system refuses or a bound meant only as a safety net is reached; nothing is guessed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "case_folder_win.h"
#include "helper/orvo_shared.h"
#include "parent/orvo_parent.h"

namespace orvo::testing {

// What the parent saw of one helper run.
struct AttackRun {
  std::vector<Event> events;  // the stored records, in order
  std::int32_t exited = 0;
  std::int32_t handoff = 0;
  unsigned long exitCode = 0;
};

// Called at every successful read of the block while the helper runs; true makes the parent
// leave (close the block) at once.
using BlockWatcher = std::function<bool(const parent::Snapshot&)>;

// Starts the folder's helper in `mode` through the parent client, calls `watcher` while it runs
// and reads the block once it has ended.
AttackRun runAttack(const CaseFolder& folder, parent::Mode mode, const BlockWatcher& watcher = {});

// True when the snapshot holds an event with this state and detail.
bool holdsEvent(const parent::Snapshot& snapshot, const char* state, const char* detail);

// The command lines the installer stand-in recorded beside the installer the framework stand-in
// handed over (none when nothing was handed over or nothing started). The installer runs on after
// the helper has ended: with `expectStart` this waits (bounded) for its first line.
std::vector<std::string> installerStarts(const CaseFolder& folder, bool expectStart);

// The two files of the helper's trust state, each absent or with its bytes.
struct TrustStateFiles {
  std::optional<std::string> state;        // "state.json"
  std::optional<std::string> initialized;  // "initialized"
  friend bool operator==(const TrustStateFiles&, const TrustStateFiles&) = default;
};
TrustStateFiles readTrustState();

// Runs `program` with the given arguments (each quoted; none holds a quote), waits (bounded) for
// it to end and returns its exit code.
unsigned long runChild(const std::wstring& program, const std::vector<std::wstring>& arguments);

// A whole file's bytes.
std::string readFileBytes(const std::filesystem::path& file);

}  // namespace orvo::testing
