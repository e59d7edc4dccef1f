// The plain records through which a host port and the launcher meet: the game description the host
// fills (read-only to the launcher), the settings that travel in and out of a run, the results of the
// host's disc, BIOS and memory-card checks, and the host's netplay and mod service tables. Every
// record is a C layout of fixed-width fields at their natural alignment; the layouts are pinned below
// so that a host built apart from the launcher meets the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/mods/keel_launcher_mods.h"

// Defines the binary contract between a host and the launcher: array sizes first, then the
// records, then compile-time checks of their layout. The host describes the game in one record,
// which points to its check functions, its netplay and mod tables and a record of default
// settings. The player's choices travel separately in a flat settings record without pointers, so
// a plain copy of it is complete. The smaller records mostly carry answers that host functions
// write through an out pointer. Sizes, field order and checks depend on one another, so they have
// to change together.
inline constexpr int kLauncherMaxPlayers = 8;
// Together with kLauncherMaxPlayers this sizes both bind tables: 8 players times 24 inputs times 4
// bytes makes 768 bytes each. Raising it moves every settings field after key_binds, and the check
// on rewind_depth then stops the build.
inline constexpr int kLauncherButtons = 24;
inline constexpr int kLauncherShortcuts = 8;
inline constexpr int kLauncherCards = 2;
inline constexpr int kLauncherExtraSlots = 4;
// Includes the terminating zero, so a path can have at most 511 characters. The buffer for the
// rebuilt program's path uses the same size.
inline constexpr int kLauncherPathBytes = 512;
// Block 0 is left out, so block n is at index n - 1: block 1 at 0, block 15 at 14.
inline constexpr int kLauncherCardBlocks = 15;

// Filled by the host's disc_verify. The 65 bytes of fingerprint hold 64 characters and a zero,
// which puts detail at the odd offset 105; it ends at 265, and three bytes of padding bring the
// record to 268.
struct KeelLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t identified;
    int32_t verdict;  // 0 unknown, 1 ok, 2 usable with a warning, 3 not usable
    int32_t track_count;
    int32_t fingerprint_ok;
    char fingerprint[65];
    char detail[160];
};

struct KeelLauncherCBiosVerify {
    int32_t ok;
    int32_t crc_warning;
    char message[160];
    int32_t not_built_in;
};

// Filled by the host's memcard_inspect. The fields take 4 + 4 + 15 = 23 bytes, and one byte of
// padding rounds the record to 24.
struct KeelLauncherCMemcard {
    int32_t formatted;
    int32_t used_count;
    uint8_t block_used[kLauncherCardBlocks];  // blocks 1..15, not 0 when in use
};

// Used in two places: fill_launch writes one, and the settings carry one by value. Any growth
// beyond 180 bytes therefore also moves every settings field from pad_device on.
struct KeelLauncherCNetplayLaunch {
    int32_t valid;
    int32_t local_slot;
    int32_t input_player;
    char bind_endpoint[64];
    char peer_endpoint[64];
    uint32_t session_id;
    int32_t input_delay;
    int32_t prediction;
    int32_t supported_players;
    int32_t slot_count;
    uint32_t seat_mask;
    int32_t force_input_relay;
    int32_t force_turn;
    int32_t rollback;
    int32_t reserved;
};

// One row of the lobby list, fetched by index through list_get. Four texts take 200 bytes and five
// numbers 20, which gives 220 with no padding.
struct KeelLauncherCNetplayLobby {
    char id[40];
    char name[64];
    char game[64];
    char extra[32];
    int32_t players;
    int32_t max_players;
    int32_t locked;
    int32_t latency_ms;
    int32_t kind;
};

// Fetched by index through member_get. The seat is a field of its own, so a member's index in the
// list need not be its seat; kick_member and swap_request take a seat.
struct KeelLauncherCNetplayMember {
    int32_t seat;
    char name[64];
    int32_t ready;
    int32_t is_host;
    int32_t latency_ms;
    int32_t is_self;
    int32_t bios_known;
    int32_t has_scph;
    int32_t prefers_openbios;
};

// Matches the 96 characters that create expects for bind, which it may also write to. The
// guest_bind of join and the endpoints in the launch record have 64.
inline constexpr int kLauncherEndpointBytes = 96;

