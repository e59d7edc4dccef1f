// The controller model: two pads answering the console's pad protocol byte by byte, as digital
// (0x41) or analog (0x73) pads, with the configuration mode (0xF3) that switches and locks analog
// mode and maps the rumble motors.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "runtime/sio/sio_pad.h"
#include "runtime/sio/sio_state.h"

// Each byte steps pad_state: the address byte picks a pad, the command byte builds the whole reply
// in pad_response, and the bytes after it clock that reply out while their own values change the
// configuration, mode and motors. Each step ends in answer, which stores the value for the console
// and, through the ACK bit in STAT, asks the exchange for a pulse. One transfer runs at a time, so
// command, reply and index are shared by both pads, while PadPort holds what outlasts a transfer.
PadPort pad_ports[kPadPorts];
// Bit p stands for port p, so 3 means both pads are plugged in.
uint8_t pad_connected = 0;
int32_t pad_state = kPadIdle;
// The port chosen at the address byte; the command and the reply stay with it.
int32_t pad_active_logical = 0;
uint8_t pad_current_cmd = 0;
uint8_t pad_response[kPadReplyMax];
uint8_t pad_response_len = 0;
uint8_t pad_response_idx = 0;
// When nonzero, a subset of the configuration commands is answered without entering configuration
// mode, and their data bytes do not change mode or lock.
uint32_t g_pad_legacy_cfg = 0;

