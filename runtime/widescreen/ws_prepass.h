// The ordering-table hooks that DMA channel 2's linked-list transfer calls, in the order begin,
// prepass, one call per executed node, end; and the UI prepass that finds the frame's textured UI
// primitives in the list before it is drawn.
#pragma once

#include <cstdint>

void gpu_ws_begin_linked_list();
void gpu_ws_prepass_linked_list(uint32_t start_address);
void gpu_set_gp0_linked_list_node(uint32_t node_address, uint32_t word_count);
void gpu_ws_end_linked_list();
