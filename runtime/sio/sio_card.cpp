// The memory-card model: one card per slot answering the console's card protocol (address 0x81,
// then read 0x52, write 0x57 or identify 0x53) byte by byte on the card images.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "runtime/sio/card_read_summary.h"
#include "runtime/sio/memcard.h"
#include "runtime/sio/sio_card.h"
#include "runtime/sio/sio_state.h"

// Runs the card protocol as a state machine that takes one console byte per mc_process_byte call
// and answers through the shared sio_rx_data and sio_stat. The state says which byte is expected
// next, and the handlers leave the reply, the next state and the ACK request through answer(). A
// sector is read once its number is complete and written only after its checksum matches. mc_park
// and mc_restore swap the machine with a slot record, so an interrupted exchange can resume.
McSlotRecord mc_machine{};
int32_t mc_slot = 0;
McSlotRecord mc_slots[kCardSlots]{};
SioCardCounters g_sio_mc{};

namespace {

enum CardCommand : uint8_t { kCmdRead = 0x52, kCmdIdentify = 0x53, kCmdWrite = 0x57 };
inline constexpr uint8_t kEndGood = 0x47;        // 'G'
inline constexpr uint8_t kEndBadChecksum = 0x4E; // 'N'
inline constexpr uint8_t kEndBadSector = 0xFF;
inline constexpr uint8_t kCardMarker1 = 0x5A;
inline constexpr uint8_t kCardMarker2 = 0x5D;
inline constexpr uint8_t kCardAck1 = 0x5C;
inline constexpr uint8_t kCardAck2 = 0x5D;
// The identify answer after its markers: 04 00 00 80.
inline constexpr uint8_t kIdentify[] = {0x04, 0x00, 0x00, 0x80};
inline constexpr uint8_t kFlagWritten = 0x00;

// Each state names the byte the machine handles next. sio_card_txn.cpp compares these numbers
// directly (1, 6, 12, 18) and through kCardStateMax (22), so renumbering must be carried over
// there.
enum CardState : int32_t {
    kIdle = 0,
    kCommand = 1,
    kMarker1 = 2,
    kMarker2 = 3,
    kSectorMsb = 4,
    kSectorLsb = 5,
    kReadAck1 = 6,
    kReadAck2 = 7,
    kReadMsb = 8,
    kReadLsb = 9,
    kReadData = 10,
    kReadChecksum = 11,
    kReadEnd = 12,
    kWriteFirst = 13,
    kWriteData = 14,
    kWriteChecksum = 15,
    kWriteAck1 = 16,
    kWriteAck2 = 17,
    kWriteEnd = 18,
    kIdentifyFirst = 19,
    kIdentifyLast = 22,
};

McSlotRecord& m = mc_machine;

// XOR of both sector bytes and the 128 data bytes. Sector 0x0123 filled with one repeated value
// gives 0x01 ^ 0x23 = 0x22, because an even count of equal bytes cancels out.
uint8_t sector_checksum()
{
    uint8_t x = uint8_t(m.sector_msb ^ m.sector_lsb);
    for (uint8_t b : m.data)
        x ^= b;
    return x;
}

bool sector_valid() { return m.sector < kCardSectorCount; }

uint16_t answer(uint8_t value, int32_t next, bool ack)
{
    sio_rx_data = value;
    m.state = next;
    sio_stat = uint16_t(sio_stat | kStatAnswered);
    if (ack)
        sio_stat |= kStatAck;
    return sio_stat;
}

uint16_t end(uint8_t value) { return answer(value, kIdle, false); }

uint16_t on_address()
{
    // The slot is fixed at the address byte, and later sector accesses use mc_slot. With no card
    // the machine stays idle and no ACK is requested.
    mc_slot = selected_slot;
    const bool present = memcard_is_present(mc_slot) != 0;
    if (present)
        ++g_sio_mc.ack_count;
    return answer(kSioNoAnswer, present ? kCommand : kIdle, present);
}

uint16_t on_command(uint8_t b)
{
    ++g_sio_mc.cmd_count;
    if (b != kCmdRead && b != kCmdIdentify && b != kCmdWrite)
        return end(kSioNoAnswer);
    if (b == kCmdRead)
        ++g_sio_mc.read_count;
    m.cmd = b;
    return answer(m.flag, kMarker1, true);
}

uint16_t on_sector_lsb(uint8_t b)
{
    m.sector_lsb = b;
    m.sector = uint16_t((m.sector_msb << 8) | m.sector_lsb);
    m.data_idx = 0;
    if (m.cmd == kCmdWrite)
        return answer(m.sector_msb, kWriteFirst, true);
    // The whole sector is fetched here, so the checksum is known before the first data byte
    // leaves. A failed fetch sends 128 bytes of 0xFF.
    if (memcard_read_sector(mc_slot, m.sector, m.data) != 0)
        std::fill(std::begin(m.data), std::end(m.data), uint8_t(0xFF));
    m.checksum = sector_checksum();
    return answer(0x00, kReadAck1, true);
}

uint16_t on_read_end()
{
    ++g_sio_mc.read_done;
    card_read_summary_record(uint32_t(mc_slot), m.cmd, m.sector, m.checksum, uint32_t(m.data_idx), m.data);
    return end(sector_valid() ? kEndGood : kEndBadSector);
}

// The console's checksum arrives: a good sector is written and the card file rewritten at once.
uint16_t on_write_checksum(uint8_t b)
{
    // From here on a write uses m.checksum to carry the end byte, which kWriteEnd sends three
    // bytes later. An out-of-range sector gives 0xFF whether or not the checksum matches.
    if (b != sector_checksum()) {
        m.checksum = sector_valid() ? kEndBadChecksum : kEndBadSector;
    } else if (!sector_valid()) {
        m.checksum = kEndBadSector;
    } else {
        memcard_write_sector(mc_slot, m.sector, m.data);
        memcard_flush(mc_slot);
        m.checksum = kEndGood;
    }
    return answer(0x00, kWriteAck1, true);
}

}  // namespace