struct KeelLauncherCNetplayLocalAddress {
    char address[64];
    char label[64];
};

struct KeelLauncherCSettings;

// One entry of a lobby's mod plan (the host side that fills it is not part of this program).
struct KeelLauncherCLobbyModPlanEntry {
    // Keeps id at offset 96. The parts add up to 96 + 32 + 64 + 4 + 96 + 4 + 4 = 300, so
    // reserved_b accounts for the last four bytes.
    uint8_t reserved_a[96];
    char id[32];
    char name[64];
    int32_t available;
    char status[96];
    int32_t builtin;
    uint8_t reserved_b[4];
};

// The host's netplay services: a user-data pointer and 66 operation slots, each optional. Every
// operation takes the user data first; questions answer 1 or 0, actions 0 or a negative code, and
// texts are cut to the caller's buffer. No launcher code calls slots 46 to 49; slots 50 to 66
// (linked consoles, the lobby's mod download, seat moves and swaps by guests) are null in this
// program, and what needs them does not show.
struct KeelLauncherCNetplayCallbacks {
    // Sits at pointer position 0, so operation n is n pointers from the start and the numbers
    // beside the slots double as offsets. Inserting or removing a slot shifts all later ones and
    // makes a host's functions answer the wrong calls.
    void* user;
    const char* (*default_url)(void* user);                                              // 1
    void (*set_lobby_url)(void* user, const char* url);                                   // 2
    int32_t (*connect)(void* user);                                                       // 3
    int32_t (*connected)(void* user);                                                     // 4
    void (*pump)(void* user);                                                             // 5
    void (*set_player_name)(void* user, const char* name);                                // 6
    const char* (*player_name)(void* user);                                               // 7
    int32_t (*request_list)(void* user);                                                  // 8
    int32_t (*list_count)(void* user);                                                    // 9
    int32_t (*list_get)(void* user, int32_t index, KeelLauncherCNetplayLobby* out);       // 10
    int32_t (*local_ip)(void* user, char* buf, int32_t size);                             // 11
    int32_t (*external_ip)(void* user, char* buf, int32_t size);                          // 12
    // bind: 96 chars, in/out.
    int32_t (*create)(void* user, const char* name, char* bind, const char* password,
                      const KeelLauncherCSettings* settings, int32_t lan, int32_t seats);  // 13
    // guest_bind: 64 chars, in/out.
    int32_t (*join)(void* user, const char* lobby_id, const char* password, char* guest_bind);  // 14
    int32_t (*leave)(void* user);                                                         // 15
    int32_t (*in_lobby)(void* user);                                                      // 16
    int32_t (*is_host)(void* user);                                                       // 17
    int32_t (*member_count)(void* user);                                                  // 18
    int32_t (*member_get)(void* user, int32_t index, KeelLauncherCNetplayMember* out);    // 19
    int32_t (*move_member)(void* user, int32_t from, int32_t to);                         // 20
    int32_t (*local_ready)(void* user);                                                   // 21
    int32_t (*all_ready)(void* user);                                                     // 22
    int32_t (*set_ready)(void* user, int32_t ready);                                      // 23
    int32_t (*request_start)(void* user, const KeelLauncherCSettings* settings);          // 24
    int32_t (*launch_pending)(void* user);                                                // 25
    void (*clear_launch_pending)(void* user);                                             // 26
    int32_t (*fill_launch)(void* user, KeelLauncherCNetplayLaunch* out);                  // 27
    int32_t (*local_address_get)(void* user, int32_t index, KeelLauncherCNetplayLocalAddress* out);  // 28
    int32_t (*kick_member)(void* user, int32_t seat);                                     // 29
    const char* (*last_error)(void* user);                                                // 30
    void (*clear_last_error)(void* user);                                                 // 31
    // From here to slot 44 each option has a getter and a setter side by side, except
    // lobby_max_slots, which can only be read.
    int32_t (*input_delay_get)(void* user);                                               // 32
    int32_t (*input_delay_set)(void* user, int32_t value);                                // 33
    int32_t (*force_input_relay_get)(void* user);                                         // 34
    int32_t (*force_input_relay_set)(void* user, int32_t value);                          // 35
    int32_t (*lobby_max_slots)(void* user);                                               // 36
    int32_t (*force_turn_get)(void* user);                                                // 37
    int32_t (*force_turn_set)(void* user, int32_t value);                                 // 38
    int32_t (*rollback_get)(void* user);                                                  // 39
    int32_t (*rollback_set)(void* user, int32_t value);                                   // 40
    int32_t (*input_prediction_get)(void* user);                                          // 41
    int32_t (*input_prediction_set)(void* user, int32_t value);                           // 42
    int32_t (*multitap_analog_get)(void* user);                                           // 43
    int32_t (*multitap_analog_set)(void* user, int32_t value);                            // 44
    int32_t (*connecting)(void* user);                                                    // 45
    // Four pointer-sized places hold the numbering, so that slot 50 stays 50 pointers from the
    // start.
    void* slots_46_49[4];                                                                       // 46..49
    // Null here like the slots after it, so a caller has to test the pointer before using it.
    void (*lobby_mods_download_cancel)(void* user);                                             // 50
    int32_t (*lobby_mods_download_progress)(void* user);                                        // 51
    int32_t (*lobby_mods_transfer_error)(void* user, char* buffer, int32_t size);               // 52
    int32_t (*psx_link_available)(void* user);                                                  // 53
    int32_t (*lobby_kind_get)(void* user);                                                      // 54
    void (*lobby_kind_set)(void* user, int32_t kind);                                           // 55
    void (*lobby_mods_changed)(void* user);                                                     // 56
    int32_t (*lobby_mod_plan_count)(void* user);                                                // 57
    int32_t (*lobby_mod_plan_get)(void* user, int32_t index, KeelLauncherCLobbyModPlanEntry* out);  // 58
    int32_t (*lobby_mods_missing)(void* user);                                                  // 59
    int32_t (*lobby_mods_download_start)(void* user);                                           // 60
    int32_t (*move_self)(void* user, int32_t seat);                                             // 61
    int32_t (*swap_request)(void* user, int32_t seat);                                          // 62
    int32_t (*swap_incoming)(void* user, char* name, int32_t size, int32_t* seat);              // 63
    void (*swap_answer)(void* user, int32_t accept);                                            // 64
    int32_t (*swap_status)(void* user);                                                         // 65
    void (*swap_status_clear)(void* user);                                                      // 66
};

