// Pad samples normalised (the analog dead zone, sticks centred on digital pads) and converted
// between the wire payload, the input history's rows and the pad record.
#include "netplay/state/psx_netplay_pad_convert.h"

#include <cstring>

#include "netplay/psx_netplay.h"
#include "platform/byte_io.h"

namespace {

// The zone reaches 23 steps to either side of the centre, 128: 105 to 151 inclusive. A stick at
// 105 becomes 128, one at 104 is kept as it is.
constexpr uint8_t kDeadZoneLow = 105;
constexpr uint8_t kDeadZoneHigh = 151;
constexpr uint8_t kStickOffset = 0x80;

}  // namespace

void psx_netplay_normalize_pad(PsxNetPad* pad)
{
    if (!pad)
        return;
    pad->present = 1;
    for (uint8_t& s : pad->sticks) {
        if (s >= kDeadZoneLow && s <= kDeadZoneHigh)
            s = kNpStickCentre;
        // A digital pad's sticks are centred even outside the dead zone, so stray values cannot
        // make two peers' samples differ.
        if (!pad->analog)
            s = kNpStickCentre;
    }
}

void np_build_payload(const PsxNetPad* pad, uint8_t out[kNpPayloadBytes])
{
    // Works on a copy, so the caller's sample keeps its raw sticks. The payload is buttons low
    // byte first, four stick bytes, the analog flag and a constant 1.
    PsxNetPad p = pad ? *pad : kNpNeutralPad;
    psx_netplay_normalize_pad(&p);
    platform::le_put_u16(out, p.buttons);
    for (int i = 0; i < 4; ++i)
        out[2 + i] = p.sticks[i];
    out[6] = p.analog ? 1 : 0;
    out[7] = 1;
}

bool np_frame_to_pad(const KNetInputFrame* frame, PsxNetPad* pad)
{
    if (!frame || !frame->valid || frame->length < kNpPayloadBytes)
        return false;
    pad->buttons = platform::le_get_u16(frame->payload);
    pad->analog = frame->payload[6] ? 1 : 0;
    for (int i = 0; i < 4; ++i)
        pad->sticks[i] = frame->payload[2 + i];
    pad->present = 1;
    // Normalised again on receipt, so the result does not depend on the sender having done it; a
    // second pass changes nothing.
    psx_netplay_normalize_pad(pad);
    return true;
}

void netplay_ih_pad_to_frame(const PsxNetPad* pad, uint32_t tick, int invented, QvoInputRow* row)
{
    std::memset(row, 0, sizeof *row);
    row->tick = tick;
    row->valid = 1;
    row->predicted = invented ? 1 : 0;
    // The cleared stick word already means centred, so only the buttons need setting: they are
    // active low, and 0 would mean all pressed.
    if (!pad) {
        row->buttons = kNpButtonsReleased;
        return;
    }
    PsxNetPad p = *pad;
    psx_netplay_normalize_pad(&p);
    row->buttons = p.buttons;
    // Flipping the top bit stores the centre as 0: sticks 0xFF and 0x00 become 0x7F and 0x80,
    // packed as 0x807F. Only the first two axes fit; the other two come back centred.
    row->stick = uint16_t((p.sticks[0] ^ kStickOffset) | ((p.sticks[1] ^ kStickOffset) << 8));
    row->analog = p.analog ? 1 : 0;
}

void netplay_ih_frame_to_pad(const QvoInputRow* row, PsxNetPad* pad)
{
    *pad = PsxNetPad{kNpButtonsReleased, {kNpStickCentre, kNpStickCentre, kNpStickCentre, kNpStickCentre}, 0, 1};
    if (row && row->valid) {
        pad->buttons = row->buttons;
        pad->sticks[0] = uint8_t((row->stick & 0xFF) ^ kStickOffset);
        pad->sticks[1] = uint8_t((row->stick >> 8) ^ kStickOffset);
        pad->analog = row->analog ? 1 : 0;
    }
    psx_netplay_normalize_pad(pad);
}

PsxNetPad np_frame_pad(const KNetInputFrame& frame)
{
    PsxNetPad pad = kNpAbsentPad;
    // The result can be ignored because np_frame_to_pad checks the frame before it writes, so a
    // refused frame leaves the absent pad intact.
    np_frame_to_pad(&frame, &pad);
    return pad;
}
