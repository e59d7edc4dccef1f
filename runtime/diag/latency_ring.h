// The presentation latency ring: for each host frame, when its input was sampled, when pacing ended,
// and when the buffer swap began and ended, in ticks of the host's high-resolution counter. Marks
// are a few stores into a fixed ring; statistics are formatted only on request.
#pragma once

#include <cstdint>

inline constexpr int kLatencyRingSize = 4096;

// Opens the next entry and stamps its input; returns the stamp.
uint64_t latency_ring_frame_begin();
// Stamps the newest entry's input again (after the controllers are sampled).
void latency_ring_restamp_input();
// 1 after pacing ("paced"), 2 just before the swap ("swap_begin"), 3 just after it ("swap_end").
void latency_ring_mark(int k);
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int mode);
// Statistics over the last window entries (240 when window <= 0); returns the text's length.
int latency_ring_summary_json(char* buf, int size, int window);
// The last count entries (120 when count <= 0) as a list; returns the text's length.
int latency_ring_dump_json(char* buf, int size, int count);
// Empties the ring (tests).
void latency_ring_reset();

// The freeze watchdog's heartbeat is empty in this system.
inline void starvation_watchdog_heartbeat() {}
