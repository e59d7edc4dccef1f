// Fuzzes the cue sheet parser and the reader's cue path with arbitrary sheet text. The sheet may name
// the one track file written beside it, so sheets that mount reach the track table and the reads.
#include <cstddef>
#include <cstdint>

#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/iso_reader.h"
#include "tests/support/fuzz_input_file.h"

namespace {

constexpr uint32_t kTrackSectors = 4;
constexpr size_t kRawSectorSize = 2352;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool track_written = [] {
        static const uint8_t zeros[kTrackSectors * kRawSectorSize] = {};
        return corvane_fuzz::write_input(corvane_fuzz::input_file(".bin"), zeros, sizeof(zeros));
    }();
    (void)track_written;

    const std::filesystem::path cue = corvane_fuzz::input_file(".cue");
    if (!corvane_fuzz::write_input(cue, data, size))
        return 0;
    const CorvaneV4::CueSheet sheet = CorvaneV4::parse_cue_sheet(cue);
    (void)sheet.usable();
    (void)sheet.data_file_index();

    PS1::ISOReader reader;
    if (!reader.Open(cue.string()))
        return 0;
    uint8_t sector[kRawSectorSize];
    bool valid = false;
    for (uint32_t lba = 0; lba <= reader.GetSectorCount(); ++lba) {
        reader.ReadRawSector(lba, sector);
        reader.ReadSubChannelQ(lba, sector, &valid);
    }
    for (size_t i = 0; i < reader.TrackCount(); ++i)
        reader.ReadSubChannelQ(reader.TrackStartLBA(int(i + 1)), sector, &valid);
    return 0;
}
