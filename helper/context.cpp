#include "helper/context.h"

namespace orvo::helper {

void emitOffer(Context& context, const char* state, const char* detail) noexcept {
  orvo::emit(context.block, state, detail, context.version.c_str(), context.build.c_str());
}

void emitPlain(Context& context, const char* state, const char* detail) noexcept {
  orvo::emit(context.block, state, detail, "", "");
}

// Repeated calls are harmless, as the flag just stays true.
void finish(Context& context) noexcept {
  context.finished.store(true);
}

}  // namespace orvo::helper
