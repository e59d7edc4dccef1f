// The mod features screen: install, enable or disable all, search, the grouped feature list and the
// selected feature's details (origin, links, camera hint, owner files, validation, options).
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_file_browser.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_settings.h"
#include "launcher/mods/launcher_mods.h"
#include "launcher/mods/launcher_mods_install.h"
#include "launcher/mods/launcher_mods_links.h"
#include "launcher/mods/launcher_mods_rules.h"
#include "launcher/netplay/launcher_np_widgets.h"

namespace {

constexpr float kSearchWidth = 300.0f;
constexpr float kListWidth = 330.0f;
constexpr float kItemHeight = 44.0f;
// Roomy enough for terminated fields: a name of 127, a newline, a package name of 127, two spaces
// and a version of 31 make 288 characters.
constexpr int kItemBytes = 320;  // an item's text is cut to 319 characters
constexpr int kSeverityError = 2;
// Patterns after the sixteenth are dropped when a resource's list is split.
constexpr int kMaxPatterns = 16;

void set_status(LauncherModel* m, const char* text) { launcher_copy_text(m->mod_status, sizeof m->mod_status, text); }

// Returns a pointer into `f`, so the record must outlive the use of the label.
const char* package_label(const KeelLauncherCModFeature& f) { return f.package_name[0] != '\0' ? f.package_name : f.package_id; }

// Draws one row: checkbox, optional "!" and a two-line selectable. The package id and the feature
// id are both pushed, so equal feature ids in two packages still give separate widgets.
void draw_item(LauncherModel* m, const LauncherTheme& t, const ModFeatureItem& item)
{
    const KeelLauncherCModProvider* p = m->mods;
    const KeelLauncherCModFeature& f = item.feature;
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool enabled = f.enabled != 0;
    // The click changes just the local bool and asks the provider. The record in `item` stays as
    // it was, and the next frame collects the features again, so the box then shows what the
    // provider reports, also after a refusal.
    if (ImGui::Checkbox("##enabled", &enabled) &&
        p->feature_enable(p->user_data, f.package_id, f.id, enabled ? 1 : 0) == 0)
        mod_note_error(m);
    char tip[192];
    std::snprintf(tip, sizeof tip, "%s %s", f.enabled != 0 ? "Disable" : "Enable", f.name);
    ui_tooltip(tip);
    if (f.has_diagnostic != 0) {
        ImGui::SameLine();
        ui_text(t.warn, "!");
        ui_tooltip(f.diagnostic);
    }
    ImGui::SameLine();
    char text[kItemBytes];
    // A feature "Wide view" of package "Camera" with version "1.2" reads "Wide view" above "Camera
    // 1.2". Without a version the two spaces go too.
    std::snprintf(text, sizeof text, "%s\n%s%s%s", f.name, package_label(f), f.package_version[0] != '\0' ? "  " : "",
                  f.package_version);
    // The selection holds the index that draw_detail passes to feature_get, not the row number in
    // the filtered list, so filtering does not change which feature is selected.
    if (ImGui::Selectable(text, item.index == m->mod_selected_feature, ImGuiSelectableFlags_None,
                          ImVec2(0.0f, kItemHeight)))
        m->mod_selected_feature = item.index;
    ImGui::PopID();
    ImGui::PopID();
}

// Draws one collapsible header for each run of items with equal groups. Items of one group must
// therefore be adjacent; a group that came back later in the vector would get a second header.
// `count` is the provider's total before the search filter.
void draw_list(LauncherModel* m, const LauncherTheme& t, const std::vector<ModFeatureItem>& items, int count)
{
    if (ImGui::BeginChild("##mod_feature_list", ImVec2(kListWidth, 0.0f), true)) {
        size_t i = 0;
        while (i < items.size()) {
            const std::string group = items[i].feature.group;
            // An empty group is shown as "General" but has its own id, so its open state stays
            // apart from that of a group really named "General".
            ImGui::PushID(group.empty() ? "##general" : group.c_str());
            // Applied on every frame while a search text is present, so a match cannot stay hidden
            // under a collapsed header.
            if (m->mod_search[0] != '\0')
                ImGui::SetNextItemOpen(true);
            const bool open = ImGui::CollapsingHeader(group.empty() ? "General" : group.c_str(),
                                                      ImGuiTreeNodeFlags_DefaultOpen);
            // `i` advances for closed headers as well. Skipping the loop when closed would leave
            // the outer loop on the same item for ever.
            for (; i < items.size() && group == items[i].feature.group; ++i)
                if (open)
                    draw_item(m, t, items[i]);
            ImGui::PopID();
        }
        // With features installed but none left in the list, the search is the cause, hence the
        // two texts.
        if (items.empty())
            ui_text(t.text_dim, count > 0 ? "No matching features." : "No mod features installed.");
    }
    // ImGui requires EndChild after BeginChild whatever BeginChild returned, so it stands outside
    // the if.
    ImGui::EndChild();
}

// Hands a chosen owner file or folder to the provider, which verifies it.
void set_resource_path(LauncherModel* m, const std::string& package, const std::string& feature,
                       const std::string& resource, const std::string& label, const char* path)
{
    // The provider is read from the model when the path arrives, not kept from when the picker was
    // requested. A missing provider, a missing operation and a rejected path all end in
    // mod_note_error.
    const KeelLauncherCModProvider* p = m->mods;
    if (p != nullptr && p->feature_resource_set_path != nullptr &&
        p->feature_resource_set_path(p->user_data, package.c_str(), feature.c_str(), resource.c_str(), path) != 0) {
        char text[sizeof m->mod_status];
        std::snprintf(text, sizeof text, "%s verified. Changes apply on PLAY.", label.c_str());
        set_status(m, text);
    } else {
        mod_note_error(m);
    }
}

// Turns the resource's pattern list into the array the picker takes and requests the picker with a
// callback that ends in set_resource_path. For a folder the list stays empty and the count is 0.
void pick_resource(LauncherModel* m, const KeelLauncherCModFeature& f, const KeelLauncherCModResource& r, bool folder)
{
    std::vector<std::string> split;
    std::string patterns = r.file_patterns;
    // For "*.bin,*.cue" the first comma is at 5, giving "*.bin" and start 6; the next search finds
    // none, so the rest, "*.cue", is added and the loop breaks. An empty pattern text adds
    // nothing.
    for (size_t start = 0; !folder && !patterns.empty() && start <= patterns.size() && split.size() < kMaxPatterns;) {
        const size_t comma = patterns.find(',', start);
        split.push_back(patterns.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Holds pointers into the strings of `split`, so `split` must not change from here on, and the
    // pointers end with this function.
    std::vector<const char*> list;
    for (const std::string& s : split)
        list.push_back(s.c_str());
    // Copied into strings that the callback captures by value, because `f` and `r` are locals of
    // the drawing code and the callback must not depend on them.
    const std::string package = f.package_id, feature = f.id, resource = r.id, label = r.label;
    request_other_picker(m, r.label, list.data(), int(list.size()),
                         r.file_description[0] != '\0' ? r.file_description : nullptr,
                         folder ? kPickFolder : kPickExistingFile, r.path,
                         [package, feature, resource, label](LauncherModel* model, const char* path) {
                             set_resource_path(model, package, feature, resource, label, path);
                         });
}

// Lists the feature's resources with their status, current path and a button that opens the
// picker. The section, heading included, appears only when the provider has all three operations
// and reports at least one resource.
void draw_resources(LauncherModel* m, const LauncherTheme& t, const KeelLauncherCModFeature& f)
{
    const KeelLauncherCModProvider* p = m->mods;
    if (p->feature_resource_count == nullptr || p->feature_resource_get == nullptr ||
        p->feature_resource_set_path == nullptr)
        return;
    const int count = p->feature_resource_count(p->user_data, f.package_id, f.id);
    if (count <= 0)
        return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ui_text(t.accent, "Required owner files");
    for (int i = 0; i < count; ++i) {
        KeelLauncherCModResource r{};
        if (p->feature_resource_get(p->user_data, f.package_id, f.id, i, &r) == 0)
            continue;
        // Terminators are forced on every text used below, so that strcmp, strrchr and the text
        // calls stay inside the record even if the provider filled a field to its last byte.
        r.id[sizeof r.id - 1] = r.label[sizeof r.label - 1] = r.description[sizeof r.description - 1] = '\0';
        r.path[sizeof r.path - 1] = r.status[sizeof r.status - 1] = r.format[sizeof r.format - 1] = '\0';
        r.file_patterns[sizeof r.file_patterns - 1] = r.file_description[sizeof r.file_description - 1] = '\0';
        // The buttons of several resources share labels such as "Select file"; the resource id
        // keeps their ImGui ids apart.
        ImGui::PushID(r.id);
        ImGui::TextUnformatted(r.label);
        if (r.description[0] != '\0')
            ImGui::TextWrapped("%s", r.description);
        ui_text(r.path_valid != 0 ? t.link : t.warn, r.status[0] != '\0' ? r.status : "Not selected");
        const bool has_path = r.path[0] != '\0';
        if (has_path) {
            const char* slash = std::strrchr(r.path, '/');
            const char* backslash = std::strrchr(r.path, '\\');
            // Takes the part after the later separator, whichever kind it is: "C:\mods/game.bin"
            // has a backslash at 2 and a slash at 7, so "game.bin" is shown. A path with neither
            // is shown whole, and the tooltip has the full path.
            const char* tail = slash > backslash ? slash + 1 : backslash != nullptr ? backslash + 1 : r.path;
            ui_text(t.text_dim, tail);
            ui_tooltip(r.path);
        }
        const bool folder = std::strcmp(r.format, "directory") == 0 || std::strcmp(r.format, "folder") == 0;
        const char* button = folder ? (has_path ? "Change folder" : "Select folder")
                                    : (has_path ? "Change file" : "Select file");
        if (ImGui::Button(button))
            pick_resource(m, f, r, folder);
        ImGui::Spacing();
        ImGui::PopID();
    }
}

// Lists the provider's diagnostics for one feature. An index that the getter refuses is skipped
// without ending the list.
void draw_validation(LauncherModel* m, const LauncherTheme& t, const KeelLauncherCModFeature& f)
{
    const KeelLauncherCModProvider* p = m->mods;
    if (p->diagnostic_count == nullptr || p->diagnostic_get == nullptr)
        return;
    const int count = p->diagnostic_count(p->user_data, f.package_id, f.id);
    if (count <= 0)
        return;
    ui_text(t.accent, "Validation");
    ImGui::Separator();
    for (int i = 0; i < count; ++i) {
        KeelLauncherCModDiagnostic d{};
        if (p->diagnostic_get(p->user_data, f.package_id, f.id, i, &d) == 0)
            continue;
        d.resource[sizeof d.resource - 1] = d.message[sizeof d.message - 1] = '\0';
        d.other_package[sizeof d.other_package - 1] = d.other_feature[sizeof d.other_feature - 1] = '\0';
        ImGui::PushID(i);
        ui_text_wrapped(d.severity == kSeverityError ? t.warn : t.text_dim, d.message);
        if (d.resource[0] != '\0')
            ImGui::TextColored(theme_color(t.text_dim), "Resource: %s", d.resource);
        // Depends on the other feature being named; a diagnostic with just other_package set shows
        // no such line. With both set it reads "package / feature".
        if (d.other_feature[0] != '\0')
            ImGui::TextColored(theme_color(t.text_dim), "Also involved: %s%s%s", d.other_package,
                               d.other_package[0] != '\0' ? " / " : "", d.other_feature);
        ImGui::PopID();
    }
}

// Shows the selected feature from a fresh record, in a child window that fills the space beside
// the list. Relies on draw_mod_features having fitted the selection to `count` first.
void draw_detail(LauncherModel* m, const LauncherTheme& t, int count)
{
    const KeelLauncherCModProvider* p = m->mods;
    if (!ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), true)) {
        ImGui::EndChild();
        return;
    }
    KeelLauncherCModFeature f{};
    // The count is tested first, because the selection is 0 for an empty list and would otherwise
    // be passed as an index. The record is fetched anew, so a toggle made by draw_list in this
    // same frame is already asked for here.
    if (count <= 0 || p->feature_get(p->user_data, m->mod_selected_feature, &f) == 0) {
        ui_text(t.text_dim, "Install or select a feature to configure it.");
        ImGui::EndChild();
        return;
    }
    // Terminates the texts that are printed or passed on as C strings below. The author links are
    // left alone because draw_linkified_mod_author measures them with strnlen.
    f.id[sizeof f.id - 1] = f.package_id[sizeof f.package_id - 1] = f.name[sizeof f.name - 1] = '\0';
    f.group[sizeof f.group - 1] = f.description[sizeof f.description - 1] = f.diagnostic[sizeof f.diagnostic - 1] = '\0';
    f.package_name[sizeof f.package_name - 1] = f.package_version[sizeof f.package_version - 1] = '\0';
    f.author[sizeof f.author - 1] = f.source_name[sizeof f.source_name - 1] = f.source_url[sizeof f.source_url - 1] = '\0';
    ui_text(t.link, f.name);
    if (f.group[0] != '\0') {
        ImGui::SameLine();
        ui_text(t.text_dim, f.group);
    }
    ImGui::TextColored(theme_color(t.text_dim), "From %s%s%s", package_label(f), f.package_version[0] != '\0' ? " " : "",
                       f.package_version);
    draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, &t);
    draw_mod_source_link(f.source_name, f.source_url, &t);
    if (f.description[0] != '\0')
        ImGui::TextWrapped("%s", f.description);
    ImGui::Spacing();
    if (f.camera != 0) {
        ImGui::Separator();
        ImGui::Spacing();
        ui_text(t.accent, "3D camera controls");
        ImGui::TextWrapped("%s", f.enabled != 0 ? "This mod adds live camera input. Review the current right-stick "
                                                  "and keyboard bindings before playing."
                                                : "Enable this feature to expose its camera bindings on the "
                                                  "Controller page.");
        // The enabled test comes first, so the button is not even drawn for a disabled feature.
        if (f.enabled != 0 && ImGui::Button("Review Camera Bindings"))
            launcher_model_open_config(m, 0);
        ImGui::Spacing();
    }
    draw_resources(m, t, f);
    if (f.diagnostic[0] != '\0')
        ui_text_wrapped(f.has_diagnostic != 0 ? t.warn : t.text_dim, f.diagnostic);
    draw_validation(m, t, f);
    if (f.option_count > 0) {
        ImGui::Spacing();
        ImGui::Separator();
        // Remembers the last heading across the loop: options grouped A, A, B get a heading at the
        // first A and at B. Options of one group must be adjacent to share a heading.
        char last_group[sizeof KeelLauncherCModOption::group] = {};
        for (unsigned i = 0; i < f.option_count; ++i) {
            KeelLauncherCModOption o{};
            if (p->feature_option_get(p->user_data, f.package_id, f.id, int(i), &o) == 0)
                continue;
            // Just the group is terminated here, for the heading; draw_mod_feature_option
            // terminates the other texts in its own copy.
            o.group[sizeof o.group - 1] = '\0';
            draw_mod_option_heading(last_group, sizeof last_group, o.group, "Configuration", &t);
            draw_mod_feature_option(m, f, o);
        }
    }
    ImGui::EndChild();
}

}  // namespace