bool mc_busy() { return mc_machine.state != kIdle; }

bool mc_any_busy() { return mc_busy() || mc_slots[0].state != kIdle || mc_slots[1].state != kIdle; }

uint16_t mc_process_byte(uint8_t b)
{
    g_sio_mc.max_state = std::max(g_sio_mc.max_state, uint32_t(m.state));
    switch (m.state) {
    case kIdle:
        return on_address();
    case kCommand:
        return on_command(b);
    case kMarker1:
        return answer(kCardMarker1, kMarker2, true);
    case kMarker2:
        return answer(kCardMarker2, m.cmd == kCmdIdentify ? kIdentifyFirst : kSectorMsb, true);
    case kSectorMsb:
        m.sector_msb = b;
        return answer(0x00, kSectorLsb, true);
    case kSectorLsb:
        return on_sector_lsb(b);
    case kReadAck1:
        return answer(kCardAck1, kReadAck2, true);
    case kReadAck2:
        return answer(kCardAck2, kReadMsb, true);
    case kReadMsb:
        return answer(m.sector_msb, kReadLsb, true);
    case kReadLsb:
        m.data_idx = 0;
        return answer(m.sector_lsb, kReadData, true);
    case kReadData: {
        // data_idx must be below 128 on entry. The byte that raises it to 128 also changes the
        // state, so index 127 is the last one read.
        const uint8_t value = m.data[m.data_idx++];
        return answer(value, m.data_idx >= kCardSectorBytes ? kReadChecksum : kReadData, true);
    }
    case kReadChecksum:
        return answer(m.checksum, kReadEnd, true);
    case kReadEnd:
        return on_read_end();
    // The first data byte arrives while the low sector byte is being echoed, so it needs its own
    // state.
    case kWriteFirst:
        m.data[0] = b;
        m.data_idx = 1;
        return answer(m.sector_lsb, kWriteData, true);
    case kWriteData:
        m.data[m.data_idx++] = b;
        return answer(0x00, m.data_idx >= kCardSectorBytes ? kWriteChecksum : kWriteData, true);
    case kWriteChecksum:
        return on_write_checksum(b);
    case kWriteAck1:
        return answer(kCardAck1, kWriteAck2, true);
    case kWriteAck2:
        return answer(kCardAck2, kWriteEnd, true);
    case kWriteEnd:
        m.flag = kFlagWritten;
        return end(m.checksum);
    default:
        // States 19 to 21 send entries 0 to 2 with ACK, so state 20 sends entry 1, 0x00. State 22
        // sends entry 3, 0x80, without ACK.
        if (m.state >= kIdentifyFirst && m.state < kIdentifyLast)
            return answer(kIdentify[m.state - kIdentifyFirst], m.state + 1, true);
        if (m.state == kIdentifyLast)
            return end(kIdentify[kIdentifyLast - kIdentifyFirst]);
        return end(kSioNoAnswer);
    }
}

void mc_park(int32_t slot)
{
    // The copy must precede the idling below, or the saved state would be lost. A slot out of
    // range saves nothing but still idles the machine.
    if (slot >= 0 && slot < kCardSlots)
        mc_slots[slot] = mc_machine;
    mc_machine.state = kIdle;
}

void mc_restore(int32_t slot)
{
    if (slot >= 0 && slot < kCardSlots)
        mc_machine = mc_slots[slot];
}

void mc_clear_records()
{
    for (McSlotRecord& r : mc_slots) {
        // Fields are cleared singly because assigning a fresh record would also wipe the data and
        // put FLAG back to 0x08.
        r.state = 0;
        r.cmd = 0;
        r.sector = 0;
        r.sector_msb = 0;
        r.sector_lsb = 0;
        r.data_idx = 0;
        r.checksum = 0;
    }
}
