// The Mods page (view 4): the ROM-patch section of the cartridge consoles, then the switch between
// the features screen and the installed packages screen.
#include <imgui.h>

#include "launcher/launcher_file_browser.h"
#include "launcher/model/launcher_model_patch.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/mods/launcher_mods.h"
#include "launcher/mods/launcher_mods_rules.h"
#include "launcher/netplay/launcher_np_widgets.h"
#include "launcher/screens/launcher_screens.h"

namespace {

// Draws the mods view from top to bottom: a ROM patch panel if the model offers patches, then, if
// there is a provider, the features or the packages screen. The panel only reads the settings; its
// changes go through the `launcher_model_` calls. The choice of screen is kept in
// `mod_packages_tab`, so it survives from frame to frame.
constexpr float kPatchHeight = 170.0f;
constexpr float kBrowseWidth = 95.0f, kClearWidth = 70.0f, kPatchButtonHeight = 28.0f, kButtonGap = 8.0f;
constexpr int kElideBytes = 384;

void draw_rom_patch(LauncherModel* m, const LauncherTheme& t)
{
    if (!ImGui::BeginChild("##rom_patch", ImVec2(0.0f, kPatchHeight), true)) {
        ImGui::EndChild();
        return;
    }
    eyebrow_tracked("ROM PATCH");
    // ImGui flips this local copy; the model's toggle makes the real change, and the next frame
    // reads the setting again.
    bool enabled = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox("Enable ROM patch", &enabled))
        launcher_model_toggle_rom_patch(m);
    // The two buttons are right-aligned by their total width: 95 + 8 + 70 = 173 pixels left of the
    // content edge.
    const float buttons = kBrowseWidth + kButtonGap + kClearWidth;
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - buttons);
    ImGui::BeginGroup();
    if (ImGui::Button("Browse...", ImVec2(kBrowseWidth, kPatchButtonHeight))) {
        // Static, so the patterns remain valid after this function returns. The count passed below
        // must match the number of entries.
        static const char* const kPatterns[] = {"*.ips", "*.ips32", "*.bps"};
        request_other_picker(m, "Select ROM patch", kPatterns, 3, "ROM patches", kPickExistingFile,
                             m->settings.rom_patch_path, launcher_model_set_rom_patch);
    }
    ImGui::SameLine(0.0f, kButtonGap);
    ImGui::BeginDisabled(m->settings.rom_patch_path[0] == '\0');
    if (ImGui::Button("Clear", ImVec2(kClearWidth, kPatchButtonHeight)))
        launcher_model_clear_rom_patch(m);
    ImGui::EndDisabled();
    ImGui::EndGroup();
    // Read after the buttons, so the text below follows the settings as a click in this frame left
    // them.
    const bool has_path = m->settings.rom_patch_path[0] != '\0';
    char shown[kElideBytes];
    elide_left(has_path ? m->settings.rom_patch_path : "No patch selected", ImGui::GetContentRegionAvail().x, shown,
               sizeof shown);
    ui_text(t.text_dim, shown);
    if (has_path)
        ui_tooltip(m->settings.rom_patch_path);
    if (m->patch_note != nullptr && m->patch_note[0] != '\0')
        ImGui::TextWrapped("%s", m->patch_note);
    if (m->rom_patch_message[0] != '\0')
        ui_text(t.accent, m->rom_patch_message);
    ImGui::EndChild();
}

}  // namespace

void draw_mods_page(LauncherModel* m, const LauncherTheme* theme)
{
    if (m == nullptr || theme == nullptr)
        return;
    if (m->offers_rom_patches) {
        draw_rom_patch(m, *theme);
        if (m->mods != nullptr)
            ImGui::Dummy(ImVec2(0.0f, kButtonGap));
    }
    if (m->mods == nullptr)
        return;
    // Without the full set of feature callbacks there is nothing to switch between. The flag is
    // set as well, so that the model agrees with the screen shown.
    if (!mod_provider_has_features(m->mods)) {
        m->mod_packages_tab = true;
        draw_mod_packages(m, theme);
        return;
    }
    // Both radio buttons are handled before the branch below, so a click changes the screen in the
    // same frame.
    if (ImGui::RadioButton("Features", !m->mod_packages_tab))
        m->mod_packages_tab = false;
    ImGui::SameLine();
    if (ImGui::RadioButton("Installed packages", m->mod_packages_tab))
        m->mod_packages_tab = true;
    ImGui::Spacing();
    if (m->mod_packages_tab)
        draw_mod_packages(m, theme);
    else
        draw_mod_features(m, theme);
}
