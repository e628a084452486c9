/* The C side of the C# layout check (cs_layout.py): the size of each structure of
 * parent/orvo_parent_c.h and the offset of each of its fields, one line each:
 *   <struct> size <bytes>
 *   <struct>.<field> <offset>
 * The structures hold fixed-width integers and char arrays only, which the x86-64 System V and
 * Windows x64 ABIs lay out alike, so the host's compiler gives the DLL's layout. */
#include <stddef.h>
#include <stdio.h>

#include "parent/orvo_parent_c.h"

#define SIZE(type) printf("%s size %zu\n", #type, sizeof(type))
#define FIELD(type, field) printf("%s.%s %zu\n", #type, #field, offsetof(type, field))

int main(void) {
  SIZE(orvo_parent_error);
  FIELD(orvo_parent_error, call);
  FIELD(orvo_parent_error, code);
  SIZE(orvo_parent_event);
  FIELD(orvo_parent_event, state);
  FIELD(orvo_parent_event, detail);
  FIELD(orvo_parent_event, version);
  FIELD(orvo_parent_event, build);
  SIZE(orvo_parent_progress);
  FIELD(orvo_parent_progress, received);
  FIELD(orvo_parent_progress, total);
  FIELD(orvo_parent_progress, last_received);
  FIELD(orvo_parent_progress, last_total);
  FIELD(orvo_parent_progress, active);
  FIELD(orvo_parent_progress, reported);
  FIELD(orvo_parent_progress, valid);
  FIELD(orvo_parent_progress, seen);
  SIZE(orvo_parent_snapshot);
  FIELD(orvo_parent_snapshot, event_count);
  FIELD(orvo_parent_snapshot, block_count);
  FIELD(orvo_parent_snapshot, events);
  FIELD(orvo_parent_snapshot, progress);
  return 0;
}
