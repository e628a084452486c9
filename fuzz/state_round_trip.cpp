// Fuzz target: the State writer and reader as a pair. The first input byte chooses how the State
// is built: even, the rest of the input is read as a State document; odd, the State is made
// directly from the input (numbers, and texts of arbitrary Unicode scalar values, control
// characters and NUL included). For every State:
//  - the written bytes read back into the same record;
//  - writing that record again gives the same bytes (one written form per record);
//  - the bytes are exactly the compact JSON that an independent writer (nlohmann's, keys in field
//    order) makes of the record: no whitespace, the format's escapes, UTF-8 copied unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "check.h"
#include "documents.h"
#include "utf8.h"

namespace {

using orvo::trust::Identity;
using orvo::trust::State;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using orvo::fuzz::append_utf8;

// A text of Unicode scalar values, mostly ASCII (where the escapes are) with some of any range.
std::string text_from(FuzzedDataProvider& in) {
  std::string out;
  const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 48);
  for (std::size_t i = 0; i < length && in.remaining_bytes() > 0; ++i) {
    std::uint32_t code = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint32_t>(0, 0x7F)
                                          : in.ConsumeIntegralInRange<std::uint32_t>(0, 0x10FFFF);
    if (code >= 0xD800 && code <= 0xDFFF) {
      code -= 0x800;  // surrogates are not scalar values
    }
    append_utf8(out, code);
  }
  return out;
}

State state_from(FuzzedDataProvider& in) {
  State s;
  s.schema = in.ConsumeIntegral<std::uint32_t>();
  s.lane = text_from(in);
  s.key_id = text_from(in);
  s.sequence = in.ConsumeIntegral<std::uint64_t>();
  s.payload_sha256 = text_from(in);
  s.last_checked_at = in.ConsumeIntegral<std::uint64_t>();
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 8);
  for (std::size_t i = 0; i < count; ++i) {
    Identity identity;
    identity.release_id = text_from(in);
    identity.artifact_sha256 = text_from(in);
    identity.artifact_identity = text_from(in);
    identity.version = text_from(in);
    identity.build = text_from(in);
    s.identities.push_back(std::move(identity));
  }
  return s;
}

std::string independent_text(const State& s) {
  using Ordered = nlohmann::ordered_json;
  Ordered identities = Ordered::array();
  for (const Identity& i : s.identities) {
    identities.push_back(Ordered{{"release_id", i.release_id},
                                 {"artifact_sha256", i.artifact_sha256},
                                 {"artifact_identity", i.artifact_identity},
                                 {"version", i.version},
                                 {"build", i.build}});
  }
  const Ordered document = {{"schema", s.schema},
                            {"lane", s.lane},
                            {"key_id", s.key_id},
                            {"sequence", s.sequence},
                            {"payload_sha256", s.payload_sha256},
                            {"last_checked_at", s.last_checked_at},
                            {"identities", identities}};
  return document.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  State state;
  if ((data[0] & 1) == 0) {
    const auto read = orvo::trust::read_state(std::span<const std::uint8_t>(data + 1, size - 1));
    if (!read) {
      return 0;
    }
    state = *read;
  } else {
    FuzzedDataProvider in(data + 1, size - 1);
    state = state_from(in);
  }
  const std::string written = orvo::trust::write_state(state);
  const auto again = orvo::trust::read_state(bytes_of(written));
  ORVO_FUZZ_REQUIRE(again.has_value());
  ORVO_FUZZ_REQUIRE(*again == state);
  ORVO_FUZZ_REQUIRE(orvo::trust::write_state(*again) == written);
  ORVO_FUZZ_REQUIRE(independent_text(state) == written);
  return 0;
}
