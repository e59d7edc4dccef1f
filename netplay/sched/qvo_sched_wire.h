// The consumption mode of the admission scheduler and the wire tick a simulation tick consumes.
#pragma once

#include <cstdint>

bool qvo_sched_real_delay_enabled();
uint32_t qvo_sched_wire_for_sim(uint32_t sim);
