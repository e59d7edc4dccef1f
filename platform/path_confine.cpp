#include "platform/path_confine.h"

namespace platform {

bool confine_path(const std::filesystem::path& root, std::string_view relative, std::filesystem::path* out,
                  std::string* error)
{
    auto refuse = [&](const char* why) {
        if (error)
            *error = "The path \"" + std::string(relative) + "\" " + why + ".";
        return false;
    };
    if (relative.empty())
        return refuse("is empty");
    // Backslashes are folder separators in names written for the Windows build; treat them so here
    // rather than letting "..\\x" pass as one odd file name.
    std::string normal(relative);
    for (char& c : normal)
        if (c == '\\')
            c = '/';
    const std::filesystem::path rel(normal);
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory())
        return refuse("must be relative");

    std::filesystem::path joined = root;
    bool any = false;
    for (const auto& part : rel) {
        if (part == "..")
            return refuse("must not contain \"..\"");
        if (part.empty() || part == ".")
            continue;
        joined /= part;
        any = true;
    }
    if (!any)
        return refuse("names no file");
    *out = joined;
    return true;
}

}  // namespace platform
