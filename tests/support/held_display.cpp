// A window test process holds one connection to the display from its start to its end. An X server
// started without -noreset (xvfb-run's default) resets when its last client leaves and drops a
// connection made while it resets; SDL then quietly takes its offscreen driver. A test that closes
// its window (SDL_Quit) and opens the next one would meet that reset whenever no other client is
// connected, so the process stays a client itself. Without a display nothing is held.
#include <gtest/gtest.h>

#include <cstdlib>

// After gtest: Xlib's None macro would rename a type of gtest's.
#include <X11/Xlib.h>

namespace {

class HeldDisplay : public testing::Environment {
public:
    void SetUp() override
    {
        const char* name = std::getenv("DISPLAY");
        if (name != nullptr && name[0] != '\0')
            display_ = XOpenDisplay(name);
    }
    void TearDown() override
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
        display_ = nullptr;
    }

private:
    Display* display_ = nullptr;
};

// gtest owns and deletes the environment.
[[maybe_unused]] testing::Environment* const s_held = testing::AddGlobalTestEnvironment(new HeldDisplay);

}  // namespace
