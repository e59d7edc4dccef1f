#include "runtime/cdrom/cdrom.h"

uint32_t cdrom_read(uint32_t /*addr*/) { return 0; }
void cdrom_write(uint32_t /*addr*/, uint32_t /*value*/) {}
void cdrom_notify_game_started() {}
