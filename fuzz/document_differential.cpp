// Fuzz target: the library's strict document reader against the oracle (oracle_reader.h, the
// earlier reader on nlohmann/json). The first byte picks the document kind (its value modulo 5:
// policy, envelope, payload, identity, state), the rest is the document. For every input both
// readers give the same verdict, and on acceptance the same record, field by field.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.h"
#include "documents.h"
#include "oracle_reader.h"

namespace {

template <class Shipped, class Oracle>
void same(std::span<const std::uint8_t> document, Shipped shipped, Oracle oracle) {
  const auto ours = shipped(document);
  const auto theirs = oracle(document);
  ORVO_FUZZ_REQUIRE(ours.has_value() == theirs.has_value());
  ORVO_FUZZ_REQUIRE(!ours || *ours == *theirs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace trust = orvo::trust;
  namespace oracle = orvo::fuzz::oracle;
  if (size == 0) {
    return 0;
  }
  const std::span<const std::uint8_t> document(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      same(document, trust::read_policy, oracle::read_policy);
      break;
    case 1:
      same(document, trust::read_envelope, oracle::read_envelope);
      break;
    case 2:
      same(document, trust::read_payload, oracle::read_payload);
      break;
    case 3:
      same(document, trust::read_identity, oracle::read_identity);
      break;
    default:
      same(document, trust::read_state, oracle::read_state);
      break;
  }
  return 0;
}
