// The installed packages screen: install, search, the package list and one package's details with
// its versions, removal and (without features) its options.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model_record.h"
#include "launcher/mods/launcher_mods.h"
#include "launcher/mods/launcher_mods_install.h"
#include "launcher/mods/launcher_mods_links.h"
#include "launcher/mods/launcher_mods_rules.h"
#include "launcher/netplay/launcher_np_widgets.h"

namespace {

// Draws the packages screen anew each frame: a row with the install button, search and status,
// then the list on the left and one package's details on the right. List and details share
// `mod_selected_package`, an index in the provider's own order, and `mod_search`. The provider is
// a table of C callbacks that return 0 on failure. After a refused change `mod_note_error` fills
// `mod_status`, which the top row shows when it is next drawn. `draw_mod_packages` checks
// `package_count` and `package_get` once for the helpers; the other callbacks may be null and are
// checked where they are used.
constexpr float kSearchWidth = 300.0f;
constexpr float kListWidth = 300.0f;
constexpr float kEntryHeight = 52.0f;
constexpr float kVersionWidth = 170.0f;
constexpr float kRemoveButton = 110.0f;
constexpr int kEntryBytes = 196;  // an entry's text is cut to 195 characters
constexpr int kValueBytes = 128;

// Borrowed pointers for one `read_package_choice` call chain. They point at locals of
// `draw_options`, so the struct must not outlive the widget call it is built for.
struct PackageChoices {
    const KeelLauncherCModProvider* mods;
    const char* package;
    const char* option;
};

// Adapts the provider's callback to the shape the option widget expects. A provider without
// `choice_get` reads as having no choice at any index.
bool read_package_choice(const void* ctx, int index, KeelLauncherCModChoice* out)
{
    const auto* c = static_cast<const PackageChoices*>(ctx);
    return c->mods->choice_get != nullptr &&
           c->mods->choice_get(c->mods->user_data, c->package, c->option, index, out) != 0;
}

// Reads one package into a zeroed record, so fields the provider does not set are 0 or empty. The
// last byte of the text fields below is forced to zero because a full field may come back without
// a terminator, and the callers print them as C strings.
bool read_package(const KeelLauncherCModProvider* p, int index, KeelLauncherCModPackage* out)
{
    *out = {};
    if (p->package_get(p->user_data, index, out) == 0)
        return false;
    out->id[sizeof out->id - 1] = out->version[sizeof out->version - 1] = out->name[sizeof out->name - 1] = '\0';
    out->author[sizeof out->author - 1] = out->description[sizeof out->description - 1] = '\0';
    out->license[sizeof out->license - 1] = out->source_name[sizeof out->source_name - 1] = '\0';
    out->source_url[sizeof out->source_url - 1] = out->note[sizeof out->note - 1] = '\0';
    return true;
}

void draw_list(LauncherModel* m, const LauncherTheme& t, bool features_mode)
{
    const KeelLauncherCModProvider* p = m->mods;
    if (ImGui::BeginChild("##mod_list", ImVec2(kListWidth, 0.0f), true)) {
        const int count = p->package_count(p->user_data);
        int listed = 0;
        // `j` stays the provider's index even when the search hides packages. If only packages 2
        // and 5 match, clicking the second row stores 5, and `draw_detail` can read it without
        // knowing the filter.
        for (int j = 0; j < count; ++j) {
            KeelLauncherCModPackage pkg;
            if (!read_package(p, j, &pkg) || !mod_text_matches(m->mod_search, pkg))
                continue;
            char entry[kEntryBytes];
            // With features, switching is done per feature, so the entry shows no state for the
            // whole package.
            if (features_mode)
                std::snprintf(entry, sizeof entry, "%s\n%s", pkg.name, pkg.version);
            else
                std::snprintf(entry, sizeof entry, "%s\n%s  %s", pkg.name, pkg.version,
                              pkg.enabled != 0 ? "[enabled]" : "[disabled]");
            // ImGui derives an item's identity from its label; the index keeps two packages with
            // the same name and version apart.
            ImGui::PushID(j);
            if (ImGui::Selectable(entry, j == m->mod_selected_package, ImGuiSelectableFlags_None,
                                  ImVec2(0.0f, kEntryHeight)))
                m->mod_selected_package = j;
            if (pkg.has_note != 0)
                ui_text_wrapped(t.warn, pkg.note);
            ImGui::PopID();
            ++listed;
        }
        if (listed == 0)
            ui_text(t.text_dim, "No matching packages.");
    }
    // ImGui requires EndChild even when BeginChild returned false, so it stands outside the block.
    ImGui::EndChild();
}

void draw_versions(LauncherModel* m, const KeelLauncherCModPackage& pkg)
{
    const KeelLauncherCModProvider* p = m->mods;
    // A combo is worth drawing only when there are at least two versions to choose from and all
    // three version callbacks exist.
    if (p->version_count == nullptr || p->version_get == nullptr || p->select == nullptr ||
        p->version_count(p->user_data, pkg.id) <= 1)
        return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kVersionWidth);
    if (ImGui::BeginCombo("##mod_version", pkg.version)) {
        const int count = p->version_count(p->user_data, pkg.id);
        for (int i = 0; i < count; ++i) {
            KeelLauncherCModVersion v{};
            if (p->version_get(p->user_data, pkg.id, i, &v) == 0)
                continue;
            v.version[sizeof v.version - 1] = '\0';
            ImGui::PushID(i);
            // `select` runs only on a click, because && stops at an unclicked entry. `pkg` is a
            // copy read earlier, so the new version appears once the package is read again.
            if (ImGui::Selectable(v.version, v.selected != 0) && p->select(p->user_data, pkg.id, v.version) == 0)
                mod_note_error(m);
            if (v.selected != 0)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ui_tooltip("Select an installed version (rollback)");
}

void draw_remove(LauncherModel* m, const KeelLauncherCModPackage& pkg)
{
    if (pkg.removable == 0)
        return;
    const KeelLauncherCModProvider* p = m->mods;
    ImGui::SameLine();
    if (ImGui::Button("Remove"))
        ImGui::OpenPopup("Remove mod package?");
    // The title is also the popup's identity: it must equal the OpenPopup text and be used at the
    // same ID level. EndPopup is due only when this call returned true.
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::Text("Remove %s %s from this installation?", pkg.name, pkg.version);
    if (ImGui::Button("Cancel", ImVec2(kRemoveButton, 0)))
        ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button("Remove", ImVec2(kRemoveButton, 0))) {
        // On success the selection steps back one, from 3 to 2 for instance, which keeps it in
        // range when the last package disappears. At 0 it stays. A missing `remove` callback takes
        // the error branch, like a refusal.
        if (p->remove != nullptr && p->remove(p->user_data, pkg.id, pkg.version) != 0) {
            if (m->mod_selected_package > 0)
                --m->mod_selected_package;
        } else {
            mod_note_error(m);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_options(LauncherModel* m, const LauncherTheme& t, const KeelLauncherCModPackage& pkg)
{
    const KeelLauncherCModProvider* p = m->mods;
    // Lives outside the loop so that the group carries over from one option to the next.
    char last_group[sizeof KeelLauncherCModOption::group] = {};
    for (int i = 0; i < pkg.option_count && p->option_get != nullptr; ++i) {
        KeelLauncherCModOption o{};
        if (p->option_get(p->user_data, pkg.id, i, &o) == 0)
            continue;
        o.id[sizeof o.id - 1] = o.label[sizeof o.label - 1] = o.group[sizeof o.group - 1] = '\0';
        o.description[sizeof o.description - 1] = o.value[sizeof o.value - 1] = '\0';
        if (m->mod_search[0] != '\0') {
            // An option stays listed when its label, description or group match the search.
            KeelLauncherCModPackage probe = pkg;
            launcher_copy_text(probe.name, sizeof probe.name, o.label);
            launcher_copy_text(probe.description, sizeof probe.description,
                               (std::string(o.description) + " " + o.group).c_str());
            if (!mod_text_matches(m->mod_search, probe))
                continue;
        }
        draw_mod_option_heading(last_group, sizeof last_group, o.group, "General", &t);
        ImGui::PushID(o.id);
        // The widget edits this local copy. The provider sees the text only when the widget
        // reports a change, and the next frame starts again from the provider's value.
        char value[kValueBytes];
        launcher_copy_text(value, sizeof value, o.value);
        const PackageChoices choices{p, pkg.id, o.id};
        if (draw_mod_option_widget(o, value, sizeof value, read_package_choice, &choices) &&
            (p->set_option == nullptr || p->set_option(p->user_data, pkg.id, o.id, value) == 0))
            mod_note_error(m);
        ImGui::PopID();
    }
}

void draw_detail(LauncherModel* m, const LauncherTheme& t, bool features_mode)
{
    const KeelLauncherCModProvider* p = m->mods;
    if (!ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), true)) {
        ImGui::EndChild();
        return;
    }
    KeelLauncherCModPackage pkg;
    // The index can point at nothing, for example when no package is installed; the hint then
    // takes the place of the details.
    if (!read_package(p, m->mod_selected_package, &pkg)) {
        ui_text(t.text_dim, "Install or select a package to configure it.");
        ImGui::EndChild();
        return;
    }
    ui_text(t.link, pkg.name);
    ImGui::SameLine();
    ui_text(t.text_dim, pkg.version);
    draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, &t);
    if (pkg.description[0] != '\0')
        ImGui::TextWrapped("%s", pkg.description);
    draw_mod_source_link(pkg.source_name, pkg.source_url, &t);
    if (pkg.license[0] != '\0')
        ImGui::TextColored(theme_color(t.text_dim), "License: %s", pkg.license);
    ImGui::Spacing();
    if (!features_mode) {
        // A local copy: if the provider refuses the change, the next frame shows its real state
        // again.
        bool enabled = pkg.enabled != 0;
        if (ImGui::Checkbox("Enabled", &enabled) &&
            (p->enable == nullptr || p->enable(p->user_data, pkg.id, enabled ? 1 : 0) == 0))
            mod_note_error(m);
    }
    draw_versions(m, pkg);
    draw_remove(m, pkg);
    ImGui::Separator();
    if (!features_mode)
        draw_options(m, t, pkg);
    ImGui::EndChild();
}

}  // namespace

void draw_mod_packages(LauncherModel* m, const LauncherTheme* theme)
{
    const KeelLauncherCModProvider* p = m != nullptr ? m->mods : nullptr;
    if (p == nullptr || theme == nullptr || p->package_count == nullptr || p->package_get == nullptr)
        return;
    const LauncherTheme& t = *theme;
    const bool features_mode = mod_provider_has_features(p);
    draw_mod_install_button(m);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kSearchWidth);
    // The same search text also filters the options in the details and the list that
    // `mod_collect_features` builds, so it carries over between the screens.
    ImGui::InputTextWithHint("##mod_search", "Search mods and options...", m->mod_search, sizeof m->mod_search);
    if (m->mod_status[0] != '\0') {
        ImGui::SameLine();
        ui_text(t.warn, m->mod_status);
    }
    draw_list(m, t, features_mode);
    ImGui::SameLine();
    draw_detail(m, t, features_mode);
}
