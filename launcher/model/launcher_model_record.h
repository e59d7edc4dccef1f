// The one state record of a launcher run: what the host declared, the console row, the settings
// being edited, the chosen disc and its verdict, the BIOS status, the memory cards, the page shown,
// the netplay page and the capture state of the controller screens. Screens read it and change it
// only through the model operations. It owns no heap memory: texts it points to belong to the host's
// game-info record or to static tables. Beside it stand the small helpers every model file uses: the
// bounded text copy and the value sets of the rewind settings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/keel_launcher_records.h"
#include "launcher/launcher_system_profile.h"

inline constexpr int kLauncherBindTextBytes = 32;
inline constexpr int kLauncherNetAddresses = 8;

enum LauncherView : int32_t {
    kViewDashboard = 0,
    kViewSettings = 1,
    kViewController = 2,
    kViewNetplay = 3,
    kViewMods = 4,
    kViewAssist = 5,
    kViewCredits = 6,
};

enum LauncherExitCode : int32_t { kExitRunning = 0, kExitPlay = 1, kExitQuit = 2, kExitPlayAfterRebuild = 3 };

enum LauncherSource : int32_t { kSourceNone = 0, kSourceKeyboard = 1, kSourceGamepad = 2 };
inline constexpr int32_t kPadModeAnalogValue = 1;
inline constexpr int32_t kPadModeDigitalValue = 2;

enum DiscVerdict : int32_t { kDiscUnknown = 0, kDiscOk = 1, kDiscWarning = 2, kDiscUnusable = 3 };

struct LauncherModel {
    // 1. What the host declared.
    const char* title;
    const char* subtitle;
    const char* console_name;
    const char* media_noun;
    const char* boxart_path;
    const char* assist_description;
    const char* credits_text;
    const char* identity_text;
    const char* patch_note;
    const char* patch_cache_dir;
    const char* patch_expected_sha1;
    const char* config_ini_path;
    const char* keybinds_ini_path;
    const char* save_file_path;
    bool offers_widescreen, offers_msu1_patch, offers_pad_modes, offers_analog, hide_controller_panel;
    bool offers_window_size, offers_renderer, offers_supersampling, offers_antialiasing, offers_texture_filter;
    bool offers_screen_kind, offers_frame_interp, offers_spu_hq, offers_skip_fmv, offers_bios, offers_deadzone;
    bool hide_bind_tables, offers_mouse, offers_integer_scale, offers_hd_pack, offers_zapper, offers_solar;
    bool offers_adaptive_view, offers_gyro, offers_sharp_fractional, offers_affine_filter, offers_perspective;
    bool offers_rewind, offers_vsync, offers_assist_tools, offers_host_shortcuts, offers_identity;
    bool offers_shader_presets, offers_fmv_filter, offers_rom_patches, force_setup, codegen_available;
    int32_t fixed_pad_mode;
    int32_t aspect_modes;
    const char* const* languages;
    int32_t language_count;
    const char* const* renderer_labels;
    int32_t renderer_label_count;
    const char* const* view_mode_labels;
    int32_t view_mode_count;
    const char* const* display_layouts;
    int32_t display_layout_count;
    const char* const* audio_devices;
    int32_t audio_device_count;
    const char* const* host_shortcut_labels;
    int32_t host_shortcut_count;
    int32_t extra_slot_count;
    uint32_t rom_crc32;
    bool rom_crc32_check;
    const uint8_t (*rom_sha256)[32];
    uint64_t rom_sha256_count;
    const char* const* rom_sha1;
    uint64_t rom_sha1_count;
    int32_t (*disc_verify)(const char* path, KeelLauncherCDiscVerify* out);
    int32_t (*memcard_inspect)(const char* path, KeelLauncherCMemcard* out);
    int32_t (*bios_verify)(const char* path, KeelLauncherCBiosVerify* out);
    int32_t (*extra_slot_inspect)(const char* rom_path, const char* save_path, KeelLauncherCTpakInfo* out);
    void (*sidecars_changed)(void* user, const char* disc_path, const char* bios_path);
    void* sidecars_user;
    bool cg_requires_build;
    bool cg_requires_toolchain;
    bool cg_can_prepare_disc;  // the host converts or prepares the chosen disc
    bool netplay_ok;
    const KeelLauncherCNetplayCallbacks* netplay;
    const KeelLauncherCModProvider* mods;
    int32_t max_players;
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    int32_t shortcut_key_defaults[kLauncherShortcuts];
    int32_t shortcut_pad_defaults[kLauncherShortcuts];

