// The drive's device time: the advance and the next-event answer device servicing asks for.
#pragma once

#include <cstdint>

// Device time: brings the drive forward by `cycles` after the guest cycle count has advanced.
void cdrom_advance(uint32_t cycles);
// Guest cycles until the drive's next event, 0xFFFFFFFF for none (also whenever bit 2 of i_mask,
// the CD-ROM's interrupt line, is clear). Changes nothing.
uint32_t cdrom_cycles_to_irq(uint32_t i_mask);
// Whether that answer, for every source, falls by exactly the cycles of an advance shorter than it
// (or stays at a distance no shorter): false while a queued command, CD audio or the read pipeline
// acts on any advance, or a read delay is held. Changes nothing.
bool cdrom_irq_distance_steady();
// For how many cycles advances short of the drive's next event add up: advances of a smaller sum
// leave the drive as one advance of that sum does, and the answer above falls by the cycles
// advanced. 0xFFFFFFFF without limit; up to the next CD audio sector while CD audio plays; 0 while
// a queued command, the end of CD audio or the read pipeline acts on any advance, or a warm route
// holds the read (it counts each advance). Changes nothing.
uint32_t cdrom_additive_cycles();
