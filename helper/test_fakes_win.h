// Fakes for the helper's unit tests (test programs only): the trust library's offer functions, a
// block as a live parent would have set it up, and one helper context bound to the callbacks.
//
// The trust fake replaces orvo_update_trust_offer_revalidate, _copy and _size at link time: a
// test program that links test_fakes_win.cpp never links those of the real library. Each case
// builds one `Scene`; its constructor resets the fake and binds the callbacks to its context, its
// destructor unbinds them.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "helper/context.h"

namespace orvo::helper::testing {

// What the fake trust library answers.
struct FakeOffer {
  // Answers of successive revalidations (ORVO_UPDATE_TRUST_OK or a refusal code); when the queue
  // is empty, `revalidateDefault`.
  std::deque<std::int32_t> revalidateAnswers;
  std::int32_t revalidateDefault = ORVO_UPDATE_TRUST_OK;
  int revalidations = 0;
  std::map<std::uint32_t, std::string> fields;
  std::uint64_t size = 0;
};
FakeOffer& fakeOffer();

// One recorded event of the block.
struct SeenEvent {
  std::string state;
  std::string detail;
  std::string version;
  std::string build;
  bool operator==(const SeenEvent&) const = default;
};

// The events the helper's modules emit in these cases (the scene's offer is version "2.0.0",
// build "300").
namespace events {
inline const SeenEvent kAvailable{"available", "verified", "2.0.0", "300"};
inline const SeenEvent kDownloading{"downloading", "verified", "2.0.0", "300"};
inline const SeenEvent kVerifying{"downloading", "verifying", "2.0.0", "300"};
inline const SeenEvent kReady{"ready", "verified", "2.0.0", "300"};
inline const SeenEvent kInstalling{"installing", "verified", "2.0.0", "300"};
inline const SeenEvent kUpToDate{"up_to_date", "verified", "", ""};
inline const SeenEvent kFrameworkError{"error", "framework_error", "", ""};
inline const SeenEvent kRevoked{"error", "handoff_revoked", "", ""};
inline const SeenEvent kInstallerFailed{"error", "installer_failed", "", ""};
}  // namespace events

// A block set up as the parent sets it up, with this test process as the parent, and a context
// pointing at it (shared, parent, an offer, version "2.0.0" and build "300"), bound to the
// callbacks for the scene's lifetime.
class Scene {
 public:
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  Context& context() { return context_; }
  orvo::Shared& block() { return *block_; }
  std::vector<SeenEvent> events() const;
  // The parent closes the block.
  void closeBlock();

 private:
  std::unique_ptr<orvo::Shared> block_;
  Context context_;
};

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::wstring& path() const { return path_; }
  // Writes `bytes` to `name` in the folder and returns the full path.
  std::wstring write(const std::wstring& name, const std::string& bytes) const;

 private:
  std::wstring path_;
};

// SHA-256 of `bytes` as 64 lower-case hex characters.
std::string sha256Hex(const std::string& bytes);

}  // namespace orvo::helper::testing
