// The decode command as the ports run it (mdec_decode.cpp).
#pragma once

// Decode command (operation 1) over the received halfwords.
void mdec_decode_macroblocks();
