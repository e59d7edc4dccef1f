// The savestate status as the menus, the on-screen display and the debug server read it, and the
// host's reactions to finished operations: what the requests and the poll leave behind.
#pragma once

#include <cstddef>
#include <cstdint>

void savestate_set_status_detail(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* savestate_last_status_detail();
// The fragment "generation":..,"pending":..,"last_ok":..,"last_op":"..","last_slot":.. (no braces).
void savestate_status_json(char* buffer, size_t size);
int savestate_take_load_completed();
int savestate_take_load_failed();
int savestate_take_save_failed();
uint32_t savestate_last_save_pc();

// The host's reactions to finished operations; set by the host frame loop.
struct SavestateFrontend {
    void (*notify)(int kind, int slot, int ok);  // kind 0 save, 1 load
    void (*loaded)();                            // after a successful apply, before the resume
};
void savestate_set_frontend(const SavestateFrontend& frontend);
