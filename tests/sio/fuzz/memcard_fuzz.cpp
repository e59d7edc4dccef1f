// Fuzzes the memory cards as the program meets them: a card file of any size and content (the
// formatted card under the input's first bytes, the input's bytes alone, a file longer than a card, or
// no file), read for the launcher's summary and set up in a slot, then driven through the serial
// port byte by byte the way a console driver talks to a card (reads, writes with good and bad
// checksums, identify, transfers cut short, any bytes), and through the file paths (rebinding,
// reloading, export and import). Input: shape, the card bytes' length (two bytes), the card bytes,
// then commands of five bytes: kind, slot, sector (two bytes), argument.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/sio/memcard.h"
#include "runtime/sio/sio.h"
#include "tests/support/fuzz_machine.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kData = 0x1F801040;
constexpr uint32_t kStat = 0x1F801044;
constexpr uint32_t kCtrl = 0x1F80104A;
constexpr uint32_t kCtrlTalk = 0x0001 | 0x0002 | 0x1000;
constexpr uint32_t kCtrlAck = 0x0010;
constexpr uint32_t kCtrlSlot2 = 0x2000;
constexpr uint32_t kIrqSio = 0x80;
constexpr uint32_t kByteCycles = 1088;
constexpr uint32_t kAckCycles = 170;

constexpr uint8_t kCardAddress = 0x81;
constexpr uint8_t kRead = 0x52, kIdentify = 0x53, kWrite = 0x57;
constexpr size_t kReadTail = 134;     // bytes after the sector number: acks, sector, data, checksum, end
constexpr size_t kIdentifyTail = 8;
constexpr size_t kWriteTail = 4;      // checksum, two acks, end
constexpr size_t kHeadBytes = 3;      // shape and the card bytes' length
constexpr size_t kCommandBytes = 5;
constexpr size_t kMaxCardBytes = 8192;  // the directory block and a little more
constexpr size_t kMaxExtraBytes = 4096;
constexpr int kMaxCommands = 12;
constexpr int kMaxFileWrites = 3;       // each reaches the disk at once

enum Shape : uint8_t { kOverFormatted, kBytesAlone, kLongerThanACard, kNoFile, kShapes };
enum Kind : uint8_t { kReadSector, kWriteSector, kWriteBadChecksum, kIdentifyCard, kCutShort, kRawBytes, kFilePaths, kKinds };

using Bytes = std::vector<uint8_t>;

// Moves device time as device servicing does: never past the port's next event.
void run(uint32_t n)
{
    while (n > 0) {
        const uint32_t step = std::min(n, std::max(sio_cycles_to_irq(0xFF), 1u));
        psx_cycle_count += step;
        sio_advance(step);
        n -= step;
    }
}

// One byte out and its answer in, with the interrupt acknowledged as a driver's handler does.
uint8_t exchange(uint8_t byte, uint32_t ctrl)
{
    sio_write(kData, byte);
    run(kByteCycles);
    const uint8_t rx = uint8_t(sio_read(kData));
    run(kAckCycles);
    (void)sio_read(kStat);
    if ((i_stat & kIrqSio) != 0) {
        i_stat &= ~kIrqSio;
        sio_write(kCtrl, ctrl | kCtrlAck);
    }
    return rx;
}

void transfer(const Bytes& bytes, int slot)
{
    const uint32_t ctrl = kCtrlTalk | (slot != 0 ? kCtrlSlot2 : 0);
    sio_write(kCtrl, ctrl);
    for (uint8_t b : bytes)
        exchange(b, ctrl);
    sio_write(kCtrl, 0);
}

