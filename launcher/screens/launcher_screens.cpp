/*
 * Gives the shared screen state its one definition, starting with no theme, no counted gamepads,
 * both fill flags off and zero height.
 */
#include "launcher/screens/launcher_screens.h"

const LauncherTheme* g_th = nullptr;
LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_memcard;
LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none;
LauncherTexture g_cart[kCartPictures];
LauncherPadInfo g_pads[kLauncherPadSlots];
int g_pad_count = 0;

bool g_game_fill_h = false;
bool g_save_fill_h = false;
float g_game_page_height = 0.0f;
