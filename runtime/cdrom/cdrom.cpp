#include "runtime/cdrom/cdrom.h"

uint32_t cdrom_read(uint32_t /*addr*/) { return 0; }
void cdrom_write(uint32_t /*addr*/, uint32_t /*value*/) {}
void cdrom_notify_game_started() {}

namespace {
inline constexpr uint32_t kDataSectorWords = 512;
}

int cdrom_dma_ready() { return 0; }
uint32_t cdrom_dma_read() { return 0; }
uint32_t cdrom_dma_sector_word_count() { return kDataSectorWords; }
int32_t cdrom_get_setloc_lba() { return -1; }

void cdrom_debug_snapshot(CdromDebugSnapshot* record)
{
    if (record != nullptr)
        *record = {-1, 0, 0, 0, 0};
}
