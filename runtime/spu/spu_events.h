// The SPU's event ring: key ons and offs, voice ends and interrupts, each with the voice's
// registers at the time. The SPU's files record into it; the debug server reads it. It keeps its
// own storage and reads nothing of the SPU.
#pragma once

#include <cstdint>

inline constexpr uint32_t kSpuEventCapacity = 1048576;

inline constexpr uint8_t kSpuEventKeyOn = 1, kSpuEventKeyOff = 2, kSpuEventEndStop = 3, kSpuEventEndLoop = 4;
inline constexpr uint8_t kSpuEventIrq = 5;
inline constexpr uint8_t kSpuEventNoVoice = 255;

struct SpuEvent {
    uint64_t seq;
    uint32_t frame;      // host frame
    uint8_t type;
    uint8_t voice;       // 255 for events of no voice
    uint16_t pitch;      // the voice's pitch register
    int32_t value;
    uint32_t adsr;       // the voice's ADSR registers, low word first
    uint16_t vol_l, vol_r;
};

// Whether the ring records (only while the debug server has armed it).
bool spu_events_armed();
// Appends `event` as the next one, stamped with its sequence number and the host frame.
void spu_event_push(const SpuEvent& event);

uint64_t spu_event_total();
// The latest `count` events (at most those kept), oldest first; returns how many.
int spu_event_get(SpuEvent* out, int count);
void spu_event_reset();
// Name of an event type in read-outs ("?" for unknown ones).
const char* spu_event_name(uint8_t type);
