// A game's use of the installed parent client up to the helper's start: create the block the
// helper would report into, read it, close it. Prints "block closed" when all of that worked as
// the header promises for a block no helper has touched.
#include <cstdio>
#include <exception>
#include <string>

#include "helper/orvo_shared.h"
#include "parent/orvo_parent.h"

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
    std::puts("block closed");
    return 0;
  } catch (const std::exception& error) {
    std::printf("failed: %s\n", error.what());
    return 1;
  }
}
