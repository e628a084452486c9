/*
 * Stands in for the offer functions at link time and gives tests a control block with no second
 * process. Building a Scene resets the one process-wide FakeOffer, fills the block and binds the
 * callbacks to its context, so a test sets up its answers after the Scene exists. The extern "C"
 * functions then answer from that FakeOffer, while events() shows what was recorded in the block.
 */
#include "helper/test_fakes_win.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "helper/callbacks.h"
#include "helper/orvo_files.h"

// Gives the context a real address to point at: the fakes below compare the pointer with null and
// take their answers from fakeOffer().
struct OrvoVerifiedOffer {
  int unused;
};

namespace orvo::helper::testing {
namespace {

OrvoVerifiedOffer theOffer{};

}  // namespace

FakeOffer& fakeOffer() {
  static FakeOffer offer;
  return offer;
}

Scene::Scene() : block_(std::make_unique<orvo::Shared>()) {
  fakeOffer() = FakeOffer{};
  std::memset(block_.get(), 0, sizeof(orvo::Shared));
  block_->magic = orvo::kSharedMagic;
  block_->size = orvo::kSharedSize;
  block_->parentId = GetCurrentProcessId();
  FILETIME created{}, ended{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  // The cast comes before the shift because shifting a 32-bit DWORD by 32 is undefined. High 0x1
  // and low 0x5 give 0x100000005.
  block_->parentCreated =
      (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  orvo::markReady(block_.get());
  context_.shared = block_.get();
  context_.parent = GetCurrentProcess();
  context_.offer = &theOffer;
  context_.version = "2.0.0";
  context_.build = "300";
  bindCallbacks(&context_);
}

Scene::~Scene() {
  // Runs before context_ and block_ are destroyed, so the callbacks are not left bound to a dead
  // context.
  bindCallbacks(nullptr);
}

std::vector<SeenEvent> Scene::events() const {
  std::vector<SeenEvent> seen;
  for (std::int32_t i = 0; i < block_->count; ++i) {
    const orvo::Event& event = block_->events[i];
    seen.push_back({event.state, event.detail, event.version, event.build});
  }
  return seen;
}

void Scene::closeBlock() {
  orvo::markClosed(block_.get());
}

ScratchFolder::ScratchFolder() {
  static int made = 0;
  path_ =
      (std::filesystem::temp_directory_path() /
       ("orvo-helper-unit-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made)))
          .wstring();
  // Process ids are reused, so a folder of the same name may remain from an earlier run.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, which in a destructor would
  // end the program.
  std::filesystem::remove_all(path_, ignored);
}

std::wstring ScratchFolder::write(const std::wstring& name, const std::string& bytes) const {
  const std::wstring file = path_ + L"\\" + name;
  std::ofstream out(std::filesystem::path(file), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also sets the stream's fail state, so this one check covers opening and writing.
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
  CloseHandle(file);
  return digest;
}

}  // namespace orvo::helper::testing

using orvo::helper::testing::fakeOffer;

extern "C" {

int32_t orvo_update_trust_offer_revalidate(const OrvoVerifiedOffer* offer, uint64_t) {
  auto& fake = fakeOffer();
  // Counted before the null check, so refused null calls show up too, though they take no answer
  // from the queue.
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

uint64_t orvo_update_trust_offer_copy(const OrvoVerifiedOffer* offer, uint32_t index, uint8_t* out,
                                      uint64_t capacity) {
  const auto& fields = fakeOffer().fields;
  const auto found = fields.find(index);
  if (offer == nullptr || found == fields.end()) {
    return 0;
  }
  const std::string& text = found->second;
  // Sizes include the terminating NUL: "2.0.0" needs 6, so a capacity of 5 returns 0 and leaves
  // `out` untouched. A stored empty text gives 1, which sets it apart from an absent field's 0.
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

uint64_t orvo_update_trust_offer_size(const OrvoVerifiedOffer* offer) {
  return offer == nullptr ? 0 : fakeOffer().size;
}

}  // extern "C"
