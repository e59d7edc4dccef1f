// Snapshot section 13: the registers, the pad protocol, the card state machine with both slot
// records, the exchange, and (since the section grew) the rumble tail. Little-endian, packed; the
// card images are never part of it. A section whose indexes or states lie outside what the port can
// hold is refused as a whole, before anything changes.
#include <algorithm>
#include <iterator>

#include "platform/byte_io.h"
#include "runtime/sio/sio.h"
#include "runtime/sio/sio_card.h"
#include "runtime/sio/sio_pad.h"
#include "runtime/sio/sio_state.h"

namespace {

// Offsets of the fields the reader checks before it restores anything.
inline constexpr size_t kOffPadState = 13;
inline constexpr size_t kOffSelectedSlot = 17;
inline constexpr size_t kOffPadResponseIdx = 30;
inline constexpr size_t kOffCardMachine = 38;  // state, then slot; the record fields follow the slot
inline constexpr size_t kOffCardSlot = 42;
inline constexpr size_t kOffSlotRecords = 185;
inline constexpr size_t kSlotRecordBytes = 143;
// Inside a card record: the live machine's fields have the same order, with the slot after the state.
inline constexpr size_t kRecordDataIdx = 137;
inline constexpr size_t kMachineDataIdx = kRecordDataIdx + 4;

inline constexpr uint32_t kSectionEnds[kSioSnapshotParts] = {10, 38, 475, 533, kSioSnapshotBytes};

// Card states in which the data index points at the next of the 128 data bytes.
inline constexpr int32_t kReadDataState = 10;
inline constexpr int32_t kWriteDataState = 14;

class Put {
public:
    explicit Put(uint8_t* p) : p_(p) {}
    void u8(uint8_t v) { *p_++ = v; }
    void u16(uint16_t v) { platform::le_put_u16(advance(2), v); }
    void i32(int32_t v) { platform::le_put_u32(advance(4), uint32_t(v)); }
    void u32(uint32_t v) { platform::le_put_u32(advance(4), v); }
    void i8_as_16(int8_t v) { u16(uint16_t(int16_t(v))); }
    void bytes(const uint8_t* v, size_t n) { std::copy(v, v + n, advance(n)); }

private:
    uint8_t* advance(size_t n)
    {
        uint8_t* at = p_;
        p_ += n;
        return at;
    }
    uint8_t* p_;
};

class Get {
public:
    explicit Get(const uint8_t* p) : p_(p) {}
    void u8(uint8_t& v) { v = *p_++; }
    void u16(uint16_t& v) { v = platform::le_get_u16(advance(2)); }
    void i32(int32_t& v) { v = int32_t(platform::le_get_u32(advance(4))); }
    void u32(uint32_t& v) { v = platform::le_get_u32(advance(4)); }
    void i8_as_16(int8_t& v) { v = int8_t(int16_t(platform::le_get_u16(advance(2)))); }
    void bytes(uint8_t* v, size_t n)
    {
        const uint8_t* from = advance(n);
        std::copy(from, from + n, v);
    }

private:
    const uint8_t* advance(size_t n)
    {
        const uint8_t* at = p_;
        p_ += n;
        return at;
    }
    const uint8_t* p_;
};

template <typename Io, typename Record>
void card_fields(Io& io, Record& r)
{
    io.u8(r.cmd);
    io.u16(r.sector);
    io.u8(r.sector_msb);
    io.u8(r.sector_lsb);
    io.bytes(r.data, kCardSectorBytes);
    io.i32(r.data_idx);
    io.u8(r.checksum);
    io.u8(r.flag);
}

// The fields in section order up to the rumble tail; one list for the writer and the reader.
template <typename Io>
void core_fields(Io& io)
{
    io.u8(sio_tx_data);
    io.u8(sio_rx_data);
    io.u16(sio_stat);
    io.u16(sio_mode);
    io.u16(sio_ctrl);
    io.u16(sio_baud);
    io.u8(pad_ports[0].analog);
    io.u8(pad_ports[1].analog);
    io.u8(pad_connected);
    io.i32(pad_state);
    io.i32(selected_slot);
    io.bytes(pad_response, kPadReplyMax);
    io.u8(pad_response_len);
    io.u8(pad_response_idx);
    io.u8(pad_current_cmd);
    io.u8(pad_ports[0].in_config);
    io.u8(pad_ports[1].in_config);
    io.i8_as_16(pad_ports[0].type_req);
    io.i8_as_16(pad_ports[1].type_req);
    io.i32(mc_machine.state);
    io.i32(mc_slot);
    card_fields(io, mc_machine);
    for (McSlotRecord& r : mc_slots) {
        io.i32(r.state);
        card_fields(io, r);
    }
    io.i32(active_device);
    io.i32(g_sio_timing_active);
    io.i32(sio_shift_active);
    io.u8(sio_shift_byte);
    io.i32(sio_shift_remaining);
    io.i32(sio_tx_buffered);
    io.u8(sio_tx_buffer);
    io.i32(sio_shift_ack_irq_en);
    io.i32(sio_tx_buffer_ack_irq_en);
    io.i32(sio_pending_ack);
    io.i32(sio_ack_remaining);
    io.i32(sio_pending_ack_irq_en);
    io.i32(sio_bus_owner);
    io.i32(sio_bus_byte_index);
    io.i32(sio_irq_pending);
    io.i32(sio_irq_countdown);
    io.i32(sio_ack_visible_reads);
    io.u8(sio_irq_pending_source);
    io.u8(sio_irq_pending_slot);
    io.u8(sio_irq_pending_delay);
    io.u8(sio_irq_pending_mc_state);
    io.u32(sio_irq_pending_byte_seq);
}

template <typename Io>
void rumble_fields(Io& io)
{
    for (PadPort& p : pad_ports)
        io.bytes(p.rumble_map, kPadRumbleMapSize);
    io.u8(pad_ports[0].rumble_small);
    io.u8(pad_ports[1].rumble_small);
    io.u8(pad_ports[0].rumble_large);
    io.u8(pad_ports[1].rumble_large);
}

int32_t get_i32(const uint8_t* buffer, size_t offset) { return int32_t(platform::le_get_u32(buffer + offset)); }

// A card state machine the port can run: a known state, and a data index inside the sector.
bool card_machine_valid(int32_t state, int32_t data_idx)
{
    if (state < 0 || state > kCardStateMax || data_idx < 0 || data_idx > kCardSectorBytes)
        return false;
    return data_idx < kCardSectorBytes || (state != kReadDataState && state != kWriteDataState);
}

bool section_valid(const uint8_t* b)
{
    const int32_t pad = get_i32(b, kOffPadState);
    const int32_t slot = get_i32(b, kOffSelectedSlot);
    const int32_t card_slot = get_i32(b, kOffCardSlot);
    if (pad < kPadIdle || pad > kPadReplying || slot < 0 || slot >= kPadPorts || card_slot < 0 ||
        card_slot >= kCardSlots || b[kOffPadResponseIdx] > kPadReplyMax)
        return false;
    if (!card_machine_valid(get_i32(b, kOffCardMachine), get_i32(b, kOffCardMachine + kMachineDataIdx)))
        return false;
    for (int r = 0; r < kCardSlots; ++r) {
        const size_t at = kOffSlotRecords + size_t(r) * kSlotRecordBytes;
        if (!card_machine_valid(get_i32(b, at), get_i32(b, at + kRecordDataIdx)))
            return false;
    }
    return true;
}

}  // namespace

