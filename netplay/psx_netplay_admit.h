// The admission's numeric switches.
#pragma once

// A whole decimal number from low to high, else the fallback (also for null or empty text).
int np_parse_frames(const char* text, int fallback, int low, int high);
