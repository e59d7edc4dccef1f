// The pad model as the port's files drive it (sio_pad.cpp): the two ports' pads and the pad
// protocol's state.
#pragma once

#include <cstdint>

inline constexpr int kPadPorts = 2;
inline constexpr int kPadReplyMax = 8;
inline constexpr int kPadRumbleMapSize = 6;
enum PadState : int32_t { kPadIdle = 0, kPadAddressed = 1, kPadReplying = 2 };

struct PadPort {
    uint16_t buttons;
    uint8_t stick[4];
    uint8_t analog;
    int8_t type_req;
    uint8_t supports_config;
    uint8_t in_config;
    uint8_t analog_locked;
    uint8_t rumble_map[kPadRumbleMapSize];
    uint8_t rumble_small;
    uint8_t rumble_large;
};
extern PadPort pad_ports[kPadPorts];
extern uint8_t pad_connected;
extern int32_t pad_state;
extern int32_t pad_active_logical;
extern uint8_t pad_current_cmd;
extern uint8_t pad_response[kPadReplyMax];
extern uint8_t pad_response_len;
extern uint8_t pad_response_idx;
extern uint32_t g_pad_legacy_cfg;

uint16_t pad_process_byte(uint8_t byte);
void pad_reset_protocol();   // idle, reply length, index and command 0
void pad_init_ports();
// The rumble map of a section restored without its rumble tail.
void pad_set_legacy_rumble_map(PadPort& port);
