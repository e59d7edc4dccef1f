/*
 * Holds one control word, initially zero, and copies it out.
 */
#include "runtime/spu/spu.h"

uint16_t spu_ctrl_reg = 0;

void spu_get_global_state(SpuGlobalState* state)
{
    // A null pointer is ignored.
    if (state != nullptr)
        state->ctrl = spu_ctrl_reg;
}
