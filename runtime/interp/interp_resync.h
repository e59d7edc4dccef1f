// What a state restore asks of the interpreter: its pending software load is dropped, and the
// entry poll and the last interrupt-check count start again from the restored state.
#pragma once

void dirty_ram_ld_delay_discard();
void dirty_ram_irq_ambient_resync_after_restore();

// Both; whoever restores a state calls it right after psx_cycles_resync_after_restore.
inline void interp_resync_after_restore()
{
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
}