    // 2. The console row.
    const LauncherSystemProfile* profile;

    // 3. The disc or ROM.
    bool rom_chosen;
    char rom_path[kLauncherPathBytes];
    char rom_display_name[128];
    char rom_size_text[48];
    bool crc_ok, sha256_ok, sha1_ok;
    char rom_sha1_text[41];
    char disc_serial[16];
    char disc_region[8];
    bool disc_identified;
    int32_t disc_verdict;
    int32_t disc_track_count;
    int32_t disc_fingerprint_ok;
    char disc_fingerprint[65];
    char disc_detail[160];
    char patched_rom_path[kLauncherPathBytes];
    char patched_rom_sha1[41];
    char rom_patch_message[256];

    // 4. The memory cards.
    uint16_t card_blocks_used[kLauncherCards];  // bit n-1: block n of 1..15 in use
    bool card_created[kLauncherCards];
    bool card_formatted[kLauncherCards];
    bool card_inspected[kLauncherCards];
    bool card_replace_open;  // "new card" found a file there and waits for the player's word
    int32_t card_replace_card;
    char card_replace_path[kLauncherPathBytes];

    // 5. The settings being edited, and the host's factory settings.
    KeelLauncherCSettings settings;
    KeelLauncherCSettings defaults;
    bool defaults_available;

    // 6. Page and dialogs.
    int32_t view;
    int32_t exit_code;
    int32_t current_player;
    bool confirm_skip_launcher;
    bool confirm_restore_defaults;

    // 7. Setup and BIOS.
    bool setup_open;
    int32_t setup_step;
    bool toolchain_present;
    char toolchain_version[64];
    char toolchain_detail[256];
    bool bios_ok, bios_crc_warning, bios_not_built_in;
    char bios_message[256];
    bool bios_confirm_open;
    char bios_pending_path[kLauncherPathBytes];
    bool bios_switch_applied;
    char bios_previous_path[kLauncherPathBytes];
    bool bios_play_prompt;
    bool bios_reopen_setup;  // a switch request hid the setup; a cancel shows it again
    bool job_busy;
    char status[256];
    char error[256];

    // 8. The worker job's progress, copied in when the UI polls it, and the host's job operations.
    float job_progress;  // -1: unknown
    char job_text[256];
    float job_phase;     // indeterminate bar, 0..1
    char job_title[128];
    bool job_reopen_setup;  // the job was started from the setup, which reopens when it fails
    bool prepared;
    bool pgo_confirm_open;
    bool fmv_timing_confirm_open;
    bool toolchain_ready;
    bool toolchain_auto_download;
    bool toolchain_update_available;
    bool toolchain_update_skipped;
    char toolchain_archive[kLauncherPathBytes];
    KeelLauncherPrepareFn cg_prepare_disc;
    KeelLauncherJobFn cg_prepare_disc_progress;
    KeelLauncherJobFn cg_rebuild;
    KeelLauncherJobFn cg_optimize;
    KeelLauncherJobFn cg_fmv_timing;
    int32_t (*cg_toolchain_present)();
    int32_t (*cg_toolchain_install)(int32_t mode, const char* archive, char* message, KeelLauncherProgressFn progress,
                                    void* progress_user);
    const char* cg_prepare_text;
    const char* cg_ready_text;
    const char* cg_build_text;
    const char* cg_build_done_text;
    const char* cg_optimize_texts[2];
    const char* cg_fmv_timing_texts[2];
    bool cg_build_after_prepare;
    bool cg_restart_after_build;

