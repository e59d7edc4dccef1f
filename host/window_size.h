// The size of the game window for its display aspect on the usable area of its display: the one
// rule start-up and the in-game settings menu both apply, so no window is made larger than the
// screen it is on.
#pragma once

struct WindowSize {
    int width = 0;
    int height = 0;
};

// The window for the display aspect num:den on the usable area (usable_w or usable_h 0 or less:
// unknown), with the requested width (0 or less for none).
WindowSize choose_window_size(int requested_w, int usable_w, int usable_h, int num, int den);