namespace {

inline constexpr uint8_t kPadIdDigital = 0x41;
inline constexpr uint8_t kPadIdAnalog = 0x73;
inline constexpr uint8_t kPadIdConfig = 0xF3;
inline constexpr uint8_t kPadReplyMarker = 0x5A;
inline constexpr uint8_t kStickCentre = 0x80;
inline constexpr uint8_t kRumbleSmall = 0;
inline constexpr uint8_t kRumbleLarge = 1;
// Matches neither motor number, so data bytes sent to this position are ignored.
inline constexpr uint8_t kRumbleUnmapped = 0xFF;
inline constexpr uint8_t kModeLock = 3;
inline constexpr uint8_t kModeUnlock = 2;
inline constexpr int kShortReply = 4;
// Reply bytes 2..7 carry the data bytes of the rumble map.
inline constexpr int kFirstDataReply = 2;

enum PadCommand : uint8_t {
    kCmdRead = 0x42,
    kCmdConfigMode = 0x43,
    kCmdSetMode = 0x44,
    kCmdStatus = 0x45,
    kCmdTableFirst = 0x46,
    kCmdTable47 = 0x47,
    kCmdTableLast = 0x4C,
    kCmdRumbleMap = 0x4D,
    kCmdConfig4F = 0x4F,
};

// Rows of commands 0x46..0x4C, from byte 0.
constexpr uint8_t kFixedReplies[kCmdTableLast - kCmdTableFirst + 1][kPadReplyMax] = {
    {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A},
    {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00},
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00},
};
constexpr uint8_t kEmptyConfigReply[kPadReplyMax] = {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

bool port_valid(int32_t p) { return p >= 0 && p < kPadPorts; }
// Validity is tested first because shifting by a negative p would be undefined.
bool port_connected(int32_t p) { return port_valid(p) && (pad_connected & (1u << p)) != 0; }

uint8_t identity(const PadPort& port)
{
    // Configuration mode hides the analog or digital identity.
    if (port.in_config)
        return kPadIdConfig;
    return port.analog ? kPadIdAnalog : kPadIdDigital;
}

uint16_t answer(uint8_t value, bool ack)
{
    sio_rx_data = value;
    // The ACK bit is only a request here; sio_shift_complete clears it and schedules the pulse.
    sio_stat = uint16_t(sio_stat | kStatAnswered);
    if (ack)
        sio_stat |= kStatAck;
    return sio_stat;
}

uint16_t end_without_ack()
{
    pad_state = kPadIdle;
    return answer(kSioNoAnswer, false);
}

void set_reply(const uint8_t* bytes, int length)
{
    // The length must not exceed kPadReplyMax; the callers pass 4 or 8.
    std::memcpy(pad_response, bytes, size_t(length));
    pad_response_len = uint8_t(length);
}

// ID 5A B0 B1, then for an analog reply RX RY LX LY.
void set_button_reply(const PadPort& port, bool with_sticks)
{
    // Buttons go low byte first, so 0xFFFE is sent as FE FF. A short reply copies the first four
    // bytes and leaves the sticks out.
    const uint8_t bytes[kPadReplyMax] = {identity(port), kPadReplyMarker, uint8_t(port.buttons),
                                         uint8_t(port.buttons >> 8), port.stick[2], port.stick[3],
                                         port.stick[0], port.stick[1]};
    set_reply(bytes, with_sticks ? kPadReplyMax : kShortReply);
}

void set_status_reply(const PadPort& port)
{
    const uint8_t bytes[kPadReplyMax] = {0xF3, 0x5A, 0x03, uint8_t(port.analog ? 1 : 0), 0x01, 0x02, 0x01, 0x00};
    set_reply(bytes, kPadReplyMax);
}

// The command must lie in 0x46..0x4C, since the index is not checked here: 0x47 picks row 1.
void set_table_reply(uint8_t cmd) { set_reply(kFixedReplies[cmd - kCmdTableFirst], kPadReplyMax); }

bool is_table_command(uint8_t cmd) { return cmd >= kCmdTableFirst && cmd <= kCmdTableLast; }

// Builds the reply of command c; false when the pad refuses it.
bool build_reply(PadPort& port, uint8_t c)
{
    if (c == kCmdRead) {
        // In configuration mode even a digital pad sends the full eight bytes.
        set_button_reply(port, port.analog || port.in_config);
        return true;
    }
    if (!port.supports_config)
        return false;
    // This only builds the reply. Entering or leaving the mode waits for the data byte at reply
    // index 2, so a pad outside the mode answers the command like a button read.
    if (c == kCmdConfigMode) {
        if (g_pad_legacy_cfg) {
            set_reply(kEmptyConfigReply, kPadReplyMax);
        } else if (port.in_config) {
            set_reply(kEmptyConfigReply, kPadReplyMax);
            pad_response[0] = identity(port);
        } else {
            set_button_reply(port, port.analog != 0);
        }
        return true;
    }
    if (g_pad_legacy_cfg) {
        if (c == kCmdStatus)
            set_status_reply(port);
        else if (c == kCmdTableFirst || c == kCmdTable47 || c == kCmdTableLast)
            set_table_reply(c);
        else if (c == kCmdRumbleMap)
            set_reply(kEmptyConfigReply, kPadReplyMax);
        else
            return false;
        return true;
    }
    // From here on the commands exist only inside configuration mode; outside it the refusal reads
    // as 0xFF without an ACK.
    if (!port.in_config)
        return false;
    if (c == kCmdStatus) {
        set_status_reply(port);
    } else if (is_table_command(c)) {
        set_table_reply(c);
    } else if (c == kCmdSetMode || c == kCmdConfig4F) {
        set_reply(kEmptyConfigReply, kPadReplyMax);
    } else if (c == kCmdRumbleMap) {
        set_reply(kEmptyConfigReply, kPadReplyMax);
        // The map is copied when the command arrives, so the console reads the old map while its
        // data bytes write the new one.
        std::memcpy(pad_response + kFirstDataReply, port.rumble_map, kPadRumbleMapSize);
    } else {
        return false;
    }
    return true;
}

uint16_t on_idle(uint8_t b)
{
    for (PadPort& port : pad_ports) {
        // Requested type changes are applied only between transfers, so the identity and length of
        // a reply cannot change halfway. Configuration mode or the lock keeps a request waiting;
        // -1 means there is none.
        if (port.type_req >= 0 && !port.in_config && !port.analog_locked) {
            port.analog = uint8_t(port.type_req);
            port.type_req = -1;
        }
    }
    if (b == kSioPadAddress && port_connected(selected_slot)) {
        pad_active_logical = selected_slot;
        pad_state = kPadAddressed;
        return answer(kSioNoAnswer, true);
    }
    return answer(kSioNoAnswer, false);
}

uint16_t on_command(uint8_t c)
{
    pad_current_cmd = c;
    // Byte 0 goes out with this answer, so the next byte fetches index 1.
    pad_response_idx = 1;
    const int32_t p = pad_active_logical;
    // The connection is checked again because the pad may have gone since its address byte.
    if (!port_connected(p) || !build_reply(pad_ports[p], c))
        return end_without_ack();
    pad_state = kPadReplying;
    return answer(pad_response[0], true);
}

// Effects of data byte d while reply byte e is answered.
void apply_data_byte(uint8_t d, int e)
{
    const int32_t p = port_valid(pad_active_logical) ? pad_active_logical : selected_slot;
    if (!port_valid(p))
        return;
    PadPort& port = pad_ports[p];
    // Reply indexes 2..7 correspond to map entries 0..5.
    const bool map_byte = e >= kFirstDataReply && e < kFirstDataReply + kPadRumbleMapSize;
    if (pad_current_cmd == kCmdRead && map_byte) {
        // The map decides which motor the byte drives: with entries 0 and 1 set to 00 and 01, the
        // byte at index 2 sets the small motor and the one at index 3 the large.
        const uint8_t motor = port.rumble_map[e - kFirstDataReply];
        if (motor == kRumbleSmall)
            port.rumble_small = d;
        else if (motor == kRumbleLarge)
            port.rumble_large = d;
        return;
    }
    if (pad_current_cmd == kCmdRumbleMap && map_byte) {
        port.rumble_map[e - kFirstDataReply] = d;
        return;
    }
    if (!port_valid(pad_active_logical) || g_pad_legacy_cfg)
        return;
    if (pad_current_cmd == kCmdConfigMode && e == kFirstDataReply) {
        // Only the value 1 enters configuration mode; any other value leaves it.
        port.in_config = d == 1;
    } else if (pad_current_cmd == kCmdSetMode && e == kFirstDataReply) {
        port.analog = d == 1;
        // A mode set by command drops a type change still waiting, which would otherwise undo it
        // at a later idle byte.
        port.type_req = -1;
    } else if (pad_current_cmd == kCmdSetMode && e == kFirstDataReply + 1) {
        if (d == kModeLock)
            port.analog_locked = 1;
        else if (d == kModeUnlock)
            port.analog_locked = 0;
    }
}

uint16_t on_reply(uint8_t d)
{
    const int e = pad_response_idx;
    // The effects come first, so the last data byte counts too. The reply is already built and
    // does not change with them.
    apply_data_byte(d, e);
    if (e >= pad_response_len || e >= kPadReplyMax)
        return end_without_ack();
    const uint8_t value = pad_response[e];
    pad_response_idx = uint8_t(e + 1);
    // The last byte carries no ACK, which tells the console that nothing follows. In a 4-byte
    // reply, indexes 0 to 2 are acknowledged and index 3 is not.
    if (pad_response_idx >= pad_response_len) {
        pad_state = kPadIdle;
        return answer(value, false);
    }
    return answer(value, true);
}

}  // namespace

