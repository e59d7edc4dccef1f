// Readers of what the fixture builds and the translator wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/fixture/elf_file.h"

namespace xlat_test {

// A file that cannot be opened reads as an empty string without a test failure of its own. Binary
// mode keeps the bytes unchanged.
inline std::string read_text(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failed read is recorded as a non-fatal failure, so the calling test runs on.
inline fixture::ElfFile read_elf(const char* path)
{
    fixture::ElfFile elf;
    std::string error;
    EXPECT_TRUE(fixture::elf_read_file(path, &elf, &error)) << error;
    return elf;
}

// An unknown name fails the test without ending it and yields 0.
inline uint32_t symbol(const fixture::ElfFile& elf, const char* name)
{
    const auto value = elf.symbol_value(name);
    EXPECT_TRUE(value.has_value()) << name;
    return value.value_or(0);
}

}  // namespace xlat_test
