// Keys for another process's window on the test's X display (Xvfb): the window is found by the
// process id its toolkit stores in _NET_WM_PID, and a key goes to it as a press and, separately, a
// release, as a player's key would.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/types.h>

#include <vector>

namespace corvane_test {

class X11Keys {
public:
    X11Keys() : display_(XOpenDisplay(nullptr)) {}
    ~X11Keys()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    X11Keys(const X11Keys&) = delete;
    X11Keys& operator=(const X11Keys&) = delete;

    bool connected() const { return display_ != nullptr; }
    Display* display() const { return display_; }

    // The first window, top-level or below, that names process pid; 0 while there is none. Other
    // tests share the display, so a window seen in the tree may be gone by the time it is asked
    // about: those errors are ignored for the walk instead of ending this process.
    Window window_of(pid_t pid) const
    {
        const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", True);
        if (pid_atom == None)
            return 0;
        XSync(display_, False);
        const XErrorHandler previous = XSetErrorHandler(ignore_error);
        const Window found = find_window(pid, pid_atom);
        XSync(display_, False);
        XSetErrorHandler(previous);
        return found;
    }

    void press(Window w, KeySym key) const { send(w, key, KeyPress, KeyPressMask); }
    void release(Window w, KeySym key) const { send(w, key, KeyRelease, KeyReleaseMask); }

private:
    static int ignore_error(Display*, XErrorEvent*) { return 0; }

    Window find_window(pid_t pid, Atom pid_atom) const
    {
        std::vector<Window> pending{DefaultRootWindow(display_)};
        while (!pending.empty()) {
            const Window w = pending.back();
            pending.pop_back();
            if (window_pid(w, pid_atom) == pid)
                return w;
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display_, w, &root, &parent, &children, &count) != 0 && children != nullptr) {
                pending.insert(pending.end(), children, children + count);
                XFree(children);
            }
        }
        return 0;
    }

    long window_pid(Window w, Atom pid_atom) const
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(display_, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr) {
            if (type == XA_CARDINAL && format == 32 && items == 1)
                pid = *reinterpret_cast<const long*>(data);
            XFree(data);
        }
        return pid;
    }

    void send(Window w, KeySym key, int type, long mask) const
    {
        XKeyEvent e{};
        e.type = type;
        e.display = display_;
        e.window = w;
        e.root = DefaultRootWindow(display_);
        e.subwindow = None;
        // Times far apart, so a release just before a press is not taken for a key's auto-repeat.
        time_ += kEventGapMs;
        e.time = time_;
        e.same_screen = True;
        e.keycode = XKeysymToKeycode(display_, key);
        XSendEvent(display_, w, True, mask, reinterpret_cast<XEvent*>(&e));
        XSync(display_, False);
    }

    static constexpr Time kEventGapMs = 100;
    Display* display_;
    mutable Time time_ = 0;
};

}  // namespace corvane_test
