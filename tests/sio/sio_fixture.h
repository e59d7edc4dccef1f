// Shared set-up of the serial-port tests: the bus over a blank BIOS (the card workaround reads guest
// words through it), a freshly initialised port, and helpers that move device time the way device
// servicing does and run whole transfers byte by byte as a guest driver would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/interp/interp_fallback.h"
#include "runtime/sio/memcard.h"
#include "runtime/sio/sio.h"
#include "tests/support/temp_folder.h"

namespace sio_test {

inline constexpr uint32_t kData = 0x1F801040;
inline constexpr uint32_t kStat = 0x1F801044;
inline constexpr uint32_t kMode = 0x1F801048;
inline constexpr uint32_t kCtrl = 0x1F80104A;
inline constexpr uint32_t kBaud = 0x1F80104E;

inline constexpr uint32_t kCtrlTx = 0x0001;
inline constexpr uint32_t kCtrlSelect = 0x0002;
inline constexpr uint32_t kCtrlAck = 0x0010;
inline constexpr uint32_t kCtrlReset = 0x0040;
inline constexpr uint32_t kCtrlAckIrq = 0x1000;
inline constexpr uint32_t kCtrlSlot2 = 0x2000;
// A driver's usual CTRL while talking to slot 0.
inline constexpr uint32_t kCtrlTalk = kCtrlTx | kCtrlSelect | kCtrlAckIrq;

inline constexpr uint32_t kStatRxNotEmpty = 0x0002;
inline constexpr uint32_t kStatAckLine = 0x0080;
inline constexpr uint32_t kStatIrq = 0x0200;
inline constexpr uint32_t kIrqSio = 0x80;

inline constexpr int kByteCycles = 1088;
inline constexpr int kAckCycles = 170;

// One answered byte: the device's answer and whether it pulled the ACK line.
struct Answer {
    uint8_t rx;
    bool ack;
    bool operator==(const Answer&) const = default;
};

class SioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        memory_init(bios_.c_str());
        interp_install_dispatch_fallback();
        psx_cycles_reset_for_boot();
        i_stat = 0;
        i_mask = 0;
        sio_init();
        sio_set_pad_connected(0, 1);
        sio_set_pad_connected(1, 1);
        const MemcardSlotConfig no_files[2] = {{1, nullptr}, {1, nullptr}};
        memcard_init_slots(nullptr, no_files);  // both slots empty, nothing written
    }

    // Blank cards in both slots, as files card1.mcd and card2.mcd in `folder`.
    static void insert_blank_cards(const std::filesystem::path& folder)
    {
        const MemcardSlotConfig both[2] = {{1, nullptr}, {1, nullptr}};
        memcard_init_slots(folder.c_str(), both);
    }

    // Moves device time by n cycles as device servicing does: never past the port's next event.
    static void run(uint32_t n)
    {
        while (n > 0) {
            const uint32_t step = std::min(n, std::max(sio_cycles_to_irq(0xFF), 1u));
            psx_cycle_count += step;
            sio_advance(step);
            n -= step;
        }
    }

    // Writes one byte, waits for its answer and the ACK delay, acknowledges an interrupt like a
    // driver's handler (I_STAT, then CTRL bit 4).
    static Answer exchange(uint8_t byte, uint32_t ctrl = kCtrlTalk)
    {
        sio_write(kData, byte);
        run(kByteCycles);
        const uint8_t rx = uint8_t(sio_read(kData));
        run(kAckCycles);
        const bool ack = (sio_read(kStat) & kStatAckLine) != 0;
        if ((i_stat & kIrqSio) != 0) {
            i_stat &= ~kIrqSio;
            sio_write(kCtrl, ctrl | kCtrlAck);
        }
        return {rx, ack};
    }

    // One whole transfer on slot `slot`: select, the bytes, select off.
    static std::vector<Answer> transfer(const std::vector<uint8_t>& bytes, int slot = 0)
    {
        const uint32_t ctrl = kCtrlTalk | (slot != 0 ? kCtrlSlot2 : 0);
        sio_write(kCtrl, ctrl);
        std::vector<Answer> out;
        for (uint8_t b : bytes)
            out.push_back(exchange(b, ctrl));
        sio_write(kCtrl, 0);
        return out;
    }

    static std::vector<uint8_t> answers(const std::vector<Answer>& a)
    {
        std::vector<uint8_t> rx;
        for (const Answer& x : a)
            rx.push_back(x.rx);
        return rx;
    }

    corvane_test::TempFolder folder_{"corvane_sio"};
    std::filesystem::path bios_ = folder_.write_blank_bios();
};

}  // namespace sio_test
