// The option widgets of the mods screens: switch, choice, text and integer options.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "launcher/model/launcher_model_record.h"
#include "launcher/mods/launcher_mods.h"
#include "launcher/mods/launcher_mods_rules.h"
#include "launcher/netplay/launcher_np_widgets.h"

namespace {

constexpr float kFieldX = 260.0f;
constexpr float kFieldWidth = 230.0f;
// Same size as the value fields of the option and choice records, so a terminated value fits
// whole.
constexpr int kValueBytes = 128;
// The numbers are those of KeelLauncherCModOption::type and must stay in step with it.
enum OptionKind : unsigned { kSwitch = 0, kChoice = 1, kInteger = 2, kText = 3 };

// Must come directly before the field's widget, since the width set here applies to the next item
// alone.
void label_then_field(const KeelLauncherCModOption& o)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(kFieldX);
    ImGui::SetNextItemWidth(kFieldWidth);
}

// The closed box shows the label of the choice whose value equals the stored one, or that choice's
// value if it has no label. When nothing matches, the stored text itself is shown.
bool draw_choice(const KeelLauncherCModOption& o, char* value, size_t size, ModChoiceReader read, const void* ctx)
{
    label_then_field(o);
    char preview[kValueBytes];
    launcher_copy_text(preview, sizeof preview, value);
    // Runs each frame, open or not, because the closed box needs the label. A null reader skips
    // both loops.
    for (int i = 0; i < o.choice_count && read != nullptr; ++i) {
        KeelLauncherCModChoice c{};
        if (read(ctx, i, &c) && std::strcmp(c.value, value) == 0) {
            launcher_copy_text(preview, sizeof preview, c.label[0] != '\0' ? c.label : c.value);
            break;
        }
    }
    bool changed = false;
    if (ImGui::BeginCombo("##choice", preview)) {
        for (int i = 0; i < o.choice_count && read != nullptr; ++i) {
            KeelLauncherCModChoice c{};
            if (!read(ctx, i, &c))
                continue;
            c.value[sizeof c.value - 1] = c.label[sizeof c.label - 1] = '\0';
            const bool selected = std::strcmp(c.value, value) == 0;
            // The index keeps choices with equal labels apart.
            ImGui::PushID(i);
            if (ImGui::Selectable(c.label, selected)) {
                launcher_copy_text(value, size, c.value);
                changed = true;
            }
            // Puts the focus on the current choice when the list opens.
            if (selected)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

// The number being edited in one integer field, kept between frames because the provider's text
// does not change until a commit.
struct IntegerEdit {
    int64_t value = 0;
    std::string source;  // the value text it was last loaded from or committed as
};

// Normalises the number, writes it back as text and records that text as the source. If the
// provider then refuses "15" and still reports "10", the next frame finds a source that differs
// and reloads 10. Returns true so that callers can assign the result directly.
bool commit_integer(const KeelLauncherCModOption& o, IntegerEdit* e, char* value, size_t size)
{
    e->value = mod_integer_commit(e->value, o.min, o.max, o.step);
    std::snprintf(value, size, "%lld", static_cast<long long>(e->value));
    e->source = value;
    return true;
}

// Keeps the step buttons from overflowing at the ends of the range: INT64_MAX - 1 plus 5 gives
// INT64_MAX. An overflow needs a nonzero `b`, and its sign tells which end was passed.
int64_t saturating_add(int64_t a, int64_t b)
{
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace

bool draw_mod_text_option(const KeelLauncherCModOption& o, char* value, size_t size)
{
    // One text option is edited at a time: its typing lives in `edit` while it owns it; the others
    // show their stored values from a copy, so they never disturb the one being typed in.
    static char edit[kValueBytes];
    static ImGuiID owner = 0;
    label_then_field(o);
    // The id depends on the ImGui id stack, so the caller must push something unique to the
    // option, as draw_mod_feature_option does with its id.
    const ImGuiID id = ImGui::GetID("##text");
    char shown[kValueBytes];
    char* buffer = id == owner ? edit : shown;
    if (id != owner)
        launcher_copy_text(shown, sizeof shown, value);
    ImGui::InputText("##text", buffer, kValueBytes);
    // On the frame of activation the field was still using `shown`. Its text is copied to `edit`,
    // which the field uses from the next frame on while it is the owner.
    if (ImGui::IsItemActivated() && id != owner) {
        owner = id;
        launcher_copy_text(edit, sizeof edit, buffer);
    }
    // True on the frame the field loses focus after an edit, so the provider gets one finished
    // value and not one for each key.
    const bool committed = ImGui::IsItemDeactivatedAfterEdit();
    if (committed)
        launcher_copy_text(value, size, buffer);
    // Released after the commit has read the buffer. From the next frame the field shows the
    // stored value again.
    if (ImGui::IsItemDeactivated() && owner == id)
        owner = 0;
    return committed;
}

bool draw_mod_integer_option(const KeelLauncherCModOption& o, char* value, size_t size)
{
    // One entry for each field id seen, kept for the life of the process. Like the text field,
    // this needs a caller that pushes a unique id.
    static std::unordered_map<ImGuiID, IntegerEdit> edits;
    label_then_field(o);
    const ImGuiID id = ImGui::GetID("##integer");
    IntegerEdit& e = edits[id];
    // Reloads only when the stored text differs from the one last loaded or committed. Reloading
    // each frame would overwrite a number while it is being typed.
    if (e.source != value) {
        e.value = mod_integer_clamp(mod_integer_parse(value, o.min), o.min, o.max);
        e.source = value;
    }
    const int64_t step = mod_integer_step(o.step);
    const float button = ImGui::GetFrameHeight();
    const float spacing = ImGui::GetStyle().ItemInnerSpacing.x;
    // Leaves space for both buttons within the common field width: with a button of 20 and a
    // spacing of 4 the field gets 230 - 48 = 182.
    ImGui::SetNextItemWidth(kFieldWidth - 2.0f * (button + spacing));
    ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, nullptr, nullptr, "%lld");
    // The && makes the commit wait for the end of the edit; until then the typed number stays in
    // `e`, outside the range rules.
    bool committed = ImGui::IsItemDeactivatedAfterEdit() && commit_integer(o, &e, value, size);
    ImGui::SameLine(0.0f, spacing);
    if (ImGui::Button("-", ImVec2(button, button))) {
        e.value = saturating_add(e.value, -step);
        committed = commit_integer(o, &e, value, size);
    }
    ImGui::SameLine(0.0f, spacing);
    if (ImGui::Button("+", ImVec2(button, button))) {
        e.value = saturating_add(e.value, step);
        committed = commit_integer(o, &e, value, size);
    }
    return committed;
}

bool draw_mod_option_widget(const KeelLauncherCModOption& o, char* value, size_t size, ModChoiceReader read,
                            const void* ctx)
{
    switch (o.type) {
    case kSwitch: {
        // Only the exact text "true" is on; "1" or an empty value shows as off.
        bool on = std::strcmp(value, "true") == 0;
        const bool changed = ImGui::Checkbox(o.label, &on);
        if (changed)
            launcher_copy_text(value, size, on ? "true" : "false");
        ui_tooltip(o.description);
        return changed;
    }
    case kChoice: {
        const bool changed = draw_choice(o, value, size, read, ctx);
        ui_tooltip(o.description);
        return changed;
    }
    case kText:
        return draw_mod_text_option(o, value, size);
    // Takes integer options and any type number outside the enum.
    default:
        return draw_mod_integer_option(o, value, size);
    }
}

void draw_mod_option_heading(char* last, size_t size, const char* group, const char* unnamed, const LauncherTheme* t)
{
    if (std::strcmp(last, group) == 0)
        return;
    // Recorded before drawing, so further options of the same group return early above.
    launcher_copy_text(last, size, group);
    ImGui::Spacing();
    ui_text(t->accent, group[0] != '\0' ? group : unnamed);
    ImGui::Separator();
}

namespace {

// Carries what read_feature_choice needs through the widget's untyped context. The pointers are
// borrowed and need to last just for the widget call.
struct FeatureChoices {
    const KeelLauncherCModProvider* mods;
    const KeelLauncherCModFeature* feature;
    const KeelLauncherCModOption* option;
};

// `ctx` must point to a FeatureChoices. Without a choice getter each read reports failure, so the
// widget shows the stored value and an empty list.
bool read_feature_choice(const void* ctx, int index, KeelLauncherCModChoice* out)
{
    const auto* c = static_cast<const FeatureChoices*>(ctx);
    return c->mods->feature_choice_get != nullptr &&
           c->mods->feature_choice_get(c->mods->user_data, c->feature->package_id, c->feature->id, c->option->id, index,
                                       out) != 0;
}

}  // namespace

// Draws one option from a private copy and sends a changed value to the provider. The widgets edit
// a local buffer, so the new value shows up again only through the record fetched on a later
// frame.
void draw_mod_feature_option(LauncherModel* m, const KeelLauncherCModFeature& f, const KeelLauncherCModOption& o)
{
    const KeelLauncherCModProvider* mods = m != nullptr ? m->mods : nullptr;
    if (mods == nullptr)
        return;
    // The caller's record is const, so the terminators are written into a copy, and everything
    // below except the feature's own ids reads that copy.
    KeelLauncherCModOption option = o;
    option.id[sizeof option.id - 1] = option.label[sizeof option.label - 1] = '\0';
    option.description[sizeof option.description - 1] = option.value[sizeof option.value - 1] = '\0';
    ImGui::PushID(option.id);
    char value[kValueBytes];
    launcher_copy_text(value, sizeof value, option.value);
    const bool disabled = option.disabled != 0;
    ImGui::BeginDisabled(disabled);
    const FeatureChoices choices{mods, &f, &option};
    const bool changed = draw_mod_option_widget(option, value, sizeof value, read_feature_choice, &choices);
    // Switches and choices have already shown their description inside draw_mod_option_widget; the
    // other two kinds get it here, attached to the last item drawn.
    if (option.type == kInteger || option.type == kText)
        ui_tooltip(option.description);
    ImGui::EndDisabled();
    // The disabled test backs up BeginDisabled, so a disabled option is not sent whatever the
    // widget returned. A provider without the operation counts as a failed change.
    if (changed && !disabled &&
        (mods->feature_set_option == nullptr ||
         mods->feature_set_option(mods->user_data, f.package_id, f.id, option.id, value) == 0))
        mod_note_error(m);
    ImGui::PopID();
}
