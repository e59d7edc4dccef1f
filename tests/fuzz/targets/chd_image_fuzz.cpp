// Feeds arbitrary bytes to the compressed image reader as a whole file: header, hunk map, track
// metadata, and the first hunks through their codecs. Any crash, overrun or leak is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/disc/chd_tracks.h"

namespace {

constexpr uint32_t kSectorsRead = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("chd_fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size == 0 || write(fd, data, size) == ssize_t(size)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        PS1::ChdFile file;
        if (file.open(path) == PS1::ChdError::None && file.header().compressed()) {
            std::vector<uint8_t> hunk(file.header().hunk_bytes);
            for (uint32_t h = 0; h < 4 && h < file.header().hunk_count; ++h)
                file.read_hunk(h, hunk.data());
        }
        PS1::CHDState state;
        std::vector<PS1::CDTrack> tracks;
        if (PS1::chd_open_state(path, &state, &tracks)) {
            uint8_t sector[2352];
            for (uint32_t lba = 0; lba < kSectorsRead && lba < state.total_frames; ++lba)
                PS1::read_chd_raw(state, lba, sector, nullptr);
        }
    }
    close(fd);
    return 0;
}
