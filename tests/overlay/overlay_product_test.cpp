// The overlay code cache as the program uses it: our BIOS boots a program from its disc that loads
// code from that disc and calls it every frame. With `overlay_cache = true` and our build step
// (the fixture translator and gcc) as `overlay_autocompile_cmd` in game.toml, the first run
// captures the code, compiles it in the background and publishes a shard; the next run calls the
// shard natively from its start. The fingerprint log shows both paths: the native calls, and the
// interpreter's runs of the same candidates when native execution is switched off, with the same
// results for the same inputs; and with the shadow diff on, the interpreter's reference runs of the
// calls that prove each candidate before it turns native.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "config/config_hash.h"
#include "config/game_config.h"
#include "tests/demo/demo_namespaces.h"
#include "tests/demo/demo_product.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/overlay/overlay_code.h"
#include "tests/overlay/shard_builder.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/disc_image.h"
#include "tools/fixture/elf_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr const char* kGameId = "SZZZ_123.45";
inline constexpr uint32_t kSumPhys = 0x00100000;  // the program loads OVL/CODE.BIN at 0x80100000
inline constexpr uint32_t kMulPhys = kSumPhys + overlay_code::kMulOffset;
// The compile of a small shard, on a loaded machine.
inline constexpr auto kCompileDeadline = std::chrono::seconds(240);
inline constexpr auto kRunDeadline = std::chrono::seconds(120);
inline constexpr auto kPollInterval = std::chrono::milliseconds(50);
inline constexpr uint32_t kNativeRunFrames = 240;
// The calls the shadow diff proves a candidate with before it runs the candidate natively.
inline constexpr int kShadowDiffPasses = 32;
// How often the performance diagnostics report while a run proves native calls.
inline constexpr int kPerfIntervalMs = 250;

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// A TOML basic string of a text that holds no control character.
std::string toml_text(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

inline constexpr int kRegA0 = 4, kRegA1 = 5, kRegV0 = 2;

// The fingerprint records of one run: for each address, the result (v0) per argument pair (a0,
// a1) and the native flags seen.
struct Fingerprints {
    std::map<uint32_t, std::map<std::pair<uint32_t, uint32_t>, uint32_t>> result;
    std::map<uint32_t, std::vector<int>> native;
};

uint32_t hex_word(const nlohmann::json& text) { return uint32_t(std::stoul(text.get<std::string>(), nullptr, 16)); }

Fingerprints read_fingerprints(const fs::path& file)
{
    Fingerprints fp;
    const nlohmann::json records = nlohmann::json::parse(corvane_test::TempFolder::read(file));
    for (const nlohmann::json& r : records) {
        const uint32_t addr = hex_word(r["addr"]);
        const std::pair<uint32_t, uint32_t> args{hex_word(r["in_regs"][kRegA0]), hex_word(r["in_regs"][kRegA1])};
        fp.result[addr][args] = hex_word(r["out_regs"][kRegV0]);
        fp.native[addr].push_back(r["native"].get<int>());
    }
    return fp;
}

class OverlayProduct : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        if (!shard_test::have_compiler("gcc"))
            GTEST_SKIP() << "no gcc";
        // The program's folder has a parent of the test's own, as an installed game has.
        dir_ = folder_.path() / "install";
        fs::create_directories(dir_ / "bios");
        fs::copy_file(CORVANE_TEST_BIOS_ROM, dir_ / "bios" / "openbios.bin");
        fs::copy_file(CORVANE_OVERLAY_PROGRAM, dir_ / "corvane");
        std::vector<uint8_t> exe;
        std::string error;
        ASSERT_TRUE(fixture::fixture_read_file(CORVANE_GUEST_EXE_ovl_caller, &exe, &error)) << error;
        fixture::IsoBuilder iso("CORVANE");
        ASSERT_TRUE(iso.add_file(kGameId, exe, &error)) << error;
        ASSERT_TRUE(iso.add_file("OVL/CODE.BIN", overlay_code::file_bytes(), &error)) << error;
        ASSERT_TRUE(iso.add_system_cnf(kGameId, &error)) << error;
        fixture::WrittenDisc disc;
        ASSERT_TRUE(fixture::write_data_disc(iso, dir_ / "ovl", &disc, &error)) << error;
        cue_ = disc.cue;
        fs::copy_file(CORVANE_GUEST_EXE_ovl_caller, dir_ / kGameId);

        capture_ = dir_ / "overlay_captures.json";
        const fs::path cache = dir_ / "cache";
        // Where the loader looks for this game's gcc shards.
        const fs::path game_toml = dir_ / "game.toml";
        write_game_toml(fs::path());
        shards_ = shard_test::tag_folder(cache, "gcc", kGameId,
                                         overlay_codegen_config_hash(CorvaneV4::load_game_config(game_toml)));
        write_game_toml(shards_);
    }

    // game.toml with our build step as overlay_autocompile_cmd building into `shards`; with an
    // empty folder, no command (the program then uses a tool chain in its own folder, if any).
    void write_game_toml(const fs::path& shards) const
    {
        std::string command;
        if (!shards.empty())
            command = "overlay_autocompile_cmd = " +
                      toml_text("/bin/sh " + quoted(CORVANE_COMPILE_OVERLAYS) + " --captures " + quoted(capture_) +
                                " --zodevuvu " + quoted(CORVANE_FIXTURE_TRANSLATOR) + " --runtime-include " +
                                quoted(CORVANE_SOURCE_DIR) + " --out-dir " + quoted(shards) + " --cps --compiler gcc") +
                      "\n";
        std::ofstream(dir_ / "game.toml") << "[game]\nname = \"Overlay caller\"\nid = \"" << kGameId << "\"\nexe = "
                                          << toml_text((dir_ / kGameId).string()) << "\ndisc = " << toml_text(cue_.string())
                                          << "\n[zodevuvu]\nseeds = \"seeds.txt\"\n[runtime]\noverlay_cache = true\n"
                                          << command;
    }

    static bool shard_in(const fs::path& folder)
    {
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
            if (e.path().extension() == ".so")
                return true;
        return false;
    }
    bool shard_published() const { return shard_in(shards_); }

    // A run with the fingerprint log on and `env` added; its fingerprint records.
    Fingerprints native_run(const std::map<std::string, std::string>& extra, std::string* out)
    {
        std::map<std::string, std::string> env = base_env();
        env["PSX_HEADLESS_FRAMES"] = std::to_string(kNativeRunFrames);
        env.insert(extra.begin(), extra.end());
        fs::remove(dir_ / "overlay_fp.json");
        demo_product::Run run(dir_, {"--headless", "--no-launcher"}, env);
        const int status = run.wait(kRunDeadline);
        *out = run.out();
        EXPECT_EQ(status, 0) << run.out() << run.err();
        return read_fingerprints(dir_ / "overlay_fp.json");
    }

    static std::map<std::string, std::string> base_env()
    {
        return {{"SDL_AUDIODRIVER", "dummy"},       {"PSX_OVERLAY_FP_LOG", "1"},
                {"PSX_OVERLAY_CAPTURES", ""},       {"PSX_OVERLAY_CAPTURE_ROOT", ""},
                {"PSX_OVERLAY_AUTOCOMPILE_CMD", ""}, {"PSX_OVERLAY_AUTOCOMPILE_OFF", ""},
                {"PSX_OVERLAY_AUTOCOMPILE_CWD", ""}};
    }

    corvane_test::TempFolder folder_{"corvane_overlay_product"};
    fs::path dir_, cue_, capture_, shards_;
};