// The cartridge facts of one Transfer Pak port, filled by the host's inspector.
struct KeelLauncherCTpakInfo {
    uint32_t reserved;
    char title[96];       // empty: the screens show the ROM's file name
    char trainer[32];     // empty: no save data
    char trainer_id[16];
    int32_t colour;       // 1..4; other values show the empty cartridge
};

using KeelLauncherProgressFn = void (*)(void* user, float fraction, const char* text);
using KeelLauncherPrepareFn = int32_t (*)(const char* in, char* out, char* message);
using KeelLauncherJobFn = int32_t (*)(const char* in, char* out, char* message, KeelLauncherProgressFn progress,
                                      void* progress_user);

// No field needs more than 4-byte alignment and the only odd-length texts are at the end, so there
// is no padding inside: the data ends at 10958 and is rounded up to 10960. A field put in the
// middle shifts what follows and fails the offset checks after it.
struct KeelLauncherCSettings {
    int32_t display_mode;
    int32_t window_scale;
    int32_t fullscreen;
    // This field and reserved1 hold offsets 12 and 28. Without them the ten leading numbers would
    // shrink to eight and player_source would move from 40 to 32.
    int32_t reserved0;
    int32_t linear_filter;
    int32_t widescreen;
    int32_t widescreen_shell;
    int32_t reserved1;
    int32_t audio_rate;
    int32_t volume;
    // The arrays sized by kLauncherMaxPlayers share one player index, so entry 2 here belongs with
    // entry 2 of deadzone_pct, pad_mode, pad_device and both bind tables.
    int32_t player_source[kLauncherMaxPlayers];
    int32_t deadzone_pct[kLauncherMaxPlayers];
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_dir[kLauncherPathBytes];
    int32_t pad_mode[kLauncherMaxPlayers];
    int32_t view_mode;
    int32_t window_width;
    int32_t renderer;
    int32_t supersampling;
    int32_t antialiasing;
    int32_t texture_filter;
    int32_t screen_kind;
    int32_t frame_interp;
    int32_t frame_interp_fps;
    int32_t spu_hq;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language;
    char bios_path[kLauncherPathBytes];
    char memcard_path[kLauncherCards][kLauncherPathBytes];
    // Kept apart from the path, so a card can be switched off without losing its file.
    int32_t memcard_enabled[kLauncherCards];
    char audio_device[128];
    char tpak_rom[kLauncherExtraSlots][kLauncherPathBytes];
    char tpak_save[kLauncherExtraSlots][kLauncherPathBytes];
    int32_t tpak_enabled[kLauncherExtraSlots];
    int32_t mouse_enabled;
    float mouse_sensitivity;
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_buttons[3];
    int32_t integer_scale;
    int32_t hd_pack_enabled;
    char hd_pack_dir[kLauncherPathBytes];
    int32_t widescreen_cells;
    int32_t adaptive_view;
    char netplay_name[64];
    KeelLauncherCNetplayLaunch netplay_launch;
    char pad_device[kLauncherMaxPlayers][40];
    float gyro_sensitivity;
    int32_t sharp_fractional;
    int32_t affine_filter;
    char solar_zip[16];
    char solar_country[8];
    int32_t solar_source;
    int32_t solar_level;
    int32_t solar_full_sun;
    int32_t display_layout;
    int32_t geometry_correction;
    int32_t perspective_texturing;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t assist_enabled;
    // One row per player, one column per input. Input 3 of player index 1 is number 1 * 24 + 3 =
    // 27, so it lies 108 bytes into the table, at offset 7792. pad_binds starts 768 bytes after
    // the start of this table, at 8452.
    int32_t key_binds[kLauncherMaxPlayers][kLauncherButtons];
    int32_t pad_binds[kLauncherMaxPlayers][kLauncherButtons];
    int32_t fast_forward_speed;
    int32_t shortcut_keys[kLauncherShortcuts];
    int32_t shortcut_pads[kLauncherShortcuts];
    int32_t rewind_depth;
    int32_t rewind_interval;
    char identity_name[64];
    char shader_preset[kLauncherPathBytes];
    int32_t fmv_filter;
    int32_t vsync;
    int32_t rom_patch_enabled;
    char rom_patch_path[kLauncherPathBytes];
    char rom_patch_cache[kLauncherPathBytes];
    // Room for 40 characters and a zero. Since 41 is odd, rom_patch_crc starts at 10949, which
    // suits bytes but would need padding before a number.
    char rom_patch_cache_key[41];
    char rom_patch_crc[9];
};

