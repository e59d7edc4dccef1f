/*
 * Works on text alone and touches no file: one function cuts a path to its last component, the
 * other drops a four-character executable ending from a name.
 */
#include "config/out_stem.h"

#include "config/toml_fields.h"

namespace CorvaneV4 {

std::string exe_file_name(const std::string& text)
{
    const size_t slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string derive_out_stem(const std::string& name)
{
    constexpr size_t kEndingSize = 4;
    if (name.size() < kEndingSize)
        return name;
    const std::string ending = toml_fields::lowercase(name.substr(name.size() - kEndingSize));
    // "GAME.EXE" gives "GAME", while "SLUS_012.34" has neither ending and stays whole.
    return (ending == ".bin" || ending == ".exe") ? name.substr(0, name.size() - kEndingSize) : name;
}

}  // namespace CorvaneV4