uint16_t pad_process_byte(uint8_t byte)
{
    switch (pad_state) {
    case kPadAddressed:
        return on_command(byte);
    case kPadReplying:
        return on_reply(byte);
    // Any unknown state value is handled as idle.
    default:
        return on_idle(byte);
    }
}

void pad_reset_protocol()
{
    // Only the transfer is dropped; configuration mode, analog mode, lock and rumble map live in
    // the ports and survive.
    pad_state = kPadIdle;
    pad_response_len = 0;
    pad_response_idx = 0;
    pad_current_cmd = 0;
}

void pad_init_ports()
{
    for (PadPort& port : pad_ports) {
        port = {};
        // Buttons are active low, so all ones means nothing is pressed.
        port.buttons = 0xFFFF;
        std::fill(std::begin(port.stick), std::end(port.stick), kStickCentre);
        port.type_req = -1;
        port.supports_config = 1;
        std::fill(std::begin(port.rumble_map), std::end(port.rumble_map), kRumbleUnmapped);
    }
    pad_connected = 0;
    pad_reset_protocol();
    pad_active_logical = 0;
    std::memset(pad_response, 0, sizeof pad_response);
}

void pad_set_legacy_rumble_map(PadPort& port)
{
    // Map entries 0 and 1 drive the small and large motors and the rest stay unmapped, so a read's
    // data bytes at reply indexes 2 and 3 work the motors without a 0x4D command.
    std::fill(std::begin(port.rumble_map), std::end(port.rumble_map), kRumbleUnmapped);
    port.rumble_map[0] = kRumbleSmall;
    port.rumble_map[1] = kRumbleLarge;
}
