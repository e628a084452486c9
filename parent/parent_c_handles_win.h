// What the C interface's opaque handles hold: the C++ client's objects, one each. Internal to the
// library and its tests; games see only the incomplete types of orvo_parent_c.h. A test may reach
// the block's memory through `block.shared()` to prepare what a read must show.
#pragma once

#include <string>
#include <string_view>

#include "parent/orvo_parent.h"
#include "parent/orvo_parent_c.h"

struct orvo_parent_block {
  explicit orvo_parent_block(std::string_view token) : block(token) {}
  orvo::parent::Block block;
};

struct orvo_parent_helper {
  orvo_parent_helper(orvo::parent::Block& block, const std::wstring& path, orvo::parent::Mode mode)
      : process(block, path, mode) {}
  orvo::parent::HelperProcess process;
};
