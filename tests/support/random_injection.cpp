/*
 * Serves seed bytes from the live injector if there is one, otherwise from std::random_device. An
 * injector registers itself in one atomic pointer that seed_random reads on each call, so a test
 * only has to keep the object alive.
 */
#include "random_injection.h"

#include <atomic>
#include <random>
#include <span>
#include <stdexcept>

#include "seed_random.h"

namespace orvo::testing {

namespace {
std::atomic<RandomInjector*> g_active{nullptr};
}

RandomInjector::RandomInjector(std::optional<std::vector<std::uint8_t>> bytes)
    : bytes_(std::move(bytes)) {
  // fill takes its index modulo the length, so an empty vector would divide by zero. nullopt
  // passes, since it stands for failing draws.
  if (bytes_ && bytes_->empty()) {
    throw std::logic_error("a RandomInjector needs at least one byte");
  }
  RandomInjector* none = nullptr;
  // A constructor that throws runs no destructor, so a refused second injector leaves the first
  // one registered.
  if (!g_active.compare_exchange_strong(none, this)) {
    throw std::logic_error("only one RandomInjector at a time");
  }
}

RandomInjector::~RandomInjector() {
  g_active.store(nullptr);
}

bool RandomInjector::fill(std::uint8_t* out, std::size_t size) {
  // Counted before the outcome is decided, so failing draws count too.
  ++draws_;
  if (!bytes_) {
    return false;
  }
  for (std::size_t i = 0; i < size; ++i) {
    // Bytes {1, 2, 3} fill a draw of five as 1, 2, 3, 1, 2.
    out[i] = (*bytes_)[i % bytes_->size()];
  }
  return true;
}

}  // namespace orvo::testing

namespace orvo::trust {

bool seed_random(std::span<std::uint8_t> out) noexcept {
  try {
    if (testing::RandomInjector* active = testing::g_active.load()) {
      return active->fill(out.data(), out.size());
    }
    std::random_device device;
    for (std::uint8_t& byte : out) {
      byte = static_cast<std::uint8_t>(device());
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace orvo::trust
