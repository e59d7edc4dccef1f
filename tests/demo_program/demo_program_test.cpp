// The demo program on the end-to-end machine: the translated test BIOS boots the translated demo
// from RAM with the demo's disc in the drive and a card in slot 1. Runs are headless and fixed in
// length; at every vblank the host side renders the SPU's output for the frame and sets the pad.
// The demo's progress words are read from RAM by their symbol names. CORVANE_DEMO_SHOT (a file
// path) writes the last frame of each run as a PNG for review.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "demo/program/assets/demo_assets.h"
#include "demo/program/demo_layout.h"
#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/gpu/gpu.h"
#include "runtime/sio/memcard.h"
#include "runtime/sio/sio.h"
#include "runtime/spu/spu.h"
#include "tests/demo_program/demo_disc.h"
#include "tests/demo_program/screenshot.h"
#include "tests/e2e/e2e_machine.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/elf_file.h"

namespace demo_test {
namespace {

using e2e_test::RunResult;

// Long enough for the loads, one XA turn, one CD-DA turn and the start of the next XA turn.
inline constexpr uint32_t kFrames = 600;
inline constexpr int kSpuFramesPerVblank = 735;  // 44,100 Hz / 60
inline constexpr uint16_t kNoButtons = 0xFFFF;   // the pad's wire form: 0 is pressed
inline constexpr uint16_t kUpButton = 0x0010;
inline constexpr uint16_t kRightButton = 0x0020;
inline constexpr uint16_t kLeftButton = 0x0080;
inline constexpr uint32_t kAutoTurnPerFrame = 1;
inline constexpr uint32_t kPadTurnPerFrame = 3;
inline constexpr int kAudiblePeak = 1000;
inline constexpr uint32_t kCardSector = 128;
inline constexpr uint32_t kSaveDataSector = 66;  // block 1, after its title and icon frames
inline constexpr uint32_t kDemoCardVerified = 2;
inline constexpr uint32_t kVramWidth = 1024;
inline constexpr uint64_t kPictureMeanError = 8;  // of 255, per colour sample
inline constexpr uint32_t kScreenWidth = 320, kScreenHeight = 240;
inline constexpr uint32_t kRectBytes = 16;  // the demo's screen rectangle: x0, y0, x1, y1
// The overlay's corners: the lamps on the left, the counter (at most ten digits) on the right.
inline constexpr int kLampsRight = 64, kCounterWidth = 136, kOverlayBottom = 24;
inline constexpr uint32_t kBuffers = 2;
inline constexpr int kTwoFramesOfMotion = 8;  // pixels a corner of the turning cube moves
// The second player's square: where it starts, how far a frame of the d-pad moves it, its size.
inline constexpr int kMarkerStartX = 24, kMarkerStartY = 192, kMarkerStep = 2, kMarkerSize = 12;

// What one vblank sounded like: the peaks of the SPU's output, of its CD input (capture buffer
// 0) and of the sample's voice (capture buffer 2, voice 1), and what the drive was playing.
struct Sound {
    int output = 0;
    int cd = 0;
    int voice = 0;
    bool xa = false;
    bool cdda = false;
};

// The host side of the run, set before it and read after it.
struct Host {
    uint16_t pad = kNoButtons;  // port 1's, held from the first vblank on
    uint16_t pad2 = kNoButtons; // port 2's
    bool pad_connected = true;
    std::vector<Sound> sound;   // per vblank
};
Host s_host;

inline constexpr uint32_t kCaptureCdLeft = 0x000;
inline constexpr uint32_t kCaptureVoice1 = 0x800;
inline constexpr uint32_t kCaptureBytes = 0x400;
inline constexpr uint8_t kStatPlaying = 0x80;

int peak_of(const int16_t* samples, size_t count)
{
    int peak = 0;
    for (size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return peak;
}

int capture_peak(uint32_t offset)
{
    std::vector<int16_t> samples(kCaptureBytes / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(platform::le_get_u16(spu_get_ram_ptr() + offset + 2 * i));
    return peak_of(samples.data(), samples.size());
}

void on_vblank(uint32_t callback)
{
    if (callback == 1 && s_host.pad_connected) {
        sio_connect_pad(0);
        sio_connect_pad(1);
    }
    sio_set_pad_state_slot(0, s_host.pad);
    sio_set_pad_state_slot(1, s_host.pad2);
    static int16_t frames[2 * kSpuFramesPerVblank];
    spu_render(frames, kSpuFramesPerVblank);
    CdromDebugSnapshot drive{};
    cdrom_debug_snapshot(&drive);
    s_host.sound.push_back({peak_of(frames, std::size(frames)), capture_peak(kCaptureCdLeft),
                            capture_peak(kCaptureVoice1), cdrom_xa_stream_active() != 0,
                            (drive.stat_reg & kStatPlaying) != 0});
}

class DemoProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        s_host = Host{};
        std::string error;
        ASSERT_TRUE(e2e_test::load_fixture(CORVANE_GUEST_ELF_corvane_demo_program, CORVANE_GUEST_EXE_corvane_demo_program,
                                           &fixture_, &error))
            << error;
        cue_ = write_demo_disc(CORVANE_DEMO_DISC_FILES, CORVANE_GUEST_EXE_corvane_demo_program, CORVANE_DEMO_CDDA,
                               folder_.path() / "demo", &error);
        ASSERT_FALSE(cue_.empty()) << error;
        card_ = folder_.path() / "card1.mcd";
    }

    RunResult run(uint32_t frames, bool with_disc = true, bool with_card = true)
    {
        // A path that does not open leaves the drive empty.
        const std::filesystem::path disc = with_disc ? cue_ : folder_.path() / "no_disc.cue";
        cdrom_init(disc.string().c_str());
        const std::string card = card_.string();
        const MemcardSlotConfig slots[2] = {{with_card ? 1 : 0, card.c_str()}, {0, nullptr}};
        memcard_init_slots(folder_.path().string().c_str(), slots);
        e2e_test::RunOptions options;
        options.vblanks = frames;
        options.vblank_hook = on_vblank;
        RunResult result = e2e_test::run_machine(fixture_, options);
        if (const char* shot = std::getenv("CORVANE_DEMO_SHOT")) {
            std::string error;
            EXPECT_TRUE(write_display_png(shot, &error)) << error;
        }
        return result;
    }

    uint32_t word(const RunResult& r, const char* symbol) { return r.word(e2e_test::fixture_symbol(fixture_, symbol)); }

    corvane_test::TempWorkingFolder folder_{"corvane_demo_program"};
    e2e_test::Fixture fixture_;
    std::filesystem::path cue_;
    std::filesystem::path card_;
};

// The loudest of one measure over the vblanks that pass a test.
template <typename Measure, typename Test>
int loudest(Measure measure, Test test)
{
    int peak = 0;
    for (const Sound& s : s_host.sound) {
        if (test(s))
            peak = std::max(peak, measure(s));
    }
    return peak;
}

TEST_F(DemoProgramTest, EverySubsystemDoesItsPart)
{
    const RunResult r = run(kFrames);
    ASSERT_EQ(r.callbacks, kFrames);
    // Frames are drawn once a vblank after the loads.
    EXPECT_GT(word(r, "demo_frame_counter"), kFrames * 3 / 4);
    EXPECT_LE(word(r, "demo_frame_counter"), kFrames);
    EXPECT_EQ(word(r, "demo_mdec_done"), 1u);
    EXPECT_EQ(word(r, "demo_card_state"), kDemoCardVerified);
    // One whole XA turn (64 sectors of the music channel) and a whole CD-DA turn (16 reports).
    EXPECT_GE(word(r, "demo_xa_sectors"), 64u);
    EXPECT_GE(word(r, "demo_cdda_reports"), 16u);

    // Each sound source is heard.
    ASSERT_EQ(s_host.sound.size(), kFrames);
    const auto output = [](const Sound& s) { return s.output; };
    const auto cd = [](const Sound& s) { return s.cd; };
    const auto voice = [](const Sound& s) { return s.voice; };
    const auto any = [](const Sound&) { return true; };
    EXPECT_GT(loudest(voice, any), kAudiblePeak) << "the sample";
    EXPECT_GT(loudest(cd, [](const Sound& s) { return s.xa; }), kAudiblePeak) << "the XA stream";
    EXPECT_GT(loudest(cd, [](const Sound& s) { return s.cdda; }), kAudiblePeak) << "the CD-DA track";
    // The CD input reaches the output, not only the capture buffer.
    EXPECT_GT(loudest(output, [](const Sound& s) { return s.voice == 0 && s.cd > kAudiblePeak; }), kAudiblePeak);
}

// The texture arrives in VRAM texel for texel; the picture, through the MDEC's quantisation and
// the 15-bit output, close to the picture the asset generator drew.
TEST_F(DemoProgramTest, TextureAndPictureArriveInVram)
{
    const RunResult r = run(kFrames / 6);
    ASSERT_EQ(word(r, "demo_mdec_done"), 1u);
    const uint16_t* vram = gpu_get_vram();
    const std::vector<uint8_t> texture = demo_assets::texture_file();
    const uint32_t size = demo_assets::kTextureSize;
    uint32_t texel_mismatches = 0;
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x)
            texel_mismatches += vram[(DEMO_TEXTURE_Y + y) * kVramWidth + DEMO_TEXTURE_X + x] !=
                                platform::le_get_u16(texture.data() + 8 + 2 * (y * size + x));
    }
    EXPECT_EQ(texel_mismatches, 0u);

