/*
 * Draws the credits page as one bordered section, with a fixed sentence in place of a null or
 * empty credits text, and draws nothing without a model or theme.
 */
#include "launcher/screens/launcher_credits.h"

#include <imgui.h>

#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/netplay/launcher_np_widgets.h"
#include "launcher/screens/launcher_screens.h"

void draw_credits_page(LauncherModel* m, const LauncherTheme* theme)
{
    if (m == nullptr || theme == nullptr)
        return;
    if (begin_auto_child("credits_page", 0.0f, true)) {
        eyebrow_tracked("CREDITS");
        const char* text = m->credits_text != nullptr && m->credits_text[0] != '\0'
                               ? m->credits_text
                               : "Credits have not been supplied for this title.";
        ui_text_wrapped(theme->text, text);
    }
    // Called even when begin_auto_child returns false, so the pair stays balanced.
    end_auto_child();
}
