// What a state restore asks of the interpreter: its own pending load and its ambient interrupt
// state are discarded. The interpreter is not built yet and holds neither, so both do nothing.
#pragma once

inline void dirty_ram_ld_delay_discard() {}
inline void dirty_ram_irq_ambient_resync_after_restore() {}