// Mostly addresses: a copy of this record still points to the host's texts, lists and functions,
// which must stay valid as long as they are used through it. The pointers give it 8-byte
// alignment, so an int32_t left alone before a pointer is followed by four bytes of padding.
struct KeelLauncherCGameInfo {
    const char* title;
    const char* subtitle;
    uint32_t rom_crc32;
    int32_t rom_crc32_check;
    // Points to arrays of 32 raw bytes, so entry 2 starts 64 bytes in and rom_sha256_count counts
    // hashes, not bytes. rom_sha1 differs: it is a list of pointers to text.
    const uint8_t (*rom_sha256)[32];
    uint64_t rom_sha256_count;
    const char* const* rom_sha1;
    uint64_t rom_sha1_count;
    int32_t offers_widescreen;
    int32_t max_players;
    int32_t offers_msu1_patch;
    const char* msu1_info;
    const char* msu1_patch_path;
    const char* save_file_path;
    const char* console_name;
    const char* system_id;
    const char* config_ini_path;
    const char* keybinds_ini_path;

    // Eighteen numbers run from here to offers_deadzone, 72 bytes in all, which takes the next
    // pointer, media_noun, to 128 + 72 = 200. The two reserved flags among them are part of that
    // count.
    int32_t offers_pad_modes;
    int32_t offers_analog;
    int32_t fixed_pad_mode;
    int32_t hide_controller_panel;
    int32_t aspect_modes;
    int32_t offers_window_size;
    int32_t offers_renderer;
    int32_t offers_supersampling;
    int32_t offers_antialiasing;
    int32_t offers_texture_filter;
    int32_t offers_screen_kind;
    int32_t offers_frame_interp;
    int32_t offers_spu_hq;
    int32_t offers_skip_fmv;
    int32_t reserved_flag_a;
    int32_t reserved_flag_b;
    int32_t offers_bios;
    int32_t offers_deadzone;
    const char* media_noun;
    const char* const* languages;
    int32_t language_count;
    // Like memcard_inspect, extra_slot_inspect and bios_verify it gets no user pointer, so a host
    // that needs state has to keep it where the function can reach it.
    int32_t (*disc_verify)(const char* path, KeelLauncherCDiscVerify* out);
    int32_t (*memcard_inspect)(const char* path, KeelLauncherCMemcard* out);
    const char* boxart_path;
    const char* const* view_mode_labels;
    int32_t view_mode_count;
    // Fills offsets 260 to 263, which would otherwise be padding before the 8-byte pointer that
    // follows.
    int32_t reserved_flag_c;
    const char* const* audio_devices;
    int32_t audio_device_count;
    const char* const* renderer_labels;
    int32_t renderer_label_count;
    int32_t extra_slot_count;
    int32_t (*extra_slot_inspect)(const char* rom_path, const char* save_path, KeelLauncherCTpakInfo* out);
    int32_t hide_bind_tables;
    int32_t offers_mouse;
    int32_t offers_integer_scale;
    int32_t offers_hd_pack;
    const void* password_a;
    const void* password_b;
    const char* password_file;
    int32_t password_offset;
    int32_t password_e;
    int32_t offers_zapper;
    int32_t offers_solar;
    int32_t offers_adaptive_view;
    int32_t netplay_enabled;
    const KeelLauncherCNetplayCallbacks* netplay;
    int32_t open_lobby_room;
    const char* lobby_endpoint;
    int32_t force_setup;
    int32_t (*bios_verify)(const char* path, KeelLauncherCBiosVerify* out);

