// The netplay bisect window's command log as the drive's own files call it (cdrom_cmd_log.cpp).
#pragma once

#include <cstdint>

// The command log of a netplay bisect window, one line per command executed ("ISSUE"), queued
// ("QUEUE") or completed by its second response ("DONE"), and the read-start line of
// PSX_RB_CD_BISECT. `tracks` and `td_lba` are what GetTN and GetTD looked up (0 and -1 otherwise).
void cd_log_command(const char* event, uint8_t cmd, const uint8_t* params, int32_t count, int32_t tracks,
                    int32_t td_lba);
void cd_log_read_start();
