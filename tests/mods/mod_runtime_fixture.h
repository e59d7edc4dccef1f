// A machine with guest memory, a mods folder and a small stock disc of Mode 2 sectors, for the
// mod runtime's tests: packages are written as manifests, the runtime initialised on the folder
// and the plan committed against the disc.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_disc_image.h"
#include "mods/mod_runtime.h"
#include "runtime/core/memory.h"
#include "runtime/interp/interp_fallback.h"
#include "tests/mods/mod_test_store.h"

namespace mods_test {

inline constexpr uint32_t kEntryPc = 0x80010000;
inline constexpr uint32_t kDiscSectors = 8;
inline constexpr uint8_t kForm2 = 0x20;

// Byte k of raw sector lba on the stock disc: a pattern, with the mode and submode bytes set.
inline uint8_t stock_byte(uint32_t lba, uint32_t k, uint8_t submode = 0)
{
    if (k == 15)
        return 2;
    if (k == 18)
        return submode;
    return uint8_t(lba * 31 + k * 7 + (k >> 8));
}

inline std::vector<uint8_t> stock_sector(uint32_t lba, uint8_t submode = 0)
{
    std::vector<uint8_t> s(CorvaneV4::kModRawSectorSize);
    for (uint32_t k = 0; k < s.size(); ++k)
        s[k] = stock_byte(lba, k, submode);
    return s;
}

// Two lowercase hex digits per byte.
inline std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char* d = "0123456789abcdef";
    std::string t;
    for (uint8_t b : bytes)
        t += std::string{d[b >> 4], d[b & 15]};
    return t;
}

// The stock user byte at a user-data offset of the disc.
inline uint8_t stock_user_byte(uint64_t offset)
{
    return stock_byte(uint32_t(offset >> 11), uint32_t(CorvaneV4::kModUserDataOffset + (offset & 0x7FF)));
}

inline std::string package_with(const std::string& body)
{
    return manifest("m", "1.0.0", feature("f", true) + body);
}

inline std::string main_write(uint32_t address, const std::string& expected, const std::string& replace)
{
    return "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = " + std::to_string(address) +
           "\nexpected = \"" + expected + "\"\nreplace = \"" + replace + "\"\n";
}

inline std::string disc_write(const char* target, uint64_t offset, const std::string& expected,
                              const std::string& replace)
{
    return std::string("[[patch]]\nfeature = \"f\"\ntarget = \"") + target + "\"\noffset = " + std::to_string(offset) +
           "\nexpected = \"" + expected + "\"\nreplace = \"" + replace + "\"\n";
}

class RuntimeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        memory_init(store_.folder.write_blank_bios().c_str());
        interp_install_dispatch_fallback();
        disc_ = store_.root() / "disc.bin";
        std::string bytes;
        for (uint32_t lba = 0; lba < kDiscSectors; ++lba) {
            const std::vector<uint8_t> s = stock_sector(lba, lba == 3 ? kForm2 : 0);
            bytes.append(s.begin(), s.end());
        }
        store_.write("disc.bin", bytes);
    }

    // Installs the package text (package "m" unless the text names another), initialises the
    // runtime on the folder and commits against the stock disc.
    void commit(const std::string& package_text)
    {
        store_.install(package_text);
        std::string error;
        ASSERT_TRUE(CorvaneV4::mod_runtime_initialize(store_.root(), "SLUS-00001", kEntryPc, "", &error)) << error;
        ASSERT_TRUE(CorvaneV4::mod_runtime_commit(disc_, &error)) << error;
    }

    static void put_ram(uint32_t address, const std::vector<uint8_t>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            psx_write_byte(address + uint32_t(i), bytes[i]);
    }
    static std::vector<uint8_t> ram(uint32_t address, size_t size)
    {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < size; ++i)
            out.push_back(uint8_t(psx_read_byte(address + uint32_t(i))));
        return out;
    }

    Store store_;
    std::filesystem::path disc_;
};

}  // namespace mods_test
