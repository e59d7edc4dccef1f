// A pad sample as the wire, the input history and the serial port carry it: normalised, packed into
// the 8-byte payload, and converted to and from a history row.
#pragma once

#include <cstdint>

#include "netplay/knet/knet_ring.h"
#include "netplay/psx_netplay_pad.h"
#include "netplay/sched/qvo_input_history.h"

inline constexpr uint16_t kNpButtonsReleased = 0xFFFF;
inline constexpr uint16_t kNpStartBit = 0x0008;  // active low, as every button
inline constexpr uint8_t kNpStickCentre = 0x80;
inline constexpr uint16_t kNpPayloadBytes = 8;

// Nothing pressed, sticks centred; the absent pad is the same without the analog flag.
inline constexpr PsxNetPad kNpNeutralPad{kNpButtonsReleased, {kNpStickCentre, kNpStickCentre, kNpStickCentre, kNpStickCentre}, 1, 1};
inline constexpr PsxNetPad kNpAbsentPad{kNpButtonsReleased, {kNpStickCentre, kNpStickCentre, kNpStickCentre, kNpStickCentre}, 0, 1};

// A null pad is sent as the neutral one.
void np_build_payload(const PsxNetPad* pad, uint8_t out[kNpPayloadBytes]);
// The pad carried by an input frame (valid with at least 8 bytes), else false.
bool np_frame_to_pad(const KNetInputFrame* frame, PsxNetPad* pad);
// The pad a held input frame carries; a frame without a whole pad (the neutral prefix of the input
// delay) is the absent pad, on both peers alike.
PsxNetPad np_frame_pad(const KNetInputFrame& frame);
void netplay_ih_pad_to_frame(const PsxNetPad* pad, uint32_t tick, int invented, QvoInputRow* row);
void netplay_ih_frame_to_pad(const QvoInputRow* row, PsxNetPad* pad);
