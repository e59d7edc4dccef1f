// The file prompt of the BIOS and disc resolution: an open-file dialog, or in a headless run a line
// on standard error that names the command-line option to use instead.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// (display text, patterns separated by ';'), e.g. ("PlayStation BIOS (*.bin)", "*.bin").
using FileFilterList = std::vector<std::pair<std::string, std::string>>;

// The headless refusal for a prompt, as printed.
std::string headless_prompt_text(const std::string& title, const char* option);

// True when the player chose a file (stored in `out`); false for headless, cancel or no dialog,
// leaving `out` unchanged. The choice is not validated here.
bool pick_runtime_file(const std::string& title, const FileFilterList& filters, std::filesystem::path* out,
                       const char* option);
