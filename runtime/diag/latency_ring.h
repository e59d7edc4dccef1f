// The input-to-present latency ring's marks at fixed points of the host frame. The ring is a
// diagnostic that is not built yet; the marks have no effect on behaviour.
#pragma once

inline void latency_ring_frame_begin() {}
// 1 after pacing, 2 before the present call, 3 after it.
inline void latency_ring_mark(int /*stage*/) {}
inline void latency_ring_restamp_input() {}
inline void latency_ring_set_present_mode(int /*interval*/) {}
inline void latency_ring_set_backend(const char* /*name*/) {}
// The freeze watchdog's heartbeat is empty in this system.
inline void starvation_watchdog_heartbeat() {}
