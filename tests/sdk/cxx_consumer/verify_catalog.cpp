// A studio's C++ program: the same check as ../verify_catalog.c, through the static library.
//
//   verify_catalog <catalog> <policy> <state directory> <now>
//
// Exit code: the verification's result code (0 when the catalog verified), 64 on a usage or file
// error.
#include <orvo_update_trust.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Reads the catalog and the policy whole into memory, verifies them in one call and, on success,
// prints fields of the offer it got back. The raw offer goes into an owning pointer straight after
// the call. Each text is copied out of the offer into its own string, so printing never borrows
// the offer's memory.
std::vector<uint8_t> read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct OfferFree {
  void operator()(OrvoVerifiedOffer* offer) const { orvo_update_trust_offer_free(offer); }
};

// Two calls: the first, with no buffer, only asks for the size, and 0 means there is nothing to
// copy. The size counts the terminating zero, so a text of 5 characters needs 6 bytes and pop_back
// leaves 5.
std::string field(const OrvoVerifiedOffer* offer, uint32_t index) {
  const uint64_t needed = orvo_update_trust_offer_copy(offer, index, nullptr, 0);
  if (needed == 0) {
    return "<unavailable>";
  }
  std::string value(static_cast<size_t>(needed), '\0');
  orvo_update_trust_offer_copy(offer, index, reinterpret_cast<uint8_t*>(value.data()), needed);
  value.pop_back();
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: verify_catalog <catalog> <policy> <state directory> <now>\n";
    return 64;
  }
  const std::vector<uint8_t> catalog = read_file(argv[1]);
  const std::vector<uint8_t> policy = read_file(argv[2]);
  const std::string state_dir = argv[3];
  OrvoVerifiedOffer* raw = nullptr;
  const int32_t result =
      orvo_update_trust_verify(catalog.data(), catalog.size(), policy.data(), policy.size(),
                               reinterpret_cast<const uint8_t*>(state_dir.data()), state_dir.size(),
                               std::strtoull(argv[4], nullptr, 10), &raw);
  // A null offer is fine here: unique_ptr skips its deleter for null.
  const std::unique_ptr<OrvoVerifiedOffer, OfferFree> offer(raw);
  std::cout << "result " << result << "\n";
  if (result == ORVO_UPDATE_TRUST_OK) {
    std::cout << "version " << field(offer.get(), ORVO_UPDATE_TRUST_FIELD_VERSION) << "\n"
              << "release_id " << field(offer.get(), ORVO_UPDATE_TRUST_FIELD_RELEASE_ID) << "\n"
              << "size " << orvo_update_trust_offer_size(offer.get()) << "\n";
  }
  return result;
}
