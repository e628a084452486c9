// The roll-out seed's generator of test programs: fixes the bytes the trust library draws for a new
// seed, or makes the generator fail, and counts the draws.
//
// This unit defines the library's generator (trust/src/seed_random.h) and is linked only into the
// library's test variant, orvo_update_trust_faults, in place of the operating system's. Without a
// live injector every draw gives fresh bytes from std::random_device.
//
// One injector at a time, on one thread: constructing it makes it the active one, destroying it
// ends that. Not for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvo::testing {

class RandomInjector {
 public:
  // Every draw fills its bytes from `bytes`, repeated from its start for each draw; nullopt makes
  // every draw fail.
  explicit RandomInjector(std::optional<std::vector<std::uint8_t>> bytes);
  ~RandomInjector();
  RandomInjector(const RandomInjector&) = delete;
  RandomInjector& operator=(const RandomInjector&) = delete;

  // How many draws were asked for while the injector lives.
  std::size_t draws() const { return draws_; }

  // One draw (the library's generator forwards here).
  bool fill(std::uint8_t* out, std::size_t size);

 private:
  std::optional<std::vector<std::uint8_t>> bytes_;
  std::size_t draws_ = 0;
};

}  // namespace orvo::testing
