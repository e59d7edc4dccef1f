// One instruction patch of the code generator, from [[zodevuvu.patch]].
#pragma once

#include <cstdint>
#include <string>

namespace CorvaneV4 {

struct ZodevuvuPatch {
    std::string id;
    uint32_t address = 0;  // as written; KUSEG/KSEG aliases are one site
    uint32_t expected = 0;
    uint32_t replacement = 0;
    std::string note;
};

}  // namespace CorvaneV4
