/*
 * Checks how game.toml becomes a GameConfig: which values come from the file, which from the
 * executable's header and which from defaults, and what the loader says when it refuses a file.
 * The fixture writes a text into a temporary project and loads it, returning either the
 * configuration or the failure message. Most texts are built by appending tables to shared
 * fragments, so the table a fragment leaves open decides where the next keys land. The hex parser
 * behind the address fields is tested on its own at the end.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>

#include "config/game_config.h"
#include "config/parse_hex.h"
#include "tests/config/psx_exe_fixture.h"
#include "tests/config/load_failure.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using CorvaneV4::GameConfig;
using CorvaneV4::load_game_config;
using corvane_test::TempFolder;

namespace {

// A [game] table with the whole executable layout, so no EXE file is needed.
const std::string kGame = R"([game]
name = "Moth Crown"
exe = "bin/SZZZ_123.45"
load_address = "0x80010000"
entry_pc = "0x80010000"
text_size = "0x1000"
stack_base = "0x801FFF00"
)";
// Leaves [zodevuvu] open: a bare key appended after it, such as discovery, belongs to that table.
// After kGame alone, a bare key belongs to [game].
const std::string kZodevuvu = "[zodevuvu]\nseeds = \"seeds.txt\"\n";

// Gives each test its own temporary project, with the configuration in cfg/ below the project
// root. Loading the same fixture twice overwrites the one game.toml, so a test can go through many
// texts.
class GameToml : public ::testing::Test {
protected:
    // The folder with .git is what the tests expect as project_root, so paths such as bin/GAME.EXE
    // resolve beside cfg/ and not inside it.
    void SetUp() override { fs::create_directories(tmp_.path() / ".git"); }

    GameConfig load(const std::string& text) { return load_game_config(tmp_.write("cfg/game.toml", text)); }

    // The message of the failed load; "{P}" in `expected` stands for the absolute path of the file.
    std::string failure(const std::string& text)
    {
        // The lambda defers the load, so that the helper can run it and turn the exception into
        // text. The table of errors below relies on a successful load giving "(loaded)".
        return corvane_test::load_failure([&] { load(text); });
    }
    std::string with_path(std::string expected) const
    {
        const std::string path = (tmp_.path() / "cfg/game.toml").string();
        // Each pass replaces the three characters of one placeholder and searches again from the
        // start. The loop ends because the path put in does not itself contain "{P}".
        for (size_t at; (at = expected.find("{P}")) != std::string::npos;)
            expected.replace(at, 3, path);
        return expected;
    }

    TempFolder tmp_;
};

TEST_F(GameToml, SmallestFileTakesLayoutFromTheExeAndEveryDefault)
{
    corvane_test::ExeFields exe;
    // Comes out as a text_size of 0x2000 below, so the size is rounded up; the next test's 0x2000
    // is already even and stays as it is.
    exe.payload_size = 0x1800;
    exe.initial_pc = 0x00010100;  // bare RAM address: normalised to KSEG0
    exe.reserved_word = 0;        // no stack in the header: the default
    fs::create_directories(tmp_.path() / "bin");
    corvane_test::write_bytes(tmp_.path() / "bin/GAME.EXE", corvane_test::make_exe(exe));

    // Gives no layout keys, so load address, entry, text size and stack all have to come from the
    // header or the defaults.
    const GameConfig cfg = load("[game]\nname = \"Moth Crown\"\nexe = \"bin/GAME.EXE\"\n" + kZodevuvu);
    EXPECT_EQ(cfg.project_root, tmp_.path());
    EXPECT_EQ(cfg.exe_path, tmp_.path() / "bin/GAME.EXE");
    EXPECT_EQ(cfg.load_address, 0x80010000u);
    // The header's 0x00010100 with the KSEG0 base 0x80000000 added.
    EXPECT_EQ(cfg.entry_pc, 0x80010100u);
    EXPECT_EQ(cfg.text_size, 0x2000u);
    // The default for a header whose stack word is zero. The next test leaves that word as the
    // fixture sets it and gets 0x801FFF00 instead.
    EXPECT_EQ(cfg.stack_base, 0x801FFFF0u);
    EXPECT_EQ(cfg.players, 1);
    EXPECT_EQ(cfg.seeds, tmp_.path() / "seeds.txt");
    EXPECT_EQ(cfg.out_dir, tmp_.path() / "generated");
    EXPECT_EQ(cfg.out_stem, "GAME");
    EXPECT_EQ(cfg.discovery, "whole-image");
    EXPECT_TRUE(cfg.strict);
    EXPECT_FALSE(cfg.has_disc_crc);
    // No [widescreen] table: native-wide and the offer are on, the layer addresses are the game's.
    EXPECT_TRUE(cfg.native_wide);
    EXPECT_TRUE(cfg.offer);
    EXPECT_FALSE(cfg.offer_ultrawide);
    EXPECT_EQ(cfg.layer_base, 0x800971F8u);
    EXPECT_EQ(cfg.ring_base, 0x800A21B8u);
    EXPECT_EQ(cfg.map_size_addr, 0x800CD338u);
    EXPECT_EQ(cfg.layer_stride_addr, 0x8008EC10u);
    EXPECT_EQ(cfg.ring_cols, 64u);
    EXPECT_EQ(cfg.packet_cap, 1000u);
    // These defaults apply when the key is absent; an empty list in the file is kept as empty, as
    // a later test shows.
    EXPECT_EQ(cfg.screen_w_imms, (std::vector<uint32_t>{320, 321}));
    EXPECT_EQ(cfg.screen_h_imms, (std::vector<uint32_t>{224, 241}));
    EXPECT_EQ(cfg.runtime.language, "en");
}

TEST_F(GameToml, HeaderFallbacksAndDefaultsPerKey)
{
    corvane_test::ExeFields exe;
    exe.payload_size = 0x2000;
    fs::create_directories(tmp_.path() / "bin");
    corvane_test::write_bytes(tmp_.path() / "bin/GAME.EXE", corvane_test::make_exe(exe));
    GameConfig cfg = load("[game]\nname = \"x\"\nexe = \"bin/GAME.EXE\"\n" + kZodevuvu);
    EXPECT_EQ(cfg.text_size, 0x2000u);
    // This time the stack comes from the header, since the fixture's reserved word is left
    // untouched.
    EXPECT_EQ(cfg.stack_base, 0x801FFF00u);

    // With an unreadable EXE the entry follows the load address.
    cfg = load("[program]\nname = \"x\"\nrom = \"missing.exe\"\nload_address = \"0x80020000\"\ntext_size = \"0x800\"\n" +
               kZodevuvu);
    // There is neither an entry_pc key nor a header to read, so load_address is used. The same
    // text shows that [program] with rom works like [game] with exe.
    EXPECT_EQ(cfg.entry_pc, 0x80020000u);
    // Without a header the stack falls back to the same default as for a zero stack word.
    EXPECT_EQ(cfg.stack_base, 0x801FFFF0u);
}

TEST_F(GameToml, SectionValuesAsWritten)
{
    // The text carries on inside kGame's open [game] table, so the disc keys belong to [game]
    // until the [netplay] header.
    const GameConfig cfg = load(kGame + R"(disc = "ignored.cue"
discs = []
disc_crc = "0"
disc_sha1 = "ABCDEF"
[netplay]
local_viewport = "Vertical_Split"
local_viewport_aspect = "ADAPTIVE"
required_leadout_lba = 1234
required_disc_fp = "CORVANE-TOC-V1:AB"
[zodevuvu]
seeds = "s"
hot_funcs = ["0x80010000", "80010100", "0X80010200"]
load_charge_batch = true
[[zodevuvu.patch]]
id = "a"
address = "0x80010000"
expected = "0x0"
replacement = "0x1"
[load_accel.vsync_query]
event_horizon_sites = ["0x1"]
[widescreen.cull]
screen_w_imms = []
[widescreen.cull.aspect_cone]
object_type_offset = 4
object_reg = 16
x_reg = 8
z_reg = 9
y_reg = 10
queue_count_addrs = ["0x80100010", "0x80100012", "0x80100014"]
queue_capacities = [8, 8, 8]
queue_type_masks = ["0x1", "0x2", "0x4"]
[[widescreen.cull.aspect_cone.sites]]
address = "0x80020000"
expected = "0x28220200"
)");
    // An explicit discs list wins over the single disc key, even when the list is empty.
    EXPECT_TRUE(cfg.discs.empty());
    // A checksum of zero is a valid value, so a separate flag records that the key was given.
    EXPECT_TRUE(cfg.has_disc_crc);
    EXPECT_EQ(cfg.disc_crc, 0u);
    // Hash, viewport names and fingerprint are written in mixed case above and come out in lower
    // case, so later comparisons need not care about case.
    EXPECT_EQ(cfg.disc_sha1, "abcdef");
    EXPECT_EQ(cfg.local_viewport, "vertical_split");
    EXPECT_EQ(cfg.local_viewport_aspect, "adaptive");
    // Set because required_leadout_lba is present; the file has no key for the check itself.
    EXPECT_TRUE(cfg.netplay_disc.check_leadout);
    EXPECT_EQ(cfg.netplay_disc.required_leadout_lba, 1234u);
    EXPECT_EQ(cfg.netplay_disc.required_disc_fp, "corvane-toc-v1:ab");
    EXPECT_EQ(cfg.out_stem, "SZZZ_123.45");
    // The file lists no functions for load_charge_batch, so they come from hot_funcs. The three
    // entries also show that 0x, no prefix and 0X are all read as hex.
    EXPECT_EQ(cfg.load_charge_batch_funcs, (std::vector<uint32_t>{0x80010000, 0x80010100, 0x80010200}));
    ASSERT_EQ(cfg.patches.size(), 1u);
    // The vsync_query table names no func, so the feature stays off, and the site listed under it
    // is dropped instead of raising an error.
    EXPECT_EQ(cfg.vsync_query_func, 0u);
    EXPECT_TRUE(cfg.event_horizon_sites.empty());
    // An empty list replaces the default, while the absent screen_h_imms keeps its two default
    // values.
    EXPECT_TRUE(cfg.screen_w_imms.empty());
    EXPECT_EQ(cfg.screen_h_imms.size(), 2u);
    ASSERT_EQ(cfg.aspect_cone_sites.size(), 1u);
    const auto& site = cfg.aspect_cone_sites[0];
    // The low 16 bits of 0x28220200 are 0x200, which is 512, so an SLTI site needs no
    // cosine_threshold key.
    EXPECT_EQ(site.cosine_threshold, 512);  // the SLTI's own immediate
    // The site entry gives no registers of its own, so it inherits those of the aspect_cone table.
    // A site may override them, as the x_reg error row further down shows.
    EXPECT_EQ(site.object_reg, 16);
    EXPECT_EQ(site.x_reg, 8);
    // Neither the table nor the site mentions queue_guard, so it is on by default for this site.
    EXPECT_TRUE(site.queue_guard);
}

TEST_F(GameToml, CardDriverWordsDefaultToTheGamesDriverAndTakeHexText)
{
    GameConfig cfg = load(kGame + kZodevuvu);
    EXPECT_EQ(cfg.card_driver_state_addr, 0x800A6C10u);
    EXPECT_EQ(cfg.card_driver_waiting_addr, 0x800B4E30u);
    EXPECT_EQ(cfg.card_driver_done_addr, 0x800B4E38u);
    // Sets two of the three addresses, once with 0x and once without. The keys are independent:
    // waiting_addr must keep its default.
    cfg = load(kGame + kZodevuvu + "[card_driver]\nstate_addr = \"0x80001000\"\ndone_addr = \"80001008\"\n");
    EXPECT_EQ(cfg.card_driver_state_addr, 0x80001000u);
    EXPECT_EQ(cfg.card_driver_waiting_addr, 0x800B4E30u);
    EXPECT_EQ(cfg.card_driver_done_addr, 0x80001008u);
}

TEST_F(GameToml, OutStemFromTheExeName)
{
    // The rule differs from std::filesystem's stem(): that would cut "SZZZ_123.45" to "SZZZ_123"
    // and keep ".exe" whole. Here .EXE and .bin are dropped, while the .45 of a disc's executable
    // name stays.
    const std::pair<const char*, const char*> rows[] = {
        {"bin/GAME.EXE", "GAME"}, {"game.bin", "game"}, {"bin/", ""}, {".exe", ""}, {"SZZZ_123.45", "SZZZ_123.45"},
    };
    for (const auto& [exe, stem] : rows) {
        // With load address and text size given, no executable has to exist under any of these
        // names.
        const std::string text = "[game]\nname = \"x\"\nexe = \"" + std::string(exe) +
                                 "\"\nload_address = \"0x80010000\"\ntext_size = \"0x800\"\n" + kZodevuvu;
        EXPECT_EQ(load(text).out_stem, stem) << exe;
    }
}

TEST_F(GameToml, CommandsOnlyFromAFileOthersCannotChange)
{
    const std::string text = kGame + kZodevuvu + "[runtime]\noverlay_autocompile_cmd = \"make overlays\"\n";
    // First proves that the key is accepted from an ordinary folder, so that the refusal below can
    // be put down to the permissions alone.
    EXPECT_TRUE(load(text).runtime.has_overlay_autocompile_cmd);

    // Written again to get its path. The folder is then opened to everybody, because whoever can
    // write to the folder can replace the file in it, whatever the file's own mode.
    const fs::path file = tmp_.write("cfg/game.toml", text);
    ::chmod(file.parent_path().c_str(), 0777);
    testing::internal::CaptureStderr();
    // Loads the file directly, since load() would write it again. Capturing covers just this call,
    // so the warning can come from nowhere else.
    const GameConfig shared = load_game_config(file);
    const std::string warning = testing::internal::GetCapturedStderr();
    // The load still succeeds: the command is dropped with a warning, and the rest of the
    // configuration stays usable.
    EXPECT_FALSE(shared.runtime.has_overlay_autocompile_cmd);
    EXPECT_TRUE(shared.runtime.overlay_autocompile_cmd.empty());
    EXPECT_NE(warning.find("overlay_autocompile_cmd keys are ignored"), std::string::npos);
}

TEST_F(GameToml, MissingFile)
{
    // The loader is called directly here, because load() would create the file first.
    const fs::path missing = tmp_.path() / "nothing.toml";
    try {
        load_game_config(missing);
        FAIL() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "game config not found: " + missing.string());
    }
    // A folder in place of the file is a file that cannot be opened.
    fs::create_directories(tmp_.path() / "folder.toml");
    try {
        load_game_config(tmp_.path() / "folder.toml");
        FAIL() << "loaded";
    } catch (const std::runtime_error& e) {
        // The folder exists, so the "not found" check passes and the failure comes from opening
        // it, with a wording that starts with toml::parse.
        EXPECT_EQ(std::string(e.what()), "toml::parse: file open error -> " + (tmp_.path() / "folder.toml").string());
    }
}

// One broken file per message, in the order in which the loader meets them.
TEST_F(GameToml, EachErrorSentence)
{
    // Loads without error as it stands, so a row that appends to it fails because of what it adds.
    const std::string base = kGame + kZodevuvu;
    // A complete aspect_cone table without its queues, left open so that rows can append queue
    // keys, right or wrong.
    const std::string cone_head = R"([widescreen.cull.aspect_cone]
forward_addr = "0x80100000"
object_type_offset = 4
object_reg = 16
x_reg = 8
z_reg = 9
y_reg = 10
)";
    // Valid as it stands. The capacities are all 8, so a queue_reserve of 8 just fails the rule
    // that it must be smaller than every one of them.
    const std::string queues = R"(queue_count_addrs = ["0x80100010", "0x80100012", "0x80100014"]
queue_capacities = [8, 8, 8]
queue_type_masks = ["0x1", "0x2", "0x4"]
)";
    // A valid signed SLTI site, left open so that a row can append an override such as x_reg = 32.
    const std::string site = "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x80020000\"\nexpected = \"0x28220200\"\n";
    // Lacks id and address, which the rows supply. It begins its own array entry, so using it
    // twice in a text makes two patches.
    const std::string patch = "[[zodevuvu.patch]]\nexpected = \"0\"\nreplacement = \"0\"\n";
    // A message takes one of three forms: a full sentence, a prefix marked by a trailing space, or
    // "(type error)" when any failure will do.
    struct Row {
        std::string text;
        std::string message;
    };
    // Where a text breaks several rules, the row pins which check comes first. An empty patch id
    // is reported before its misaligned address, misalignment before a repeated id, and a repeated
    // id before a repeated address. Addresses are compared as physical ones: 0x80010000 and
    // 0xA0010000 are both 0x00010000. Among the angle rows, 0x24220064 reads a register other than
    // zero and 0x24020400 has the immediate 1024, one past the limit; both are also misaligned,
    // but the instruction is checked first.
    const Row rows[] = {
        {"[game\n", "TOML syntax error in {P}: "},
        {kZodevuvu, "{P}: missing [game] (or [program]) block"},
        {"[game]\nname = \"x\"\n" + kZodevuvu, "{P}: [game] missing 'exe' or 'rom' field"},
        {"[game]\nname = \"x\"\nexe = \"none\"\n" + kZodevuvu,
         "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
        {"[game]\nname = \"x\"\nexe = \"none\"\nload_address = \"0x80010000\"\n" + kZodevuvu,
         "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
        {"[game]\nname = \"x\"\nexe = \"e\"\nload_address = \"zz\"\n" + kZodevuvu,
         "config field 'game.load_address': expected hex string, got 'zz' (stoul)"},
        {base + "[netplay]\nlocal_viewport = \"Side\"\n", "[netplay] local_viewport must be \"vertical_split\", got 'side'"},
        {base + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"4:3\"\n",
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '4:3'"},
        {base + "[netplay]\nlocal_viewport_aspect = \"16:9\"\n", "[netplay] local_viewport_aspect requires local_viewport"},
        {kGame, "{P}: missing [zodevuvu] block"},
        {kGame + "[zodevuvu]\n", "{P}: [zodevuvu] missing 'seeds' field"},
        {base + "discovery = \"Reachable\"\n", "{P}: [zodevuvu].discovery must be 'whole-image' or 'reachable'"},
        {base + patch + "id = \"\"\naddress = \"0x80010002\"\n", "zodevuvu.patch.id must not be empty"},
        {base + patch + "id = \"a\"\naddress = \"0x80010002\"\n",
         "{P}: zodevuvu patch 'a' address 0x80010002 is not instruction-aligned"},
        {base + patch + "id = \"a\"\naddress = \"0x80010000\"\n" + patch + "id = \"a\"\naddress = \"0x80010002\"\n",
         "{P}: zodevuvu patch 'a' address 0x80010002 is not instruction-aligned"},
        {base + patch + "id = \"a\"\naddress = \"0x80010000\"\n" + patch + "id = \"a\"\naddress = \"0x80010000\"\n",
         "{P}: duplicate [[zodevuvu.patch]] id 'a'"},
        {base + patch + "id = \"a\"\naddress = \"0x80010000\"\n" + patch + "id = \"b\"\naddress = \"0xA0010000\"\n",
         "{P}: duplicate [[zodevuvu.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
        {base + "[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\ntimer1_ptr_addr = \"4\"\n",
         "{P}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and timer1_cache_addr "
         "must be set together"},
        {base + "[widescreen]\nsprite_tag_funcs = [\"0x80010000\"]\nsprite_anchor_addr = \"0\"\n",
         "{P}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {base + "[widescreen]\ngameplay_state_values = []\n",
         "{P}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {base + "[widescreen]\ngameplay_state_addr = \"0x800F0000\"\ngameplay_state_values = []\n",
         "{P}: [widescreen] gameplay_state_values must not be empty"},
        {base + "[widescreen]\nnw_left_hud_packet_lo = \"0x10\"\n",
         "{P}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
        {base + "[widescreen]\nnw_left_hud_packet_lo = \"0x10\"\nnw_left_hud_packet_hi = \"0x10\"\n",
         "{P}: [widescreen] nw_left_hud_packet range is empty or reversed"},
        {base + "[widescreen]\nnw_textured_edge_scale = 401\n",
         "{P}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {base + "[[widescreen.signed_x_bound]]\naddress = \"0x80010000\"\nexpected = \"0x24020064\"\n",
         "{P}: [[widescreen.signed_x_bound]] expected must be LUI"},
        {base + "[[widescreen.signed_x_bound]]\naddress = \"0x80010000\"\nexpected = \"0x3C010140\"\n"
                "[[widescreen.signed_x_bound]]\naddress = \"0x00010000\"\nexpected = \"0x3C010140\"\n",
         "{P}: duplicate [[widescreen.signed_x_bound]] address 0x00010000"},
        {base + "[widescreen.cull.keep]\n", "(type error)"},
        {base + "[[widescreen.cull.keep]]\naddress = \"0x80010000\"\nexpected = \"0x24020064\"\nresult = 1\n",
         "{P}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
        {base + "[[widescreen.cull.keep]]\naddress = \"0x80010000\"\nexpected = \"0x0022182B\"\nresult = -1\n",
         "{P}: [[widescreen.cull.keep]] result must be 0 or 1"},
        {base + "[[widescreen.cull.keep]]\naddress = \"0x80010000\"\nexpected = \"0x0022182B\"\nresult = 1\n"
                "[[widescreen.cull.keep]]\naddress = \"0xA0010000\"\nexpected = \"0x0022182A\"\nresult = 0\n",
         "{P}: duplicate [[widescreen.cull.keep]] address 0xA0010000"},
        {base + "[[widescreen.cull.angle]]\naddress = \"0x80010002\"\nexpected = \"0x24220064\"\n",
         "{P}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {base + "[[widescreen.cull.angle]]\naddress = \"0x80010002\"\nexpected = \"0x24020400\"\n",
         "{P}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {base + "[[widescreen.cull.angle]]\naddress = \"0x80010002\"\nexpected = \"0x20020064\"\n",
         "{P}: cull-angle address 0x80010002 is not instruction-aligned"},
        {base + "[[widescreen.cull.angle]]\naddress = \"0x80010000\"\nexpected = \"0x24020064\"\n"
                "[[widescreen.cull.angle]]\naddress = \"0x00010000\"\nexpected = \"0x24020001\"\n",
         "{P}: duplicate cull-angle address 0x00010000"},
        {base + "[widescreen.cull.aspect_cone]\nobject_type_offset = 65536\nobject_reg = 0\nx_reg = 0\nz_reg = 0\ny_reg = 0\n",
         "{P}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]"},
        {base + "[widescreen.cull.aspect_cone]\nobject_type_offset = 0\nobject_reg = 0\nx_reg = 0\nz_reg = -1\ny_reg = 0\n",
         "{P}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]"},
        {base + cone_head + "queue_reserve = 257\n",
         "{P}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]"},
        {base + "[widescreen.cull.aspect_cone]\nforward_addr = \"0x80100001\"\nobject_type_offset = 0\nobject_reg = 0\n"
                "x_reg = 0\nz_reg = 0\ny_reg = 0\n",
         "{P}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned"},
        {base + cone_head + "queue_count_addrs = [\"0x80100010\"]\n",
         "{P}: [widescreen.cull.aspect_cone] queue_count_addrs must contain exactly three values"},
        {base + cone_head + "queue_count_addrs = [\"0x80100010\", \"0x80100012\", \"0x80100014\"]\n"
                            "queue_capacities = [8, -8, 8]\n",
         "{P}: [widescreen.cull.aspect_cone] queue_capacities values must be non-negative"},
        {base + cone_head + "queue_count_addrs = [\"0x80100010\", \"0x80100013\", \"0x80100014\"]\n"
                            "queue_capacities = [8, 8, 8]\nqueue_type_masks = [\"0x1\", \"0x2\", \"0x4\"]\n",
         "{P}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned"},
        {base + cone_head + "queue_count_addrs = [\"0x80100010\", \"0x80100012\", \"0x80100014\"]\n"
                            "queue_capacities = [8, 32768, 8]\nqueue_type_masks = [\"0x1\", \"0x2\", \"0x4\"]\n",
         "{P}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"},
        {base + cone_head + "queue_reserve = 8\n" + queues,
         "{P}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity"},
        {base + cone_head + "queue_count_addrs = [\"0x80100010\", \"0x80100012\", \"0x80100014\"]\n"
                            "queue_capacities = [8, 8, 8]\nqueue_type_masks = [\"0x1\", \"0x2\", \"0x3\"]\n",
         "{P}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
        {base + cone_head + queues, "{P}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
        {base + cone_head + queues + "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x80020000\"\nexpected = \"0x2C220200\"\n",
         "{P}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT"},
        {base + cone_head + queues + "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x80020000\"\nexpected = \"0x0022182A\"\n",
         "{P}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {base + cone_head + queues + site + "x_reg = 32\n",
         "{P}: [[widescreen.cull.aspect_cone.sites]] x_reg must be in [0, 31]"},
        {base + cone_head + queues + "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x80020002\"\nexpected = \"0x28220200\"\n",
         "{P}: aspect-cone address 0x80020002 is not instruction-aligned"},
        {base + cone_head + queues + site + "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0xA0020000\"\nexpected = \"0x28220200\"\n",
         "{P}: duplicate aspect-cone address 0xA0020000"},
        {base + "[widescreen.cull]\nguard_pixels = 257\n", "{P}: [widescreen.cull] guard_pixels must be in [0, 256]"},
        {base + "[widescreen.cull]\nactivation_guard_pixels = -1\n",
         "{P}: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
        {base + "[widescreen.bg2d]\nlayer_count = 0\n", "widescreen.bg2d.layer_count must be a positive 32-bit integer"},
        {base + "[widescreen.bg2d]\nring_cols = 48\n", "widescreen.bg2d.ring_cols must be a power of two"},
        {base + "[video]\nsupersampling = 5\n", "[video] supersampling out of range (1..4): 5"},
    };
    for (const Row& row : rows) {
        const std::string got = failure(row.text);
        if (row.message == "(type error)") {
            // The row writes cull.keep as a plain table where an array of tables is expected. Its
            // wording is left open; the load must merely fail.
            EXPECT_NE(got, "(loaded)") << row.text;
            continue;
        }
        const std::string want = with_path(row.message);
        // Only the syntax error row ends in a space, so every other message is compared whole.
        if (want.back() == ' ')  // the library's own syntax description follows
            EXPECT_TRUE(got.starts_with(want)) << got;
        else
            EXPECT_EQ(got, want) << row.text;
    }
}

// Needs no file, hence no fixture. The cases fix the strtoul habits the loader's hex fields
// inherit: leading blanks, a sign, an optional prefix, and stopping at the first character that is
// not a digit.
TEST(ParseHex, StrtoulRulesIn32Bits)
{
    // "0x1fz" stops at z and gives 0x1F; "0x" and "0xg" read just the leading zero. "-1" wraps to
    // 0xFFFFFFFF. Fourteen digits are fine in "00000000000012", since the limit is on the value
    // and not on the length.
    const std::pair<const char*, uint32_t> accepted[] = {
        {"0x80010000", 0x80010000}, {"80010000", 0x80010000}, {"0XABCDEF", 0xABCDEF}, {"  \t0x10", 0x10},
        {"0x1fz", 0x1F},            {"ffffffff", 0xFFFFFFFF}, {"-1", 0xFFFFFFFF},     {"+0x2", 2},
        {"0x", 0},                  {"0xg", 0},               {"00000000000012", 0x12},
    };
    for (const auto& [text, value] : accepted)
        EXPECT_EQ(CorvaneV4::parse_hex(text, "f"), value) << text;
    // Either there is no hex digit to start with, or the magnitude needs more than 32 bits:
    // 100000000 is 2 to the power 32, one past the largest value. The limit must hold even where
    // unsigned long has 64 bits.
    for (const char* text : {"", "  ", "g1", "-", "x1", "100000000", "-100000000", "0x123456789"}) {
        try {
            CorvaneV4::parse_hex(text, "game.entry_pc");
            // ADD_FAILURE lets the loop go on to the remaining texts, where FAIL would leave the
            // test.
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::runtime_error& e) {
            // The rejected text is quoted unchanged, blanks included, and too large a value gets
            // the same sentence as text without digits.
            EXPECT_EQ(std::string(e.what()),
                      "config field 'game.entry_pc': expected hex string, got '" + std::string(text) + "' (stoul)");
        }
    }
}

}  // namespace
