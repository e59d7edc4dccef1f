// The launcher's mod pages meet the mod subsystem only through this table of operations and the
// fixed-size records its getters fill (the caller owns every record). Texts are NUL-terminated
// UTF-8, cut to the field size minus one. Operations return 1, 0 or a count.
#pragma once

#include <cstdint>

// Pairs a name with an address. draw_linkified_mod_author searches the author text for each name,
// and an entry whose name or url is empty is skipped there.
struct KeelLauncherCModAuthorLink {
    char name[64];
    char url[256];
};

// Capacity of every author_links array. The drawing loop stops here even when author_link_count
// claims more entries.
inline constexpr int kKeelModAuthorLinks = 8;

struct KeelLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    KeelLauncherCModAuthorLink author_links[kKeelModAuthorLinks];
    int author_link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char note[256];
    int enabled;
    int option_count;
    int removable;
    int has_note;
};

struct KeelLauncherCModVersion {
    char version[32];
    int selected;
    int removable;
};

// One setting of a package or a feature. The value travels as text whatever the kind: a switch is
// "true" or "false", and an integer is written in decimal.
struct KeelLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    unsigned int type;  // 0 boolean, 1 choice, 2 integer, 3 free text
    // Read for integer options. The step goes through mod_integer_step before the + and - buttons
    // use it, so the raw number is not what they add.
    int64_t min, max, step;
    // Bounds the indices passed to the choice getter. In the open list, an index whose getter
    // returns 0 is left out and the rest still show.
    int choice_count;
    // Nonzero greys the widget out, and draw_mod_feature_option then sends no value to the
    // provider.
    int disabled;
};

struct KeelLauncherCModChoice {
    char value[128];
    char label[128];
};

struct KeelLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char author[96];
    KeelLauncherCModAuthorLink author_links[kKeelModAuthorLinks];
    int author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    // Drawn in the warning colour when has_diagnostic is set and as dim text otherwise, so a text
    // without the flag still appears in the details.
    char diagnostic[256];
    unsigned int enabled;
    unsigned int option_count;
    unsigned int has_diagnostic;
    unsigned int camera;  // the feature adds live camera input
    unsigned int hidden;  // listed only while enabled
};

struct KeelLauncherCModDiagnostic {
    int severity;  // 2: drawn in the error colour
    char resource[192];
    char message[512];
    char other_package[96];
    char other_feature[96];
};

// A file or folder that the player must supply for a feature. The status text is shown as it
// comes, and path_valid decides whether it has the link colour or the warning colour.
struct KeelLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    // Comma-separated and split without trimming, so "*.bin,*.cue" gives two patterns and a space
    // after the comma would become part of the second.
    char file_patterns[128];
    char file_description[128];
    int required;
    int path_valid;
    // "directory" or "folder", compared exactly, asks for a folder. Any other text, including an
    // empty one, asks for a file.
    char format[64];
};

// Every operation takes user_data as its first argument. The features screen tests the resource,
// diagnostic, feature choice and feature option-setting entries for null before using them, so a
// provider may leave those out.
struct KeelLauncherCModProvider {
    void* user_data;
    int (*package_count)(void* user_data);
    int (*package_get)(void* user_data, int index, KeelLauncherCModPackage* out);
    int (*option_get)(void* user_data, const char* package, int index, KeelLauncherCModOption* out);
    int (*choice_get)(void* user_data, const char* package, const char* option, int index, KeelLauncherCModChoice* out);
    int (*version_count)(void* user_data, const char* package);
    int (*version_get)(void* user_data, const char* package, int index, KeelLauncherCModVersion* out);
    int (*install)(void* user_data, const char* archive_path);
    int (*remove)(void* user_data, const char* package, const char* version);
    int (*enable)(void* user_data, const char* package, int enabled);
    int (*select)(void* user_data, const char* package, const char* version);
    int (*set_option)(void* user_data, const char* package, const char* option, const char* value);
    int (*commit)(void* user_data, const char* disc_path);
    const char* (*error)(void* user_data);
    int (*feature_count)(void* user_data);
    int (*feature_get)(void* user_data, int index, KeelLauncherCModFeature* out);
    int (*feature_option_get)(void* user_data, const char* package, const char* feature, int index,
                              KeelLauncherCModOption* out);
    int (*feature_choice_get)(void* user_data, const char* package, const char* feature, const char* option,
                              int index, KeelLauncherCModChoice* out);
    int (*feature_enable)(void* user_data, const char* package, const char* feature, int enabled);
    int (*feature_set_option)(void* user_data, const char* package, const char* feature, const char* option,
                              const char* value);
    // Used as a pair with diagnostic_get: if either is null, the validation section is not drawn.
    int (*diagnostic_count)(void* user_data, const char* package, const char* feature);
    int (*diagnostic_get)(void* user_data, const char* package, const char* feature, int index,
                          KeelLauncherCModDiagnostic* out);
    // Carries its own leading dot, because the picker pattern is "*" followed by this text. An
    // empty text falls back as null does.
    const char* package_extension;     // null: the launcher's own ".psxmod"
    const char* package_file_label;  // null: the launcher's own picker label
    int (*commit_netplay)(void* user_data, const char* disc_path);
    // The three resource operations count as one feature: if any is null, the owner-files section
    // is not drawn.
    int (*feature_resource_count)(void* user_data, const char* package, const char* feature);
    int (*feature_resource_get)(void* user_data, const char* package, const char* feature, int index,
                                KeelLauncherCModResource* out);
    int (*feature_resource_set_path)(void* user_data, const char* package, const char* feature, const char* resource,
                                     const char* path);
};
