// Fuzzes the memory-card image reader with arbitrary bytes as a card file: the summary the launcher
// shows (the directory frames and their save blocks), and the card bound to a slot and read back
// sector by sector the way the console reads it.
#include <cstddef>
#include <cstdint>

#include "runtime/sio/memcard.h"
#include "tests/support/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path card = corvane_fuzz::input_file(".mcd");
    if (!corvane_fuzz::write_input(card, data, size))
        return 0;
    MemcardSummary summary{};
    memcard_summary_path(card.c_str(), &summary);
    if (summary.used_blocks < 0 || summary.used_blocks > kMemcardSaveBlocks)
        __builtin_trap();
    memcard_rebind_paths(card.c_str(), nullptr);
    memcard_reload_bound();
    if (memcard_is_present(0)) {
        uint8_t sector[kMemcardSectorBytes];
        for (uint32_t s = 0; s < kMemcardSectors; s += kMemcardSectors / 16)
            memcard_read_sector(0, s, sector);
        uint8_t image[kMemcardBytes];
        memcard_export_raw(0, image);
    }
    return 0;
}
