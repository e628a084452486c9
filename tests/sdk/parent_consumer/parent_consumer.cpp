// A game's use of the installed parent client up to the helper's start: create the block the
// helper would report into, read it, close it, once through the C++ client and once through the C
// interface's DLL. Prints "block closed" when all of that worked as the headers promise for a
// block no helper has touched.
#include <cstdio>
#include <exception>
#include <string>

#include "helper/orvo_shared.h"
#include "parent/orvo_parent.h"
#include "parent/orvo_parent_c.h"

namespace {

// The same steps through the DLL; the error record names the call that failed.
bool cBlockIsFresh() {
  const std::string token(64, 'a');
  orvo_parent_error error{};
  orvo_parent_block* block = nullptr;
  if (orvo_parent_block_create(token.c_str(), &block, &error) != ORVO_PARENT_OK) {
    std::printf("orvo_parent_block_create failed: %s %u\n", error.call, error.code);
    return false;
  }
  static orvo_parent_snapshot snapshot;
  int32_t exited = 1;
  const bool fresh = orvo_parent_block_read(block, &snapshot, &error) == ORVO_PARENT_OK &&
                     snapshot.event_count == 0 && snapshot.block_count == 0 &&
                     orvo_parent_block_exited(block, &exited, &error) == ORVO_PARENT_OK &&
                     exited == 0 && orvo_parent_block_close(block, &error) == ORVO_PARENT_OK;
  if (!fresh) {
    std::printf("the C interface's fresh block is not as its header describes it (%s)\n",
                error.call);
  }
  return orvo_parent_block_free(block) == ORVO_PARENT_OK && fresh;
}

}  // namespace

int main() {
  try {
    orvo::parent::Block block(std::string(64, 'a'));
    const auto snapshot = block.read();
    if (!snapshot || snapshot->count != 0 || !snapshot->stored().empty() || block.exited() ||
        block.handoff() != orvo::kHandoffNone || block.shared()->magic != orvo::kSharedMagic) {
      std::puts("a fresh block is not as the header describes it");
      return 1;
    }
    if (!block.close()) {
      std::puts("close could not take the free lock");
      return 1;
    }
    if (!cBlockIsFresh()) {
      return 1;
    }
    std::puts("block closed");
    return 0;
  } catch (const std::exception& error) {
    std::printf("failed: %s\n", error.what());
    return 1;
  }
}
