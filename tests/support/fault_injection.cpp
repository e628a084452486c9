#include "fault_injection.h"

#include <algorithm>
#include <stdexcept>

namespace orvo::testing {

namespace {
FaultInjector* g_active = nullptr;
}

FaultInjector::FaultInjector(std::vector<Fault> faults) : faults_(std::move(faults)) {
  if (g_active != nullptr) {
    throw std::logic_error("only one FaultInjector at a time");
  }
  g_active = this;
  trust::fs::set_failure_hook(&FaultInjector::hook);
}

FaultInjector::~FaultInjector() {
  trust::fs::set_failure_hook(nullptr);
  g_active = nullptr;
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

trust::fs::Injection FaultInjector::hook(trust::fs::Operation operation, std::string_view path) {
  FaultInjector& self = *g_active;
  const auto occurrence = std::count_if(self.calls_.begin(), self.calls_.end(),
                                        [&](const auto& call) { return call.first == operation; });
  self.calls_.emplace_back(operation, std::string(path));
  for (const Fault& fault : self.faults_) {
    if (fault.operation == operation && fault.occurrence == occurrence) {
      return fault.injection;
    }
  }
  return trust::fs::Injection::none;
}

}  // namespace orvo::testing
