// A window test process holds the display: what one of its connections leaves on the display is
// still there for the next one, as the server does not reset when a test closes its window.
#include <gtest/gtest.h>
#include <unistd.h>

// After gtest: Xlib's None macro would rename a type of gtest's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

constexpr const char* kMark = "CORVANE_HELD_DISPLAY_MARK";

TEST(HeldDisplay, WhatAClosedConnectionLeftIsThereForTheNextOne)
{
    Display* first = XOpenDisplay(nullptr);
    ASSERT_NE(first, nullptr) << "needs a display (run under xvfb-run)";
    const long left = long(getpid());
    XChangeProperty(first, DefaultRootWindow(first), XInternAtom(first, kMark, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&left), 1);
    XCloseDisplay(first);

    Display* next = XOpenDisplay(nullptr);
    ASSERT_NE(next, nullptr) << "the display dropped the next connection (it was resetting)";
    const Atom mark = XInternAtom(next, kMark, True);
    EXPECT_NE(mark, Atom(None)) << "the display reset when the first connection closed";
    if (mark != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(next, DefaultRootWindow(next), mark, 0, 1, True, XA_CARDINAL, &type, &format, &count,
                           &after, &data);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(*reinterpret_cast<const long*>(data), left);
        XFree(data);
    }
    XCloseDisplay(next);
}

}  // namespace
