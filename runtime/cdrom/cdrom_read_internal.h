// The read pipeline as the drive's own files drive it (cdrom_read.cpp): reset, read start and stop,
// the sector countdown, the deferred INT1, the data port and the holds on a consumer behind.
#pragma once

#include <cstdint>

void cd_read_reset();
void cd_stop_reading();
void start_read_stream(uint8_t opcode);
bool read_continues_current_stream();
int read_sector_at(int32_t minute, int32_t second, int32_t sector);
void cd_read_advance(uint32_t elapsed);
void cd_deferred_dataready_advance();
uint8_t cd_data_port_read();
// A deferred INT1 waits, or an interrupt is flagged while no CD DMA drains the buffer.
bool cd_consumer_behind();
// A warm route holds the read: the consumer is behind (the next-event answer leaves the read out).
bool cd_warm_route_holds();
// How an advance treats the read: no read running; a warm route holding it while the consumer is
// behind; an accelerated read holding its delay until a sector period has passed; or its delay
// counting down.
enum class CdReadPace { kIdle, kWarmHeld, kAcceleratedHeld, kCounting };
CdReadPace cd_read_pace();
// Whether the read pipeline's part of the next-event answer falls by exactly the cycles of an
// advance shorter than it: not reading, a warm route holding the read (left out, nothing moves),
// or a delay still to run that the advance counts down.
bool cd_read_delay_steady();
