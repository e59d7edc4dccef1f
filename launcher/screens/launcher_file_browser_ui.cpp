// The built-in file browser drawn: its folder field, Up and Home, the folder's entries, the file
// field (none for a folder pick) and Use selected file (Use this folder, Use this name) /
// Cancel; in a modal of its own, above the modal that asked for it, or inside the setup wizard.
#include <imgui.h>

#include <cstring>
#include <string>

#include "launcher/launcher_file_browser.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/launcher_theme.h"

namespace {

constexpr size_t kFieldBytes = 1024;
constexpr float kFolderFieldW = 500.0f;
constexpr float kNavButtonW = 82.0f, kNavButtonH = 30.0f;
constexpr float kEntriesHeight = 300.0f;
constexpr float kUseW = 180.0f, kCancelW = 110.0f, kFinishH = 34.0f;
constexpr float kModalWidth = 720.0f;

// Edits a string through a fixed field; true when the flags' return condition fired.
bool string_field(const char* id, std::string* value, float width, ImGuiInputTextFlags flags)
{
    char buf[kFieldBytes];
    launcher_copy_text(buf, sizeof buf, value->c_str());
    ImGui::SetNextItemWidth(width);
    const bool fired = ImGui::InputText(id, buf, sizeof buf, flags);
    if (std::strcmp(buf, value->c_str()) != 0)
        *value = buf;
    return fired;
}

}  // namespace

void draw_builtin_rom_picker_contents(LauncherModel* m, const LauncherTheme& t, bool close_popup)
{
    BuiltinPicker& p = g_rom_picker;
    ImGui::TextColored(theme_color(t.accent), "%s", p.title.c_str());
    ImGui::TextColored(theme_color(t.text_dim), "Built-in browser (no desktop file-picker service required)");
    if (!p.description.empty())
        ImGui::TextColored(theme_color(t.text_dim), "Showing: %s", p.description.c_str());
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Folder");
    ImGui::SameLine();
    if (string_field("##builtin_picker_directory", &p.folder, kFolderFieldW, ImGuiInputTextFlags_EnterReturnsTrue))
        builtin_picker_enter_folder(p.folder);
    if (ImGui::Button("Up", ImVec2(kNavButtonW, kNavButtonH)))
        builtin_picker_up();
    ImGui::SameLine();
    if (ImGui::Button("Home", ImVec2(kNavButtonW, kNavButtonH)))
        builtin_picker_home();

    // Listed anew every frame, so the list follows the folder text as it is typed.
    const std::vector<PickerEntry> entries = builtin_picker_list(p.folder, &p.error);
    const PickerEntry* clicked = nullptr;
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, kEntriesHeight), true);
    for (const PickerEntry& e : entries) {
        const std::string full = e.path.string();
        const std::string label =
            (e.is_directory ? "[Folder] " : "") + e.path.filename().string() + "##" + full;
        if (ImGui::Selectable(label.c_str(), !e.is_directory && full == p.selection))
            clicked = &e;
    }
    ImGui::EndChild();
    if (clicked != nullptr)
        builtin_picker_click(*clicked);

    // A folder pick answers with the folder shown above, so it has no file field.
    if (p.mode != kPickFolder) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("File");
        ImGui::SameLine();
        if (p.focus_file) {
            ImGui::SetKeyboardFocusHere();
            p.focus_file = false;
        }
        string_field("##builtin_picker_selected", &p.selection, -1, 0);
    }
    if (!p.error.empty())
        ImGui::TextColored(theme_color(t.warn), "%s", p.error.c_str());
    ImGui::Dummy(ImVec2(0, 6));
    const char* use = p.mode == kPickFolder       ? "Use this folder"
                      : p.mode == kPickPathToWrite ? "Use this name"
                                                   : "Use selected file";
    if (ImGui::Button(use, ImVec2(kUseW, kFinishH)) && builtin_picker_use_selected(m) && close_popup)
        ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(kCancelW, kFinishH))) {
        builtin_picker_cancel();
        if (close_popup)
            ImGui::CloseCurrentPopup();
    }
}

void draw_builtin_picker_modal(LauncherModel* m, const LauncherTheme& t, bool over_modal)
{
    const BuiltinPicker& p = g_rom_picker;
    // Another screen's pick is titled by its caller; the id stays the same while it is open.
    const std::string other = p.title + "##builtin_other";
    const char* title = p.kind == kPickBios               ? "Select BIOS file##builtin"
                        : p.kind == kPickToolchainArchive ? "Select toolchain zip##builtin"
                        : p.kind == kPickOther            ? other.c_str()
                                                          : "Select game file##builtin";
    // Opened at the frame's root while another modal is up, the browser would close that modal;
    // a pick asked for by a modal is drawn inside it instead.
    const bool wanted = p.open && !p.embedded && p.over_modal == over_modal;
    if (wanted && !ImGui::IsPopupOpen(title))
        ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(kModalWidth, 0), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove))
        return;
    if (!wanted)
        ImGui::CloseCurrentPopup();
    else
        draw_builtin_rom_picker_contents(m, t, true);
    ImGui::EndPopup();
}