Bytes command(uint8_t cmd, uint16_t sector, size_t tail)
{
    Bytes b = {kCardAddress, cmd, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
    b.resize(b.size() + tail, 0x00);
    return b;
}

Bytes write_command(uint16_t sector, uint8_t fill, bool good)
{
    Bytes b = command(kWrite, sector, 0);
    uint8_t checksum = uint8_t((sector >> 8) ^ (sector & 0xFF));
    for (uint32_t i = 0; i < kMemcardSectorBytes; ++i) {
        const uint8_t v = uint8_t(fill + i);
        b.push_back(v);
        checksum ^= v;
    }
    b.push_back(good ? checksum : uint8_t(~checksum));
    b.resize(b.size() + kWriteTail - 1, 0x00);
    return b;
}

struct Cards {
    fs::path folder;
    fs::path first, second, moved;
};

const Cards& cards()
{
    static const Cards c = [] {
        Cards made;
        made.folder = corvane_fuzz::input_file("_cards");
        made.first = made.folder / "card1.mcd";
        made.second = made.folder / "card2.mcd";
        made.moved = made.folder / "moved";
        return made;
    }();
    return c;
}

void write_card_file(Shape shape, const uint8_t* bytes, size_t size, size_t extra)
{
    std::error_code ignored;
    fs::remove_all(cards().folder, ignored);
    fs::create_directories(cards().folder, ignored);
    if (shape == kNoFile)
        return;
    Bytes file;
    if (shape == kBytesAlone) {
        file.assign(bytes, bytes + size);
    } else {
        file.resize(kMemcardBytes + (shape == kLongerThanACard ? 1 + extra : 0));
        memcard_format(file.data());
        std::copy(bytes, bytes + size, file.begin());
    }
    corvane_fuzz::write_input(cards().first, file.data(), file.size());
}

void file_paths(uint8_t arg, int slot)
{
    static Bytes image(kMemcardBytes);
    switch (arg % 5) {
    case 0:
        memcard_rebind_paths(cards().second.c_str(), cards().first.c_str());
        memcard_reload_bound();
        break;
    case 1:
        memcard_rebind_dir(cards().moved.c_str());
        break;
    case 2:
        if (memcard_export_raw(slot, image.data()) == 0)
            memcard_import_raw(1 - slot, image.data());
        break;
    case 3:
        memcard_flush_all();
        break;
    default: {
        MemcardSummary summary{};
        memcard_summary_path(cards().first.c_str(), &summary);
        if (summary.used_blocks < 0 || summary.used_blocks > kMemcardSaveBlocks)
            __builtin_trap();
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeadBytes)
        return 0;
    (void)corvane_fuzz::machine();
    const Shape shape = Shape(data[0] % kShapes);
    const size_t card_bytes = std::min({size_t(data[1] | data[2] << 8), kMaxCardBytes, size - kHeadBytes});
    const uint8_t* card = data + kHeadBytes;
    const uint8_t* next = card + card_bytes;
    const uint8_t* const end = data + size;
    write_card_file(shape, card, card_bytes, std::min(size_t(data[0]) * 16, kMaxExtraBytes));

    MemcardSummary summary{};
    memcard_summary_path(cards().first.c_str(), &summary);
    if (summary.used_blocks < 0 || summary.used_blocks > kMemcardSaveBlocks)
        __builtin_trap();
    sio_init();
    sio_set_pad_connected(0, 1);
    sio_set_pad_connected(1, 1);
    const MemcardSlotConfig slots[2] = {{1, cards().first.c_str()}, {1, cards().second.c_str()}};
    memcard_init_slots(cards().folder.c_str(), slots);

    int writes = 0;
    for (int n = 0; n < kMaxCommands && end - next >= ptrdiff_t(kCommandBytes); ++n, next += kCommandBytes) {
        const Kind kind = Kind(next[0] % kKinds);
        const int slot = next[1] & 1;
        const uint16_t sector = uint16_t(next[2] << 8 | next[3]);
        const uint8_t arg = next[4];
        const bool writes_file = kind == kWriteSector || kind == kFilePaths;
        if (writes_file && ++writes > kMaxFileWrites)
            continue;
        switch (kind) {
        case kReadSector:
            transfer(command(kRead, sector, kReadTail), slot);
            break;
        case kWriteSector:
        case kWriteBadChecksum:
            transfer(write_command(sector, arg, kind == kWriteSector), slot);
            break;
        case kIdentifyCard:
            transfer(command(kIdentify, sector, kIdentifyTail), slot);
            break;
        case kCutShort: {
            Bytes b = next[1] & 2 ? write_command(sector, arg, true) : command(kRead, sector, kReadTail);
            b.resize(std::min(b.size(), size_t(arg)));
            transfer(b, slot);
            break;
        }
        case kRawBytes: {
            const size_t count = std::min(size_t(end - next) - kCommandBytes, size_t(arg % 16));
            transfer(Bytes(next + kCommandBytes, next + kCommandBytes + count), slot);
            next += count;
            break;
        }
        default:
            file_paths(arg, slot);
            break;
        }
    }
    uint8_t sector[kMemcardSectorBytes];
    for (int slot = 0; slot < 2; ++slot)
        if (memcard_is_present(slot))
            memcard_read_sector(slot, 0, sector);
    return 0;
}
