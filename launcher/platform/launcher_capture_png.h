// The photograph of the launcher's window that the scripted driver's "shot:" takes.
#pragma once

// Saves the current back buffer (width x height pixels) as an RGB PNG; 1 when it was written.
int launcher_capture_png(const char* path, int width, int height);
