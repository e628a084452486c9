// The start tests' view of another thread of the game: the test unit of the client's start hooks
// (start_hooks_probe_win.cpp, linked into the test variant of the client) starts the probe
// program (handle_probe_win.cpp) with handle inheritance at each hook point while probing is on,
// and keeps what each probe received.
#pragma once

#include <string>
#include <vector>

namespace orvo::test_probe {

// The probe's exit code: a bit per handle it received.
inline constexpr int kHeldMapping = 1;
inline constexpr int kHeldParent = 2;
inline constexpr int kProbeUsage = 64;

inline constexpr wchar_t kProbeProgram[] = L"orvo_handle_probe.exe";

// One probe: the hook point ("afterDuplicates", "afterCreateProcess", "now"), and its exit code
// (kHeld* bits), or -1 when the probe could not be started or waited for.
struct Probe {
  std::string point;
  long held;
};

// `name` in the folder of this test program.
std::wstring besideThisProgram(const wchar_t* name);

// Turns probing at the hook points on (and forgets earlier probes) or off.
void setProbing(bool on);

// The probes taken since probing was turned on, in order.
std::vector<Probe> probes();

// Probes the two handle values now, from the test itself (point "now").
Probe probeNow(void* mapping, void* parent);

// The duplicates' values the last hook point saw.
void* lastMapping();
void* lastParent();

}  // namespace orvo::test_probe
