/*
 * Forwards the library's fault hook to whichever injector is registered in a global pointer. The
 * constructor claims that pointer and the destructor clears it; in between, each hook call is
 * logged and its position among calls of the same operation is matched against the planned faults.
 */
#include "fault_injection.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace orvo::testing {

namespace {
std::atomic<FaultInjector*> g_active{nullptr};
}

FaultInjector::FaultInjector(std::vector<Fault> faults) : faults_(std::move(faults)) {
  FaultInjector* none = nullptr;
  // The exchange succeeds only from null. When it fails the constructor throws, so this object's
  // destructor never runs and the injector already registered stays active.
  if (!g_active.compare_exchange_strong(none, this)) {
    throw std::logic_error("only one FaultInjector at a time");
  }
}

FaultInjector::~FaultInjector() {
  g_active.store(nullptr);
}

std::vector<std::string> FaultInjector::created() const {
  std::vector<std::string> paths;
  for (const auto& [operation, path] : calls_) {
    if (operation == trust::fs::Operation::create) {
      paths.push_back(path);
    }
  }
  return paths;
}

bool FaultInjector::reached(trust::fs::Operation operation) const {
  return std::any_of(calls_.begin(), calls_.end(),
                     [&](const auto& call) { return call.first == operation; });
}

bool FaultInjector::fails(trust::fs::Operation operation, std::string_view path) {
  // Counting before the append makes occurrences start at 0: with a fault of create and 1, the
  // first create counts 0 and passes, the second counts 1 and fails.
  const auto occurrence = std::count_if(calls_.begin(), calls_.end(),
                                        [&](const auto& call) { return call.first == operation; });
  calls_.emplace_back(operation, std::string(path));
  return std::any_of(faults_.begin(), faults_.end(), [&](const Fault& fault) {
    return fault.operation == operation && fault.occurrence == occurrence;
  });
}

}  // namespace orvo::testing

namespace orvo::trust::fs {

bool inject_failure(Operation operation, std::string_view path) noexcept {
  testing::FaultInjector* const active = testing::g_active.load();
  return active != nullptr && active->fails(operation, path);
}

}  // namespace orvo::trust::fs