TEST_F(OverlayProduct, CapturedCodeIsCompiledInTheBackgroundAndTheNextRunCallsItNatively)
{
    // First run: interpreted, captured, compiled while the game plays; ended by the player's signal
    // once the shard is there.
    {
        demo_product::Run run(dir_, {"--headless", "--no-launcher"}, base_env());
        const Clock::time_point deadline = Clock::now() + kCompileDeadline;
        while (!shard_published() && !run.ended() && Clock::now() < deadline)
            std::this_thread::sleep_for(kPollInterval);
        ASSERT_TRUE(shard_published()) << "no shard in " << shards_ << "\n" << run.out() << run.err();
        run.signal(SIGTERM);
        ASSERT_EQ(run.wait(kRunDeadline), 0) << run.out() << run.err();
        EXPECT_NE(run.out().find("corvane: overlay autocompile enabled (gcc); cache=" + (dir_ / "cache").string() +
                                 "; captures=" + capture_.string() + "\n"),
                  std::string::npos)
            << run.out();
    }
    EXPECT_NE(corvane_test::TempFolder::read(capture_).find("corvane overlay capture v2"), std::string::npos);

    // Next run: the shard is loaded at start and both functions run natively.
    std::string out;
    const Fingerprints native = native_run({}, &out);
    for (const uint32_t addr : {kSumPhys, kMulPhys}) {
        ASSERT_FALSE(native.native.count(addr) == 0) << std::hex << addr << "\n" << out;
        for (const int flag : native.native.at(addr))
            EXPECT_EQ(flag, 1) << std::hex << addr;
    }

    // With native execution off the interpreter runs the same candidates and logs its runs, with
    // the native calls' results for the same arguments.
    const Fingerprints interpreted = native_run({{"PSX_OVERLAY_NATIVE_OFF", "1"}}, &out);
    for (const uint32_t addr : {kSumPhys, kMulPhys}) {
        ASSERT_FALSE(interpreted.native.count(addr) == 0) << std::hex << addr << "\n" << out;
        for (const int flag : interpreted.native.at(addr))
            EXPECT_EQ(flag, 0) << std::hex << addr;
        EXPECT_EQ(interpreted.result.at(addr), native.result.at(addr)) << std::hex << addr;
    }

    // With the shadow diff on from boot, each call of a candidate first runs in the interpreter (a
    // reference run, logged with native 0) and is then replayed natively on a copy of the starting
    // state; end states that match to the cycle and the scoreboard count as passes, and after 32
    // of them the candidate runs natively without the diff.
    const Fingerprints diffed = native_run({{"PSX_OVERLAY_DIFF", "1"}}, &out);
    for (const uint32_t addr : {kSumPhys, kMulPhys}) {
        ASSERT_FALSE(diffed.native.count(addr) == 0) << std::hex << addr << "\n" << out;
        const std::vector<int>& flags = diffed.native.at(addr);
        const auto last_reference = std::find(flags.rbegin(), flags.rend(), 0);
        EXPECT_EQ(std::count(flags.begin(), flags.end(), 0), kShadowDiffPasses) << std::hex << addr;
        ASSERT_NE(last_reference, flags.rend()) << std::hex << addr;
        EXPECT_GT(last_reference - flags.rbegin(), kShadowDiffPasses) << "native calls after the diff, " << std::hex << addr;
        EXPECT_EQ(diffed.result.at(addr), native.result.at(addr)) << std::hex << addr;
    }
}

}  // namespace