size_t sio_snapshot_bytes() { return kSioSnapshotBytes; }

int sio_snapshot_write(uint8_t* buffer)
{
    if (buffer == nullptr)
        return 0;
    Put put(buffer);
    core_fields(put);
    rumble_fields(put);
    return 1;
}

int sio_snapshot_check(const uint8_t* buffer, size_t length)
{
    return buffer != nullptr && (length == kSioSnapshotBytes || length == kSioSnapshotBytesNoRumble) &&
           section_valid(buffer);
}

void sio_snapshot_apply(const uint8_t* buffer, size_t length)
{
    Get get(buffer);
    core_fields(get);
    if (length == kSioSnapshotBytes) {
        rumble_fields(get);
    } else {
        for (PadPort& p : pad_ports) {
            pad_set_legacy_rumble_map(p);
            p.rumble_small = 0;
            p.rumble_large = 0;
        }
    }
    pad_active_logical = selected_slot;  // always 0 or 1 once the section passed its checks
    if (pad_response_len > kPadReplyMax)
        pad_reset_protocol();
    sio_trace_seq = sio_irq_pending_byte_seq;
}

int sio_snapshot_read(const uint8_t* buffer, size_t length)
{
    if (!sio_snapshot_check(buffer, length))
        return 0;
    sio_snapshot_apply(buffer, length);
    return 1;
}

void sio_snapshot_section_ends(uint32_t ends[kSioSnapshotParts])
{
    std::copy(std::begin(kSectionEnds), std::end(kSectionEnds), ends);
}