    KeelLauncherPrepareFn cg_prepare_disc;
    const char* cg_generate_label;
    const char* cg_step_description;
    const void* cg_reserved;
    void (*sidecars_changed)(void* user, const char* disc_path, const char* bios_path);
    void* sidecars_user;
    const KeelLauncherCModProvider* mods;
    int32_t offers_gyro;
    int32_t offers_sharp_fractional;
    int32_t offers_affine_filter;
    const char* const* display_layouts;
    int32_t display_layout_count;
    int32_t cg_needs_convert;
    const char* cg_step_title;
    const char* cg_prepare_text;
    const char* cg_ready_text;
    // Differs from cg_prepare_disc in its type: it also takes a progress function and the pointer
    // to hand back to it, so a long step can report a fraction and a text while running.
    KeelLauncherJobFn cg_prepare_disc_progress;
    KeelLauncherJobFn cg_rebuild;
    int32_t cg_build_after_prepare;
    int32_t cg_restart_after_build;
    const char* cg_build_text;
    const char* cg_build_done_text;
    KeelLauncherJobFn cg_optimize;
    const char* cg_optimize_texts[2];
    KeelLauncherJobFn cg_fmv_timing;
    const char* cg_fmv_timing_texts[2];
    int32_t cg_requires_build;
    int32_t cg_requires_toolchain;
    int32_t (*cg_toolchain_present)();
    int32_t (*cg_toolchain_install)(int32_t mode, const char* archive, char* message, KeelLauncherProgressFn progress,
                                    void* progress_user);

    int32_t offers_perspective;
    int32_t offers_rewind;
    int32_t offers_vsync;
    int32_t codegen_available;
    int32_t (*cg_toolchain_version)(char* version, char* detail);
    const char* (*cg_setup_note)();
    // Sixteen reserved bytes from 664 to 679, which keep defaults at 680.
    uint8_t cg_reserved_b[16];
    const KeelLauncherCSettings* defaults;
    int32_t offers_assist_tools;
    const char* assist_description;
    const char* credits_text;
    int32_t offers_host_shortcuts;
    const char* const* host_shortcut_labels;
    int32_t host_shortcut_count;
    int32_t offers_identity;
    const char* identity_text;
    int32_t offers_shader_presets;
    int32_t offers_fmv_filter;
    const int32_t* shortcut_key_defaults;
    const int32_t* shortcut_pad_defaults;
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    int32_t offers_rom_patches;
    const char* patch_note;
    const char* patch_cache_dir;
    const char* patch_expected_sha1;
};