    const std::vector<uint8_t> rgb = demo_assets::picture_rgb();
    uint64_t error = 0;
    for (int y = 0; y < demo_assets::kPictureHeight; ++y) {
        for (int x = 0; x < demo_assets::kPictureWidth; ++x) {
            const uint16_t p = vram[(DEMO_PICTURE_Y + uint32_t(y)) * kVramWidth + DEMO_PICTURE_X + uint32_t(x)];
            const uint8_t* want = rgb.data() + 3 * (size_t(y) * demo_assets::kPictureWidth + size_t(x));
            for (int c = 0; c < 3; ++c)
                error += uint64_t(std::abs(int(((p >> (5 * c)) & 0x1F) << 3) - int(want[c])));
        }
    }
    const uint64_t samples = uint64_t(demo_assets::kPictureWidth) * demo_assets::kPictureHeight * 3;
    EXPECT_LT(error / samples, kPictureMeanError);
}

// The picture is copied into each buffer whole once and then only where the cube and the counter
// were. The shown frame is two frames older than the cube rectangles the demo keeps (it builds a
// frame while the one before is drawn): outside those rectangles, widened by two frames of the
// cube's motion, the counter and the lamps, the shown frame is the picture pixel for pixel, so
// nothing the cube drew earlier is left behind.
TEST_F(DemoProgramTest, BackgroundKeepsNoTrailOfTheCube)
{
    const RunResult r = run(kFrames / 3);
    ASSERT_EQ(word(r, "demo_mdec_done"), 1u);
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    struct Box {
        int x0, y0, x1, y1;
        bool holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    };
    std::vector<Box> kept = {{0, 0, kLampsRight, kOverlayBottom},
                             {int(kScreenWidth) - kCounterWidth, 0, int(kScreenWidth), kOverlayBottom}};
    for (uint32_t buffer = 0; buffer < kBuffers; ++buffer) {
        const uint32_t at = e2e_test::fixture_symbol(fixture_, "s_covered") + buffer * kRectBytes;
        const Box cube = {int(r.word(at)), int(r.word(at + 4)), int(r.word(at + 8)), int(r.word(at + 12))};
        EXPECT_GT(cube.x1 - cube.x0, 0) << "the cube was drawn into buffer " << buffer;
        kept.push_back({cube.x0 - kTwoFramesOfMotion, cube.y0 - kTwoFramesOfMotion, cube.x1 + kTwoFramesOfMotion,
                        cube.y1 + kTwoFramesOfMotion});
    }
    kept.push_back({kMarkerStartX, kMarkerStartY, kMarkerStartX + kMarkerSize, kMarkerStartY + kMarkerSize});
    const uint16_t* vram = gpu_get_vram();
    uint32_t trail = 0;
    for (int y = 0; y < int(kScreenHeight); ++y) {
        for (int x = 0; x < int(kScreenWidth); ++x) {
            if (std::any_of(kept.begin(), kept.end(), [x, y](const Box& b) { return b.holds(x, y); }))
                continue;
            trail += vram[(uint32_t(d.start_y) + uint32_t(y)) * kVramWidth + uint32_t(x)] !=
                     vram[(DEMO_PICTURE_Y + uint32_t(y)) * kVramWidth + DEMO_PICTURE_X + uint32_t(x)];
        }
    }
    EXPECT_EQ(trail, 0u);
}

