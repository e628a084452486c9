// The former path of the control block's header, kept so that code including
// "helper/orvo_shared.h" builds unchanged: the block's layout, events and rules are in
// orvo/block.h, and the rest of the parent-helper contract beside it (orvo/mode.h,
// orvo/exit_code.h, orvo/command_line.h).
#pragma once

#include "orvo/block.h"
