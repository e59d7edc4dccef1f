// Small text helpers of the shell.
#pragma once

#include <string>

// The text without leading and trailing white space (space, \t, \n, \v, \f, \r).
std::string trim_copy(const std::string& text);
// ASCII letters in upper resp. lower case; other bytes unchanged (paths and serials are UTF-8).
std::string ascii_upper(std::string text);
std::string ascii_lower(std::string text);
