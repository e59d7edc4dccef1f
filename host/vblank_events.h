// The key-down events of a host frame: the hotkey table (menus, rewind, port swap, CD reinsert,
// FPS readout, volume, fullscreen) and Escape, which ends a netplay session. Main thread only.
#pragma once

#include "platform/sdl_shim.h"

// One key-down event through the hotkey table; true when the body must end at once.
bool host_handle_key_down(const platform::SdlEvent& e);
