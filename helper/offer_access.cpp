/*
 * Puts questions about the context's offer to the trust library: whether it is still valid now,
 * and what one text field holds, fetched by a size query and then a copy.
 */
#include "helper/offer_access.h"

#include <stdexcept>
#include <vector>

#include "helper/live.h"
#include "helper/seams.h"

namespace orvo::helper {

int authorized(const Context& context) noexcept {
  if (!live(context)) {
    return 0;
  }
  if (context.offer == nullptr) {
    return 0;
  }
  return context.trust->revalidate(context.offer, seams::now()) == ORVO_UPDATE_TRUST_OK ? 1 : 0;
}

std::string field(const Context& context, std::uint32_t index) {
  const std::uint64_t size = context.trust->copy(context.offer, index, nullptr, 0);
  // The size includes the terminating zero, hence the + 1 on the limit.
  if (size == 0 || size > std::uint64_t{ORVO_UPDATE_TRUST_MAX_FIELD_BYTES} + 1) {
    throw std::runtime_error("field");
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size), 0);
  // A second answer that differs from the first is refused.
  if (context.trust->copy(context.offer, index, buffer.data(), size) != size) {
    throw std::runtime_error("field");
  }
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

}  // namespace orvo::helper
