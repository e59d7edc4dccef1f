/*
 * Holds the folder for diagnostic dumps and joins requested file names to it after checking their
 * form.
 */
#include "runtime/core/diag_folder.h"

#include <string_view>

namespace {

std::filesystem::path s_folder = ".";

}  // namespace

const std::filesystem::path& diag_folder() { return s_folder; }

void diag_folder_set(const std::filesystem::path& folder) { s_folder = folder; }

bool diag_folder_file(const char* name, std::filesystem::path* out, std::string* error)
{
    // A null name is treated as empty and refused with the same message; out is written only on
    // success.
    const std::string_view text = name != nullptr ? name : "";
    const bool plain = !text.empty() && text != "." && text != ".." && text.find_first_of("/\\") == std::string_view::npos;
    if (!plain) {
        if (error != nullptr)
            *error = "The name \"" + std::string(text) + "\" is not a plain file name.";
        return false;
    }
    *out = s_folder / std::string(text);
    return true;
}
