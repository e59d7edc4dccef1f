// The memory cards' notices on screen: a card that cannot be used as the player expects is shown on
// the on-screen display for a while (standard error has the whole line already).
#pragma once

// The memory cards' notice sink: shows the text with the other slot's notice while that still shows.
void show_card_notice(int slot, const char* text);
