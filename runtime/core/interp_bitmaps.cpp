/*
 * Storage for the interpreter's bitmaps, zero at program start: nothing executed yet.
 */
#include "runtime/core/interp_bitmaps.h"

uint32_t g_dirty_ram_exec_pc_bitmap[kInterpWordBitmapWords];
uint32_t g_dirty_ram_exec_page_bitmap[kInterpPageBitmapWords];
uint32_t g_dirty_ram_dispatch_pc_bitmap[kInterpWordBitmapWords];