// One coordinate of the square after `moves` frames of its d-pad: `direction` -1, 0 or +1 steps,
// stopping at 0 and at the screen's edge less the square.
int marker_after(int start, int direction, uint32_t moves, int screen)
{
    return std::clamp(start + direction * kMarkerStep * int(moves), 0, screen - kMarkerSize);
}

// Pad 1 turns the cube and leaves the square; pad 2 moves the square, stopping at the screen's
// edges, and leaves the cube turning by itself. Either pad changes the picture.
TEST_F(DemoProgramTest, EachPadMovesItsOwnObject)
{
    struct Case {
        const char* name;
        uint16_t pad1, pad2;  // the pressed buttons
        uint32_t turn;        // the cube's turn per frame
        int dx, dy;           // the square's direction
    };
    const Case cases[] = {
        {"no buttons", 0, 0, kAutoTurnPerFrame, 0, 0},
        {"pad 1 right", kRightButton, 0, kPadTurnPerFrame, 0, 0},
        {"pad 2 right", 0, kRightButton, kAutoTurnPerFrame, 1, 0},
        {"pad 2 up and left, into the corner", 0, kUpButton | kLeftButton, kAutoTurnPerFrame, -1, -1},
    };
    std::vector<std::string> pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_host = Host{};
        s_host.pad = uint16_t(kNoButtons & ~c.pad1);
        s_host.pad2 = uint16_t(kNoButtons & ~c.pad2);
        std::filesystem::remove(card_);
        const RunResult r = run(kFrames / 4);
        EXPECT_EQ(word(r, "demo_pad_buttons"), c.pad1);
        EXPECT_EQ(word(r, "demo_pad2_buttons"), c.pad2);
        // The loop moves before it counts the frame, so the last move may be one ahead of the count.
        const uint32_t frames = word(r, "demo_frame_counter");
        ASSERT_GT(frames, uint32_t(kMarkerStartY / kMarkerStep)) << "long enough to reach the corner";
        const uint32_t turn = word(r, "demo_angle_y");
        EXPECT_TRUE(turn == frames * c.turn || turn == (frames + 1) * c.turn) << turn;
        const int x = int(word(r, "demo_marker_x")), y = int(word(r, "demo_marker_y"));
        EXPECT_TRUE(x == marker_after(kMarkerStartX, c.dx, frames, kScreenWidth) ||
                    x == marker_after(kMarkerStartX, c.dx, frames + 1, kScreenWidth))
            << x;
        EXPECT_TRUE(y == marker_after(kMarkerStartY, c.dy, frames, kScreenHeight) ||
                    y == marker_after(kMarkerStartY, c.dy, frames + 1, kScreenHeight))
            << y;
        pictures.push_back(r.vram_digest);
    }
    for (size_t i = 1; i < pictures.size(); ++i)
        EXPECT_NE(pictures[i], pictures[0]) << cases[i].name << " shows in the picture";
}

