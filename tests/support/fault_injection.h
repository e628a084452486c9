// Drives the file-system interface's test seam: makes chosen file operations fail as the operating
// system would, and records the paths that file creations were asked for.
//
// One injector at a time, on one thread: constructing it installs the hook, destroying it removes
// the hook. Not for concurrent use.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fs.h"

namespace orvo::testing {

struct Fault {
  trust::fs::Operation operation;
  int occurrence = 0;  // 0 = the first call of that operation while the injector lives
  trust::fs::Injection injection = trust::fs::Injection::fail;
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

 private:
  static trust::fs::Injection hook(trust::fs::Operation operation, std::string_view path);
  std::vector<Fault> faults_;
  std::vector<std::pair<trust::fs::Operation, std::string>> calls_;
};

}  // namespace orvo::testing
