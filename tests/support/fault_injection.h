// The fault hook of test programs: makes chosen file operations of the trust library fail as the
// operating system would, and records the operations asked for with their paths.
//
// This unit defines the library's fault hook (trust/src/fault_hook.h) and is linked only into the
// library's test variant, orvo_update_trust_faults, in place of the unit that injects nothing.
// Without a live injector the hook injects nothing either.
//
// One injector at a time, on one thread: constructing it makes it the active one, destroying it
// ends that. Not for concurrent use.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fault_hook.h"

namespace orvo::testing {

struct Fault {
  trust::fs::Operation operation;
  int occurrence = 0;  // 0 = the first call of that operation while the injector lives
};

class FaultInjector {
 public:
  explicit FaultInjector(std::vector<Fault> faults = {});
  ~FaultInjector();
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  // Every consulted call, in order, with its path (empty for write and flush).
  const std::vector<std::pair<trust::fs::Operation, std::string>>& calls() const { return calls_; }
  // The paths of the create calls, in order.
  std::vector<std::string> created() const;
  // Whether `operation` was asked for at least once.
  bool reached(trust::fs::Operation operation) const;

  // The answer to one consulted call (the library's hook forwards here).
  bool fails(trust::fs::Operation operation, std::string_view path);

 private:
  std::vector<Fault> faults_;
  std::vector<std::pair<trust::fs::Operation, std::string>> calls_;
};

}  // namespace orvo::testing