TEST_F(DemoProgramTest, CardFileHoldsTheSaveAfterTheRun)
{
    run(kFrames / 4);
    memcard_flush_all();
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(fixture::fixture_read_file(card_, &image, &error)) << error;
    ASSERT_EQ(image.size(), kMemcardBytes);
    const uint8_t* entry = image.data() + kCardSector;
    EXPECT_EQ(entry[0], 0x51) << "block 1 in use, first block of its file";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 10)), "BASZZZ-12345DEMO");
    EXPECT_EQ(std::memcmp(image.data() + kSaveDataSector * kCardSector, "CORVDEMO", 8), 0);
    MemcardSummary summary{};
    memcard_summary_path(card_.string().c_str(), &summary);
    EXPECT_EQ(summary.used_blocks, 1);
}

// The demo depends on nothing but the machine: the same run twice leaves the same machine.
TEST_F(DemoProgramTest, SameRunTwiceLeavesTheSameMachine)
{
    const RunResult first = run(kFrames / 3);
    std::filesystem::remove(card_);
    s_host.sound.clear();
    const RunResult second = run(kFrames / 3);
    EXPECT_EQ(first.ram_digest, second.ram_digest);
    EXPECT_EQ(first.vram_digest, second.vram_digest);
    EXPECT_EQ(first.spu_digest, second.spu_digest);
    EXPECT_EQ(first.register_digest, second.register_digest);
}

