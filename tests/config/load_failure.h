// The message a failed config load throws, or "(loaded)" when the load succeeds.
#pragma once

#include <stdexcept>
#include <string>

namespace corvane_test {

template <class Load>
std::string load_failure(Load&& load)
{
    try {
        load();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(loaded)";
}

}  // namespace corvane_test