// The layouts a separately built host relies on.
static_assert(sizeof(KeelLauncherCDiscVerify) == 268);
static_assert(offsetof(KeelLauncherCDiscVerify, fingerprint) == 40);
static_assert(offsetof(KeelLauncherCDiscVerify, detail) == 105);
static_assert(sizeof(KeelLauncherCBiosVerify) == 172);
static_assert(offsetof(KeelLauncherCBiosVerify, not_built_in) == 168);
static_assert(sizeof(KeelLauncherCMemcard) == 24);
static_assert(offsetof(KeelLauncherCMemcard, block_used) == 8);
static_assert(sizeof(KeelLauncherCNetplayLaunch) == 180);
static_assert(offsetof(KeelLauncherCNetplayLaunch, session_id) == 140);
// Counted in pointers, not bytes, so it does not depend on the pointer size: one user pointer and
// 66 slots. The single offsets below catch slots that change places while the total still fits.
static_assert(sizeof(KeelLauncherCNetplayCallbacks) == 67 * sizeof(void*));
static_assert(offsetof(KeelLauncherCNetplayCallbacks, player_name) == 7 * sizeof(void*));
static_assert(offsetof(KeelLauncherCNetplayCallbacks, in_lobby) == 16 * sizeof(void*));
static_assert(offsetof(KeelLauncherCNetplayCallbacks, input_delay_get) == 32 * sizeof(void*));
static_assert(offsetof(KeelLauncherCNetplayCallbacks, rollback_get) == 39 * sizeof(void*));
static_assert(offsetof(KeelLauncherCNetplayCallbacks, connecting) == 45 * sizeof(void*));
static_assert(offsetof(KeelLauncherCNetplayCallbacks, swap_status_clear) == 66 * sizeof(void*));
static_assert(sizeof(KeelLauncherCNetplayLobby) == 220);
static_assert(sizeof(KeelLauncherCLobbyModPlanEntry) == 300);
static_assert(sizeof(KeelLauncherCModProvider) == 28 * sizeof(void*));
static_assert(sizeof(KeelLauncherCSettings) == 10960);
static_assert(offsetof(KeelLauncherCSettings, msu1_dir) == 112);
static_assert(offsetof(KeelLauncherCSettings, bios_path) == 708);
static_assert(offsetof(KeelLauncherCSettings, memcard_path) == 1220);
static_assert(offsetof(KeelLauncherCSettings, netplay_launch) == 7112);
static_assert(offsetof(KeelLauncherCSettings, key_binds) == 7684);
// Covers the tables between: 7684 + 2 * 768 + 4 + 2 * 32 = 9288.
static_assert(offsetof(KeelLauncherCSettings, rewind_depth) == 9288);
static_assert(offsetof(KeelLauncherCSettings, rom_patch_crc) == 10949);
// These offsets are in plain bytes and count 8 for a pointer, so they hold only in 64-bit builds.
static_assert(offsetof(KeelLauncherCGameInfo, offers_pad_modes) == 128);
static_assert(offsetof(KeelLauncherCGameInfo, media_noun) == 200);
static_assert(offsetof(KeelLauncherCGameInfo, netplay) == 368);
static_assert(offsetof(KeelLauncherCGameInfo, bios_verify) == 400);
static_assert(offsetof(KeelLauncherCGameInfo, sidecars_changed) == 440);
static_assert(offsetof(KeelLauncherCGameInfo, mods) == 456);
static_assert(offsetof(KeelLauncherCGameInfo, cg_toolchain_install) == 624);
static_assert(offsetof(KeelLauncherCGameInfo, defaults) == 680);
static_assert(offsetof(KeelLauncherCGameInfo, patch_expected_sha1) == 800);
// The last field starts at 800 and is one pointer of 8 bytes, so a field added at the end shows up
// here and in none of the offsets above.
static_assert(sizeof(KeelLauncherCGameInfo) == 808);