// A damaged asset is left out, and the demo goes on with the others.
TEST_F(DemoProgramTest, DamagedAssetsAreLeftOut)
{
    struct Case {
        const char* name;
        const char* disc_name;
        size_t keep_bytes;   // the file cut to this length (0: whole)
        size_t word_at;      // and then one 32-bit word replaced
        uint32_t word;
        uint32_t mdec_done;  // what the demo then reports
        bool cube;
    };
    const Case cases[] = {
        {"picture cut short", "DATA/PICTURE.MDC", 300, 0, 320, 0, true},
        {"picture with more decode words than it holds", "DATA/PICTURE.MDC", 0, 8, 0xFFFF, 0, true},
        {"picture of a size the decoder cannot take", "DATA/PICTURE.MDC", 0, 0, 328, 0, true},
        {"texture of no size", "DATA/TEX.BIN", 0, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string files = CORVANE_DEMO_DISC_FILES;
        const size_t entry = files.find(std::string(c.disc_name) + "=");
        ASSERT_NE(entry, std::string::npos);
        const size_t path_at = entry + std::strlen(c.disc_name) + 1;
        const size_t path_end = std::min(files.find('|', path_at), files.size());
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(fixture::fixture_read_file(files.substr(path_at, path_end - path_at), &bytes, &error)) << error;
        if (c.keep_bytes != 0)
            bytes.resize(c.keep_bytes);
        platform::le_put_u32(bytes.data() + c.word_at, c.word);
        const std::filesystem::path damaged = folder_.path() / "damaged.bin";
        ASSERT_TRUE(platform::write_file_atomic(damaged, bytes.data(), bytes.size(), &error)) << error;
        files.replace(path_at, path_end - path_at, damaged.string());
        cue_ = write_demo_disc(files, CORVANE_GUEST_EXE_corvane_demo_program, CORVANE_DEMO_CDDA, folder_.path() / "damaged",
                               &error);
        ASSERT_FALSE(cue_.empty()) << error;

        const RunResult r = run(kFrames / 6);
        EXPECT_GT(word(r, "demo_frame_counter"), kFrames / 12);
        EXPECT_EQ(word(r, "demo_mdec_done"), c.mdec_done);
        const uint32_t covered = e2e_test::fixture_symbol(fixture_, "s_covered");
        EXPECT_EQ(r.word(covered + 8) > r.word(covered), c.cube) << "the cube is drawn only with its texture";
    }
}

// Without a disc, a card or a pad the demo waits for none of them: it draws every frame, with
// nothing loaded and nothing saved.
TEST_F(DemoProgramTest, RunsWithoutDiscCardOrPad)
{
    s_host.pad_connected = false;
    const RunResult r = run(kFrames / 4, false, false);
    ASSERT_EQ(r.callbacks, kFrames / 4);
    EXPECT_GT(word(r, "demo_frame_counter"), kFrames / 4 - 30);
    EXPECT_EQ(word(r, "demo_mdec_done"), 0u);
    EXPECT_EQ(word(r, "demo_card_state"), 0u);
    EXPECT_EQ(word(r, "demo_xa_sectors"), 0u);
    EXPECT_EQ(word(r, "demo_pad_buttons"), 0u);
    EXPECT_EQ(word(r, "demo_pad2_buttons"), 0u);
}

}  // namespace
}  // namespace demo_test
