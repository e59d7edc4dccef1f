/*
 * Works on copies of the provider's records, never on its own storage. The feature list is built
 * by reading each index, terminating the fields the sort compares, filtering and then sorting,
 * with the provider's index kept beside each copy. Switching everything reads all features before
 * it changes the first, so a refusal can be undone from that snapshot. Outcomes are written to the
 * fixed buffer `mod_status`. The integer helpers are pure functions that build on one another up
 * to `mod_integer_commit`.
 */
#include "launcher/mods/launcher_mods_rules.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model_record.h"

namespace {

constexpr const char* kFailed = "The mod operation failed.";

std::string lowered(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The fields are fixed arrays that a provider may leave unterminated: each is read up to its size.
template <size_t N>
void add_field(std::string* joined, const char (&field)[N])
{
    // The space keeps a search from matching across two fields by accident: "ab" and "cd" become
    // "ab cd", which does not contain "bc".
    if (!joined->empty())
        joined->push_back(' ');
    joined->append(field, strnlen(field, N));
}

bool search_in(const char* search, const std::string& joined)
{
    if (search == nullptr || search[0] == '\0')
        return true;
    return lowered(joined).find(lowered(search)) != std::string::npos;
}

void set_status(LauncherModel* m, const char* text) { launcher_copy_text(m->mod_status, sizeof m->mod_status, text); }

}  // namespace

bool mod_provider_has_features(const KeelLauncherCModProvider* p)
{
    return p != nullptr && p->feature_count != nullptr && p->feature_get != nullptr &&
           p->feature_option_get != nullptr && p->feature_enable != nullptr && p->feature_set_option != nullptr;
}

bool mod_camera_feature_enabled(const KeelLauncherCModProvider* p)
{
    // Only the two reading callbacks are needed here, so this also answers for a provider that
    // fails `mod_provider_has_features`.
    if (p == nullptr || p->feature_count == nullptr || p->feature_get == nullptr)
        return false;
    const int count = p->feature_count(p->user_data);
    for (int i = 0; i < count; ++i) {
        KeelLauncherCModFeature f{};
        if (p->feature_get(p->user_data, i, &f) != 0 && f.enabled != 0 && f.camera != 0)
            return true;
    }
    return false;
}

void mod_note_error(LauncherModel* m)
{
    if (m == nullptr)
        return;
    const KeelLauncherCModProvider* p = m->mods;
    // The text belongs to the provider; `set_status` copies it into the model at once.
    const char* text = p != nullptr && p->error != nullptr ? p->error(p->user_data) : nullptr;
    set_status(m, text != nullptr && text[0] != '\0' ? text : kFailed);
}

bool mod_text_matches(const char* search, const KeelLauncherCModPackage& p)
{
    if (search == nullptr || search[0] == '\0')
        return true;
    std::string joined;
    add_field(&joined, p.name);
    add_field(&joined, p.id);
    add_field(&joined, p.author);
    add_field(&joined, p.description);
    return search_in(search, joined);
}

bool mod_feature_matches(const char* search, const KeelLauncherCModFeature& f)
{
    if (search == nullptr || search[0] == '\0')
        return true;
    std::string joined;
    add_field(&joined, f.name);
    add_field(&joined, f.id);
    add_field(&joined, f.group);
    add_field(&joined, f.author);
    add_field(&joined, f.description);
    add_field(&joined, f.package_name);
    add_field(&joined, f.package_id);
    add_field(&joined, f.diagnostic);
    return search_in(search, joined);
}

// strcmp needs terminated text. `mod_collect_features` terminates exactly these four fields before
// sorting; a new sort key must be added there too.
bool mod_feature_less(const ModFeatureItem& a, const ModFeatureItem& b)
{
    const KeelLauncherCModFeature& x = a.feature;
    const KeelLauncherCModFeature& y = b.feature;
    if (int c = std::strcmp(x.group, y.group); c != 0)
        return c < 0;
    if (int c = std::strcmp(x.name, y.name); c != 0)
        return c < 0;
    if (int c = std::strcmp(x.package_id, y.package_id); c != 0)
        return c < 0;
    return std::strcmp(x.id, y.id) < 0;
}

void mod_collect_features(const LauncherModel* m, std::vector<ModFeatureItem>* items)
{
    items->clear();
    const KeelLauncherCModProvider* p = m != nullptr ? m->mods : nullptr;
    if (!mod_provider_has_features(p))
        return;
    const int count = p->feature_count(p->user_data);
    for (int i = 0; i < count; ++i) {
        ModFeatureItem item{i, {}};
        if (p->feature_get(p->user_data, i, &item.feature) == 0)
            continue;
        KeelLauncherCModFeature& f = item.feature;
        f.group[sizeof f.group - 1] = f.name[sizeof f.name - 1] = f.id[sizeof f.id - 1] = '\0';
        f.package_id[sizeof f.package_id - 1] = '\0';
        // A hidden feature that is enabled stays in the list, so something active is not kept out
        // of sight.
        if ((f.hidden != 0 && f.enabled == 0) || !mod_feature_matches(m->mod_search, f))
            continue;
        items->push_back(item);
    }
    std::stable_sort(items->begin(), items->end(), mod_feature_less);
}

void set_all_mod_features(LauncherModel* m, bool enable)
{
    const KeelLauncherCModProvider* p = m != nullptr ? m->mods : nullptr;
    if (p == nullptr || p->feature_count == nullptr || p->feature_get == nullptr || p->feature_enable == nullptr)
        return;
    const char* done = enable ? "All mod features enabled. Changes apply on PLAY."
                              : "All mod features disabled. Changes apply on PLAY.";
    const int count = p->feature_count(p->user_data);
    // Nothing to switch counts as success. The test also keeps a negative count from turning into
    // a huge vector size below.
    if (count <= 0) {
        set_status(m, done);
        return;
    }
    std::vector<KeelLauncherCModFeature> snapshot(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        KeelLauncherCModFeature& f = snapshot[size_t(i)];
        // One unreadable feature stops the whole operation here, while nothing has been changed
        // yet.
        if (p->feature_get(p->user_data, i, &f) == 0) {
            mod_note_error(m);
            return;
        }
        f.package_id[sizeof f.package_id - 1] = f.id[sizeof f.id - 1] = '\0';
    }
    // Points into `snapshot`, which must not be resized from here on. The records still hold the
    // old `enabled` state that the roll-back needs.
    std::vector<const KeelLauncherCModFeature*> switched;
    for (const KeelLauncherCModFeature& f : snapshot) {
        // Features already in the wanted state are skipped and so are not touched by a roll-back
        // either.
        if ((f.enabled != 0) == enable)
            continue;
        if (p->feature_enable(p->user_data, f.package_id, f.id, enable ? 1 : 0) == 0) {
            const char* why = p->error != nullptr ? p->error(p->user_data) : nullptr;
            // The reason is copied before the roll-back, because those calls can change the
            // provider's error. The runtime's provider, for one, clears it on every successful
            // change.
            char kept[sizeof m->mod_status] = {};
            launcher_copy_text(kept, sizeof kept, why);
            // If A and B were switched and C refused, B is put back first and then A.
            for (auto it = switched.rbegin(); it != switched.rend(); ++it)
                p->feature_enable(p->user_data, (*it)->package_id, (*it)->id, (*it)->enabled != 0 ? 1 : 0);
            if (kept[0] != '\0')
                set_status(m, kept);
            else
                mod_note_error(m);
            return;
        }
        switched.push_back(&f);
    }
    set_status(m, done);
}

int64_t mod_integer_parse(const char* text, int64_t min)
{
    if (text == nullptr || text[0] == '\0')
        return min;
    // strtoll sets errno on overflow but never clears it, so an older error would make a good
    // number look bad.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // "12" gives 12, while "12a" and a number too large for the type give `min`.
    if (errno != 0 || end == text || *end != '\0')
        return min;
    return value;
}

int64_t mod_integer_clamp(int64_t value, int64_t min, int64_t max) { return std::max(std::min(value, max), min); }

int64_t mod_integer_step(int64_t step) { return step > 0 ? step : 1; }

int64_t mod_integer_commit(int64_t value, int64_t min, int64_t max, int64_t step)
{
    const int64_t clamped = mod_integer_clamp(value, min, max);
    // Counted in unsigned arithmetic: the distance from min may not fit a signed value.
    const uint64_t offset = (uint64_t(clamped) - uint64_t(min)) % uint64_t(mod_integer_step(step));
    return int64_t(uint64_t(clamped) - offset);
}