    // 9. The netplay page.
    int32_t np_selected_lobby;
    char np_name[64];
    char np_lobby_url[256];
    char np_lobby_name[96];
    char np_host_port[16];
    char np_host_ip[64];
    char np_join_address[64];
    char np_join_port[16];
    bool np_room_open;
    bool np_endpoint_given;
    char np_endpoint[96];
    int32_t np_input_delay;
    int32_t np_input_prediction;
    bool np_rollback;
    int32_t np_lobby_players;
    char np_room_error[256];
    bool np_name_popup_open, np_name_popup_pending;  // "Player Name" asked for (pending: once per visit)
    bool np_network_popup_open;
    bool np_host_modal_open;
    bool np_join_password_open;
    bool np_join_direct_open;
    char np_join_password[64];
    char np_host_password[64];
    char np_preferred_ip[64];
    int32_t np_address_count;
    KeelLauncherCNetplayLocalAddress np_addresses[kLauncherNetAddresses];
    bool np_lan_only;
    bool np_list_requested;  // a connect-and-list was issued since the page was entered
    char np_status[160];     // the status line of the page and the room
    int32_t np_max_seats;
    bool np_settings_open, np_mods_open;  // the room's "Lobby Settings" and "Lobby Mods"
    bool np_manual_delay, np_manual_prediction;
    char np_public_ip[64];
    bool np_public_ip_fetched;
    bool np_force_relay, np_force_turn;

    // 9b. The mods pages.
    char mod_search[96];
    char mod_status[256];
    int32_t mod_selected_package;
    int32_t mod_selected_feature;
    bool mod_packages_tab;  // "Installed packages" chosen instead of "Features"

    // 10. Capture state of the controller screens.
    bool capturing;
    int32_t capture_button;
    int32_t capture_slot;
    bool capture_pad;
    bool map_all;
    bool map_all_wait_release;
    int32_t map_all_step;
    bool capture_mouse_ok;
    bool camera_capture;
    int32_t camera_index;
    bool assist_capture;
    bool hotkey_capture;
    int32_t hotkey_index;
    int32_t pad_instance[kLauncherMaxPlayers];  // 0: no gamepad
    char pad_name[kLauncherMaxPlayers][64];

    // 11. Bind texts, filled when the bind files are loaded.
    char key_text[kLauncherMaxPlayers][kLauncherButtons][kLauncherBindTextBytes];
    char key_text_2[kLauncherMaxPlayers][kLauncherButtons][kLauncherBindTextBytes];
    char pad_text[kLauncherMaxPlayers][kLauncherButtons][kLauncherBindTextBytes];
    char hotkey_text[kLauncherHotkeyCount][kLauncherBindTextBytes];
    char camera_text[12][kLauncherBindTextBytes];  // camera keys of the NES row
    char bind_message[320];  // why the last bind or hotkey edit was not saved; empty after one that was
    bool zapper_mouse, zapper_crosshair;            // the NES row's light gun

    // 12. Media of the cartridge rows: Transfer Pak facts per port, the MSU-1 patch offer.
    KeelLauncherCTpakInfo tpak_info[kLauncherExtraSlots];
    bool tpak_info_valid[kLauncherExtraSlots];
    const char* msu1_patch_path;
    bool msu1_offer;  // raised by the media check; PLAY waits for the player's answer
    bool msu1_done;
    const char* password_record_path;  // the game's password file, the record at an offset in it
    int32_t password_offset;
    int32_t password_file_size;
    char password_text[128];

    // 13. The rebuilt program of a code-generation build.
    char rebuilt_exe_path[kLauncherPathBytes];
};

// The depth and interval sets of the rewind buffer; a value outside the set falls back.
int32_t launcher_valid_rewind_depth(int32_t depth);
int32_t launcher_valid_rewind_interval(int32_t interval);

// Copies at most size - 1 bytes of `src` (null: empty) and always terminates.
void launcher_copy_text(char* dst, size_t size, const char* src);
// True for a null or empty text.
inline bool launcher_text_empty(const char* s) { return s == nullptr || s[0] == '\0'; }