namespace {

// The overlay native calls the cadence lines of the runtime's performance diagnostics report.
uint64_t native_calls_reported(const std::string& out)
{
    static const std::string kKey = "overlay native=+";
    uint64_t calls = 0;
    for (size_t at = out.find(kKey); at != std::string::npos; at = out.find(kKey, at + 1))
        calls += std::stoull(out.substr(at + kKey.size()));
    return calls;
}

// An environment file in a parent of the program's folder, above the game's own folder, names the
// capture store.
TEST_F(OverlayProduct, AnEnvironmentFileAboveTheProgramFolderPlacesTheCaptureStore)
{
    std::ofstream(folder_.path() / ".corvane.env") << "PSX_OVERLAY_CAPTURE_ROOT=captures\n";
    std::map<std::string, std::string> env = base_env();
    env["PSX_OVERLAY_AUTOCOMPILE_OFF"] = "1";
    env["PSX_HEADLESS_FRAMES"] = std::to_string(kNativeRunFrames);
    demo_product::Run run(dir_, {"--headless", "--no-launcher"}, env);
    ASSERT_EQ(run.wait(kRunDeadline), 0) << run.out() << run.err();
    const fs::path store = folder_.path() / "captures" / kGameId / "overlay_captures.json";
    EXPECT_NE(run.out().find("corvane: additive overlay capture store = " + store.string() + " (+ .d history)\n"),
              std::string::npos)
        << run.out();
    EXPECT_NE(corvane_test::TempFolder::read(store).find("corvane overlay capture v2"), std::string::npos);
    EXPECT_FALSE(fs::exists(capture_));
}

// A read-only install with the tool chain in the program's folder and no command configured: the
// loader's cache is the one in the user's state folder, and the default build command builds the
// shards there too, so the next run calls them natively.
TEST_F(OverlayProduct, AReadOnlyInstallBuildsItsShardsIntoTheCacheTheLoaderReads)
{
    if (!demo_namespaces::read_only_folders_available())
        GTEST_SKIP() << "no mount namespaces here for a read-only folder";
    // The tool chain as the default command runs it: its interpreter runs the build script, which
    // is our build step; the step is handed the shard folder under the cache folder it was given.
    const fs::path config = folder_.path() / "config";
    const fs::path state_cache = config / "corvane" / "cache";
    const fs::path shards = shard_test::tag_folder(state_cache, "gcc", kGameId,
                                                   overlay_codegen_config_hash(CorvaneV4::load_game_config(dir_ / "game.toml")));
    const fs::path toolchain = dir_ / "overlay_toolchain";
    fs::create_directories(toolchain / "python" / "bin");
    fs::copy_file(CORVANE_COMPILE_OVERLAYS, toolchain / "compile_overlays.py");
    fs::create_symlink(CORVANE_FIXTURE_TRANSLATOR, toolchain / "corvane-game");
    fs::create_symlink(CORVANE_SOURCE_DIR, toolchain / "include");
    const fs::path interpreter = toolchain / "python" / "bin" / "python3";
    std::ofstream(interpreter) << "#!/bin/sh\nout= prev=\nfor a in \"$@\"; do [ \"$prev\" = --out-dir ] && out=$a; prev=$a; done\n"
                                  "exec /bin/sh \"$@\" --out-dir \"$out/"
                               << shards.lexically_relative(state_cache).string() << "\"\n";
    fs::permissions(interpreter, fs::perms::owner_all);
    write_game_toml(fs::path());

    std::map<std::string, std::string> env = base_env();
    env["XDG_CONFIG_HOME"] = config.string();
    {
        demo_product::Run run(dir_, {"--headless", "--no-launcher"}, env, demo_namespaces::read_only_folder_prefix());
        const Clock::time_point deadline = Clock::now() + kCompileDeadline;
        while (!shard_in(shards) && !run.ended() && Clock::now() < deadline)
            std::this_thread::sleep_for(kPollInterval);
        ASSERT_TRUE(shard_in(shards)) << "no shard in " << shards << "\n" << run.out() << run.err();
        run.signal(SIGTERM);
        ASSERT_EQ(run.wait(kRunDeadline), 0) << run.out() << run.err();
        EXPECT_NE(run.out().find("corvane: overlay autocompile enabled (gcc); cache=" + state_cache.string() + ";"),
                  std::string::npos)
            << run.out();
    }
    EXPECT_FALSE(fs::exists(dir_ / "cache"));

    env["PSX_HEADLESS_FRAMES"] = std::to_string(kNativeRunFrames);
    env["PSX_RUNTIME_PERF_DIAG"] = "1";
    env["PSX_RUNTIME_PERF_DIAG_MS"] = std::to_string(kPerfIntervalMs);
    env["PSX_OVERLAY_AUTOCOMPILE_OFF"] = "1";
    demo_product::Run run(dir_, {"--headless", "--no-launcher"}, env, demo_namespaces::read_only_folder_prefix());
    ASSERT_EQ(run.wait(kRunDeadline), 0) << run.out() << run.err();
    EXPECT_GT(native_calls_reported(run.out()), 0u) << run.out();
}

}  // namespace
