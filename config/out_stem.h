// The file-name stem of the code generator's output when [zodevuvu] names none: taken from the
// executable's file name, for game.toml and for the BIOS profile alike.
#pragma once

#include <string>

namespace CorvaneV4 {

// The last component of an image path as written (either separator); empty when it ends in one.
std::string exe_file_name(const std::string& text);
// The stem of an executable's file name: a ".bin" or ".exe" ending (any case) is dropped.
std::string derive_out_stem(const std::string& name);

}  // namespace CorvaneV4
