/*
 * Stands in for the trust library and the catalog download in unit tests, and builds the blocks,
 * contexts and folders the cases need. Answers and recordings live in three function-local
 * statics, one per accessor, shared by the whole process; a case fills them and the fake functions
 * consume them. `useFakes` replaces all three with default values, so a case must queue its
 * answers after building its `BoundContext`, not before. Both block fixtures go through
 * `setUpAsParent`, and their events are read back through `eventsOf`.
 */
#include "helper/test_fakes_win.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "helper/callbacks.h"
#include "helper/orvo_files.h"
#include "helper/seams.h"

namespace orvo::helper::testing {
namespace {

// The one offer the fake leaves: an address nothing reads through (the library's type stays
// opaque here).
alignas(std::max_align_t) unsigned char theOfferBytes[16];
OrvoVerifiedOffer* const theOffer = reinterpret_cast<OrvoVerifiedOffer*>(theOfferBytes);

// Records its inputs before picking an answer, so refused calls are recorded too. The catalogs
// accumulate, while the policy and state directory keep the latest call's value.
int32_t fakeVerify(const uint8_t* catalog, uint64_t catalogLength, const uint8_t* policy,
                   uint64_t policyLength, const uint8_t* stateDirectory,
                   uint64_t stateDirectoryLength, uint64_t, OrvoVerifiedOffer** out) {
  FakeVerification& fake = fakeVerification();
  fake.catalogs.emplace_back(reinterpret_cast<const char*>(catalog), catalogLength);
  fake.policy.assign(reinterpret_cast<const char*>(policy), policyLength);
  fake.stateDirectory.assign(reinterpret_cast<const char*>(stateDirectory), stateDirectoryLength);
  std::int32_t answer = fake.verifyDefault;
  if (!fake.verifyAnswers.empty()) {
    answer = fake.verifyAnswers.front();
    fake.verifyAnswers.pop_front();
  }
  *out = answer == ORVO_UPDATE_TRUST_OK ? theOffer : nullptr;
  return answer;
}

int32_t fakeRevalidate(const OrvoVerifiedOffer* offer, uint64_t) {
  auto& fake = fakeOffer();
  // Counted before the null check: a call without an offer raises the count but uses up no queued
  // answer.
  ++fake.revalidations;
  if (offer == nullptr) {
    return ORVO_UPDATE_TRUST_INPUT;
  }
  if (fake.revalidateAnswers.empty()) {
    return fake.revalidateDefault;
  }
  const std::int32_t answer = fake.revalidateAnswers.front();
  fake.revalidateAnswers.pop_front();
  return answer;
}

// Follows a two-call protocol: a null `out` asks for the size, a second call copies. Sizes include
// the terminating zero, so "300" needs 4; a capacity of 3 returns 0 and writes nothing.
uint64_t fakeCopy(const OrvoVerifiedOffer* offer, uint32_t index, uint8_t* out, uint64_t capacity) {
  const auto& fields = fakeOffer().fields;
  const auto found = fields.find(index);
  if (offer == nullptr || found == fields.end()) {
    return 0;
  }
  const std::string& text = found->second;
  const std::uint64_t needed = text.size() + 1;
  if (out == nullptr) {
    return needed;
  }
  if (capacity < needed) {
    return 0;
  }
  std::memcpy(out, text.c_str(), needed);
  return needed;
}

uint64_t fakeSize(const OrvoVerifiedOffer* offer) {
  return offer == nullptr ? 0 : fakeOffer().size;
}

}  // namespace

// The entries are positional and must keep the member order of `TrustLibrary`.
const TrustLibrary kFakeTrustLibrary{fakeVerify, fakeRevalidate, fakeCopy, fakeSize};

FakeOffer& fakeOffer() {
  static FakeOffer offer;
  return offer;
}

FakeVerification& fakeVerification() {
  static FakeVerification verification;
  return verification;
}

FakeDownloads& fakeDownloads() {
  static FakeDownloads downloads;
  return downloads;
}

std::string fakeDownload(const seams::CatalogServer& server, std::uint64_t,
                         const std::function<bool()>&) {
  FakeDownloads& fake = fakeDownloads();
  // Noted before any throw, so failed requests appear in the list as well.
  fake.asked.push_back(server.port);
  if (fake.answers.empty()) {
    throw std::runtime_error("network");
  }
  // Copied, because `pop_front` destroys the queue's element.
  const FakeCatalog answer = fake.answers.front();
  fake.answers.pop_front();
  if (!answer.failure.empty()) {
    throw std::runtime_error(answer.failure);
  }
  return answer.body;
}

void useFakes(Context& context) {
  fakeOffer() = FakeOffer{};
  fakeVerification() = FakeVerification{};
  fakeDownloads() = FakeDownloads{};
  context.trust = &kFakeTrustLibrary;
  context.download = fakeDownload;
}

void setUpAsParent(orvo::ControlBlock& block) {
  std::memset(&block, 0, sizeof(orvo::ControlBlock));
  block.magic = orvo::kBlockMagic;
  block.size = orvo::kBlockSize;
  const std::string_view token = seams::handshakeToken();
  // Copies at most one byte less than the field holds; the earlier memset leaves the last byte
  // zero as terminator.
  std::memcpy(block.token, token.data(), std::min(token.size(), sizeof block.token - 1));
  block.parentId = GetCurrentProcessId();
  FILETIME created{}, ended{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  // Joins the two 32-bit halves: high 1 and low 2 give 4294967298. Without the cast the shift
  // would be on a 32-bit value.
  block.parentCreated =
      (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  // Comes last, once the header fields are filled in.
  orvo::markReady(&block);
}

std::vector<SeenEvent> eventsOf(const orvo::ControlBlock& block) {
  std::vector<SeenEvent> seen;
  // A count of zero or below gives an empty list.
  for (std::int32_t i = 0; i < block.count; ++i) {
    const orvo::Event& event = block.events[i];
    seen.push_back({event.state, event.detail, event.version, event.build});
  }
  return seen;
}

std::vector<unsigned char> bytesOf(const orvo::ControlBlock& block) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&block);
  return std::vector<unsigned char>(bytes, bytes + sizeof(orvo::ControlBlock));
}

MappedBlock::MappedBlock() {
  mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                sizeof(orvo::ControlBlock), nullptr);
  if (mapping_ == nullptr) {
    throw std::runtime_error("cannot create the block's mapping");
  }
  view_ = static_cast<orvo::ControlBlock*>(
      MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(orvo::ControlBlock)));
  if (view_ == nullptr) {
    // The destructor does not run when a constructor throws, so the mapping is closed here.
    CloseHandle(mapping_);
    throw std::runtime_error("cannot map the block");
  }
  setUpAsParent(*view_);
}

