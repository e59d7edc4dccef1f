// The SIO0 serial port: the controller and memory-card port with two slots, each holding one pad and
// one memory card. The guest writes a byte to DATA, the selected device answers one byte 1,088 cycles
// later and, when it expects more, pulls the ACK line 170 cycles after that, which can raise
// interrupt 7. The host writes pad state in and reads rumble out through the setters below; ports
// other than 0 and 1 are ignored by setters and answer neutral values from getters. The device time
// and the card-driver workaround are declared in their own headers, gathered here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/sio/sio_card_txn.h"
#include "runtime/sio/sio_timing.h"

// Guest bus.
uint32_t sio_read(uint32_t addr);
void sio_write(uint32_t addr, uint32_t value);
// Advances the exchange by `cycles` (when above 0), then the restored countdown interrupt and the
// card-driver stall check; the bus calls sio_tick(0) before every I_STAT read.
void sio_tick(uint32_t cycles);
void sio_tick_quantum();

// Start-up: resets the port, the pads and the card state machine, and attaches the port's registers
// to the bus and its events to device servicing.
void sio_init();

// Pads (host and netplay).
void sio_set_pad_state_slot(int port, uint16_t buttons);
void sio_set_pad_state(uint16_t buttons);
void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(int port, int analog);
void sio_set_pad_connected(int port, int connected);
void sio_connect_pad(int port);
void sio_set_pad_config_capable(int port, int capable);
// The motor values the game last sent; both 0 for a port out of range or disconnected. Returns large.
int sio_get_pad_rumble(int port, uint8_t* small, uint8_t* large);
void sio_set_legacy_cfg(uint32_t flag);
uint32_t sio_get_legacy_cfg();
void sio_set_multitap_analog(int flag);
int sio_get_multitap_analog();
// A multitap is not modelled: these do nothing and answer 0.
void sio_set_multitap(int on);
void sio_set_multitap_port(int port);
int sio_get_multitap();
int sio_get_multitap_port();
int sio_pad_on_multitap(int seat);
void sio_netplay_canonicalize_session_pads();
int sio_get_pad_buttons();
int sio_get_pad_buttons_slot(int port);
int sio_get_pad_connected(int port);
int sio_get_pad_analog(int port);
void sio_get_pad_sticks(int port, uint8_t out[4]);

// Snapshot section 13.
inline constexpr size_t kSioSnapshotBytes = 557;
inline constexpr size_t kSioSnapshotBytesNoRumble = 541;
inline constexpr int kSioSnapshotParts = 5;
size_t sio_snapshot_bytes();
int sio_snapshot_write(uint8_t* buffer);
// 1 when restored; 0 (nothing changed) for a wrong length or a value out of its range.
int sio_snapshot_read(const uint8_t* buffer, size_t length);
// 1 when sio_snapshot_read would accept the section; changes nothing.
int sio_snapshot_check(const uint8_t* buffer, size_t length);
// Restores a section sio_snapshot_check accepted.
void sio_snapshot_apply(const uint8_t* buffer, size_t length);
void sio_snapshot_section_ends(uint32_t ends[kSioSnapshotParts]);
