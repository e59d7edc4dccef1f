/*
 * Draws the install button and, when it is pressed, requests a file picker whose callback passes
 * the chosen path to the provider and leaves the outcome in the model's status text.
 */
#include "launcher/mods/launcher_mods_install.h"

#include <imgui.h>

#include <cstdio>

#include "launcher/launcher_file_browser.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/mods/launcher_mods_rules.h"

namespace {

// Room for "*", an extension of up to 38 characters and the terminator; a longer extension is cut.
constexpr int kPatternBytes = 40;

// Runs as the picker's callback. A missing provider or installer is reported the same way as a
// failed install.
void install_package(LauncherModel* m, const char* path)
{
    const KeelLauncherCModProvider* p = m->mods;
    if (p != nullptr && p->install != nullptr && p->install(p->user_data, path) != 0)
        launcher_copy_text(m->mod_status, sizeof m->mod_status, "Package installed. Changes apply when you press PLAY.");
    else
        mod_note_error(m);
}

}  // namespace

void draw_mod_install_button(LauncherModel* m)
{
    const KeelLauncherCModProvider* p = m->mods;
    const char* extension =
        p->package_extension != nullptr && p->package_extension[0] != '\0' ? p->package_extension : ".psxmod";
    const char* label = p->package_file_label != nullptr && p->package_file_label[0] != '\0'
                            ? p->package_file_label
                            : "Corvane mod package (.psxmod)";
    char button[64];
    std::snprintf(button, sizeof button, "Install %s", extension);
    if (!ImGui::Button(button))
        return;
    char pattern[kPatternBytes];
    std::snprintf(pattern, sizeof pattern, "*%s", extension);
    // Points at a local buffer, so the array is valid only until this function returns.
    const char* patterns[] = {pattern};
    request_other_picker(m, "Install Mod Package", patterns, 1, label, kPickExistingFile, nullptr, install_package);
}
