// The overlay code cache as the program uses it: our BIOS boots a program from its disc that loads
// code from that disc and calls it every frame. With `overlay_cache = true` and our build step
// (the fixture translator and gcc) as `overlay_autocompile_cmd` in game.toml, the first run
// captures the code, compiles it in the background and publishes a shard; the next run calls the
// shard natively from its start. The fingerprint log shows both paths: the native calls, and the
// interpreter's runs of the same candidates when native execution is switched off, with the same
// results for the same inputs.
#include <gtest/gtest.h>

#include <signal.h>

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
        dir_ = folder_.path();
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
        fs::copy_file(CORVANE_GUEST_EXE_ovl_caller, dir_ / kGameId);

        capture_ = dir_ / "overlay_captures.json";
        const fs::path cache = dir_ / "cache";
        // Where the loader looks for this game's gcc shards.
        const fs::path game_toml = dir_ / "game.toml";
        write_game_toml(game_toml, disc.cue, fs::path());
        shards_ = shard_test::tag_folder(cache, "gcc", kGameId,
                                         overlay_codegen_config_hash(CorvaneV4::load_game_config(game_toml)));
        write_game_toml(game_toml, disc.cue, shards_);
    }

    void write_game_toml(const fs::path& path, const fs::path& cue, const fs::path& shards) const
    {
        const std::string command = "/bin/sh " + quoted(CORVANE_COMPILE_OVERLAYS) + " --captures " +
                                    quoted(capture_) + " --zodevuvu " + quoted(CORVANE_FIXTURE_TRANSLATOR) +
                                    " --runtime-include " + quoted(CORVANE_SOURCE_DIR) + " --out-dir " +
                                    quoted(shards) + " --cps --compiler gcc";
        std::ofstream(path) << "[game]\nname = \"Overlay caller\"\nid = \"" << kGameId << "\"\nexe = "
                            << toml_text((dir_ / kGameId).string()) << "\ndisc = " << toml_text(cue.string())
                            << "\n[zodevuvu]\nseeds = \"seeds.txt\"\n[runtime]\noverlay_cache = true\noverlay_autocompile_cmd = " << toml_text(command)
                            << "\n";
    }

    bool shard_published() const
    {
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(shards_, ec))
            if (e.path().extension() == ".so")
                return true;
        return false;
    }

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
    fs::path dir_, capture_, shards_;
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
}

}  // namespace
