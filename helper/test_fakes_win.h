// Fakes for the helper's unit tests (test programs only): a trust library and a catalog download
// that answer as a case says, a block as a live parent would have set it up (in memory, or in a
// mapping the handshake can map), and one helper context bound to the callbacks.
//
// The fakes reach the helper's modules through the context (helper/context.h): `useFakes` puts
// kFakeTrustLibrary and `fakeDownload` into a context, and nothing is replaced at link time.
// Each case builds one `BoundContext`; its constructor resets the fakes and binds the callbacks to
// its context, its destructor unbinds them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "helper/context.h"
#include "helper/trust_library.h"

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

// What the fake trust library's verification answers and saw. On ORVO_UPDATE_TRUST_OK it leaves
// the fake offer (`fakeOffer` answers for it), on any other result none.
struct FakeVerification {
  // Answers of successive verifications; when the queue is empty, `verifyDefault`.
  std::deque<std::int32_t> verifyAnswers;
  std::int32_t verifyDefault = ORVO_UPDATE_TRUST_OK;
  // The catalogs, the policy and state directory of each call, in order.
  std::vector<std::string> catalogs;
  std::string policy;
  std::string stateDirectory;
};
FakeVerification& fakeVerification();

// What the fake catalog download answers: for each request in turn a body, or (when `failure` is
// not empty) a std::runtime_error carrying that reason word; "network" once the queue is empty.
struct FakeCatalog {
  std::string body;
  std::string failure;
};
struct FakeDownloads {
  std::deque<FakeCatalog> answers;
  // The port of each server asked, in order.
  std::vector<std::uint16_t> asked;
};
FakeDownloads& fakeDownloads();

// The trust library of these fakes (fakeOffer, fakeVerification) and their catalog download.
extern const TrustLibrary kFakeTrustLibrary;
std::string fakeDownload(const seams::CatalogServer& server, std::uint64_t allowanceMs,
                         const std::function<bool()>& stillWanted);

// Resets every fake and points `context` at them (its block, parent and offer untouched).
void useFakes(Context& context);

// Sets `block` up as a live parent does, with this test process as the parent and this build's
// handshake token.
void setUpAsParent(orvo::ControlBlock& block);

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
inline const SeenEvent kCatalogRejected{"error", "catalog_rejected", "", ""};
inline const SeenEvent kCheckFailed{"error", "check_failed", "", ""};
}  // namespace events

// A block in memory set up by `setUpAsParent`, and a context on the fakes pointing at it (block,
// parent, an offer, version "2.0.0" and build "300"), bound to the callbacks for the scene's
// lifetime.
class BoundContext {
 public:
  BoundContext();
  ~BoundContext();
  BoundContext(const BoundContext&) = delete;
  BoundContext& operator=(const BoundContext&) = delete;

  Context& context() { return context_; }
  orvo::ControlBlock& block() { return *block_; }
  std::vector<SeenEvent> events() const;
  // The parent closes the block.
  void closeBlock();

 private:
  std::unique_ptr<orvo::ControlBlock> block_;
  Context context_;
};

// A block in a file mapping of this process, set up by `setUpAsParent`, as the handshake maps it.
class MappedBlock {
 public:
  MappedBlock();
  ~MappedBlock();
  MappedBlock(const MappedBlock&) = delete;
  MappedBlock& operator=(const MappedBlock&) = delete;

  HANDLE mapping() const { return mapping_; }
  orvo::ControlBlock& block() { return *view_; }
  std::vector<SeenEvent> events() const;

 private:
  HANDLE mapping_ = nullptr;
  orvo::ControlBlock* view_ = nullptr;
};

// The events stored in `block`, in order.
std::vector<SeenEvent> eventsOf(const orvo::ControlBlock& block);

// All bytes of `block`, to show that something left it as it was.
std::vector<unsigned char> bytesOf(const orvo::ControlBlock& block);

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