// Draws the toolbar, then the status, then the list and details side by side. The order matters:
// the buttons act before the features are collected, and the selection is fitted to the count
// before either pane uses it.
void draw_mod_features(LauncherModel* m, const LauncherTheme* theme)
{
    const KeelLauncherCModProvider* p = m != nullptr ? m->mods : nullptr;
    if (!mod_provider_has_features(p) || theme == nullptr)
        return;
    const LauncherTheme& t = *theme;
    const int count = p->feature_count(p->user_data);
    draw_mod_install_button(m);
    ImGui::SameLine();
    if (ImGui::Button("Enable all"))
        set_all_mod_features(m, true);
    ui_tooltip("Enable every installed mod feature");
    ImGui::SameLine();
    if (ImGui::Button("Disable all"))
        set_all_mod_features(m, false);
    ui_tooltip("Disable every installed mod feature");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kSearchWidth);
    ImGui::InputTextWithHint("##mod_search", "Search features, groups, packages...", m->mod_search,
                             sizeof m->mod_search);
    // Drawn after the toolbar, so a message set by its buttons shows in the same frame, while one
    // set by a checkbox in the list shows in the next.
    if (m->mod_status[0] != '\0')
        ui_text_wrapped(t.warn, m->mod_status);
    ImGui::Spacing();
    // The number of features can shrink between frames. With 3 features left and a selection of 5,
    // the selection becomes 2; with none it becomes 0.
    if (count < 1)
        m->mod_selected_feature = 0;
    else if (m->mod_selected_feature >= count)
        m->mod_selected_feature = count - 1;
    // Rebuilt each frame and handed to draw_list, so no record is kept between frames.
    std::vector<ModFeatureItem> items;
    mod_collect_features(m, &items);
    draw_list(m, t, items, count);
    ImGui::SameLine();
    draw_detail(m, t, count);
}
