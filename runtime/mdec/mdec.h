// The MDEC decoder as the memory bus reaches it (0x1F801820 and 0x1F801824). It is not built yet:
// its registers read 0 and writes are dropped.
#pragma once

#include <cstdint>

uint32_t mdec_read(uint32_t addr);
void mdec_write(uint32_t addr, uint32_t value);
// 1 when the decoder produced colour within the last `frames` frames; it never decodes yet.
int mdec_recently_active(int frames);
// Colour decodes finished so far.
inline uint32_t mdec_get_decode_count() { return 0; }
