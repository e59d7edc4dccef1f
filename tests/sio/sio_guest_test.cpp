// A guest driver of our own (programs/sio_guest.c) talks to the port through its registers: it
// reads the pad of slot 0, writes a card sector and reads it back, polling STAT and I_STAT as a
// game does while device servicing moves the port's time. It runs once through its translated
// functions and once forced through the interpreter; both see the same answers, the card file holds
// the sector, and the exchange took at least its byte times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/psx_cycles.h"
#include "runtime/sio/memcard.h"
#include "runtime/sio/sio.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/fixture_program.h"
#include "tests/support/temp_folder.h"

namespace {

inline constexpr uint32_t kGood = 0x600D;
inline constexpr uint16_t kButtons = 0xFFFF & ~0x2000 & ~0x0010;  // circle and up held
inline constexpr uint16_t kSector = 0x0123;
inline constexpr size_t kSectorBytes = 128;
inline constexpr uint64_t kByteCycles = 1088;
inline constexpr size_t kBytesSent = 5 + 138 + 140;

struct Outcome {
    uint32_t result = 0;
    std::vector<uint8_t> pad, written, read;
    uint64_t cycles = 0;
    uint64_t interpreted = 0;
    std::vector<uint8_t> card;
};

class SioGuestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(program_.load(CORVANE_GUEST_ELF_sio_guest, &error)) << error;
        bios_ = folder_.write_blank_bios();
        setenv("PSX_FORCE_INTERP", "1", 1);
    }

    Outcome run(bool generated, const std::filesystem::path& cards)
    {
        program_.boot(bios_);
        sio_init();
        sio_set_pad_connected(0, 1);
        sio_set_pad_analog(0, 0, 0x80, 0x80, 0x80, 0x80);
        sio_set_pad_state_slot(0, kButtons);
        const MemcardSlotConfig both[2] = {{1, nullptr}, {1, nullptr}};
        memcard_init_slots(cards.c_str(), both);
        program_.place();

        Outcome out;
        out.interpreted = program_.enter(generated);
        out.cycles = psx_cycle_count;
        out.result = program_.ram_word("fixture_main_result");
        out.pad = program_.ram_bytes("sio_pad_answers", 5);
        out.written = program_.ram_bytes("sio_write_answers", kSectorBytes + 10);
        out.read = program_.ram_bytes("sio_read_answers", kSectorBytes + 12);
        const std::string file = corvane_test::TempFolder::read(cards / "card1.mcd");
        out.card.assign(file.begin(), file.end());
        return out;
    }

    corvane_test::FixtureProgram program_;
    corvane_test::TempFolder folder_{"corvane_sio_guest"};
    std::filesystem::path bios_;
};

TEST_F(SioGuestTest, DriverReadsThePadAndWritesAndReadsBackACardSector)
{
    // The interpreted run comes first: once the text image is registered, generated code runs.
    const Outcome interpreted = run(false, folder_.path() / "interpreted");
    const Outcome generated = run(true, folder_.path() / "generated");
    EXPECT_GT(interpreted.interpreted, 0u);
    EXPECT_EQ(generated.interpreted, 0u);
    for (const Outcome* o : {&interpreted, &generated}) {
        SCOPED_TRACE(o == &interpreted ? "interpreted" : "generated");
        EXPECT_EQ(o->result, kGood);
        EXPECT_EQ(o->pad, (std::vector<uint8_t>{0xFF, 0x41, 0x5A, uint8_t(kButtons), uint8_t(kButtons >> 8)}));
        EXPECT_EQ(std::vector<uint8_t>(o->written.begin(), o->written.begin() + 4),
                  (std::vector<uint8_t>{0xFF, 0x08, 0x5A, 0x5D}));
        EXPECT_EQ(o->written.back(), 0x47);
        EXPECT_EQ(o->read[1], 0x00);  // FLAG after the first write
        EXPECT_EQ(o->read.back(), 0x47);
        ASSERT_EQ(o->card.size(), size_t(kMemcardBytes));
        EXPECT_TRUE(std::equal(o->read.begin() + 10, o->read.begin() + 10 + kSectorBytes,
                               o->card.begin() + kSector * kSectorBytes));
        EXPECT_GE(o->cycles, kBytesSent * kByteCycles);
    }
    EXPECT_EQ(interpreted.read, generated.read);
}

}  // namespace