MappedBlock::~MappedBlock() {
  UnmapViewOfFile(view_);
  CloseHandle(mapping_);
}

std::vector<SeenEvent> MappedBlock::events() const {
  return eventsOf(*view_);
}

BoundContext::BoundContext() : block_(std::make_unique<orvo::ControlBlock>()) {
  useFakes(context_);
  setUpAsParent(*block_);
  context_.block = block_.get();
  // A pseudo-handle, which needs no closing.
  context_.parent = GetCurrentProcess();
  context_.offer = theOffer;
  context_.version = "2.0.0";
  context_.build = "300";
  bindCallbacks(&context_);
}

BoundContext::~BoundContext() {
  // Runs before the members are destroyed, so the callbacks are unbound while the context and
  // block still exist.
  bindCallbacks(nullptr);
}

std::vector<SeenEvent> BoundContext::events() const {
  return eventsOf(*block_);
}

void BoundContext::closeBlock() {
  orvo::markClosed(block_.get());
}

ScratchFolder::ScratchFolder() {
  static int made = 0;
  // The process id separates concurrent test programs, the counter separates folders within one.
  path_ =
      (std::filesystem::temp_directory_path() /
       ("orvo-helper-unit-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made)))
          .wstring();
  // Clears what an earlier process with the same id may have left.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The error-code overload reports failure without a filesystem exception, which must not leave a
  // destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::wstring ScratchFolder::write(const std::wstring& name, const std::string& bytes) const {
  const std::wstring file = path_ + L"\\" + name;
  std::ofstream out(std::filesystem::path(file), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Also catches a failed open, since writing to an unopened stream sets its failure state.
  if (!out) {
    throw std::runtime_error("cannot write the fixture file");
  }
  return file;
}

std::string sha256Hex(const std::string& bytes) {
  ScratchFolder folder;
  const std::wstring path = folder.write(L"digest", bytes);
  const HANDLE file = orvo::lockedFile(path);
  const std::string digest = orvo::sha256(file, bytes.size() + 1);
  // Closed before `folder` is destroyed, because an open handle can keep the file from being
  // deleted.
  CloseHandle(file);
  return digest;
}

}  // namespace orvo::helper::testing
