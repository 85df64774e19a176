// Finding the launcher's window on the X server and telling when it shows its first drawn frame,
// for the benchmarks that run the real program.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <set>

namespace quorix_bench {

// Windows of other clients may vanish while the tree is walked; such errors are expected.
inline int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// The viewable window titled "Quorix-M - Launcher" (0 when there is none).
inline Window FindLauncher(Display* display, Window window) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool match = std::strcmp(name, "Quorix-M - Launcher") == 0;
        XFree(name);
        XWindowAttributes attributes{};
        if (match && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) return window;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) found = FindLauncher(display, children[i]);
        if (children) XFree(children);
    }
    return found;
}

// True once the window shows a drawn launcher frame: a row across its middle (margin, sidebar,
// page panel and their borders) holds several colours; an undrawn window shows one.
inline bool ShowsDrawnFrame(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 8 || attributes.height < 8) return false;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XImage* row = XGetImage(display, DefaultRootWindow(display), x, y + attributes.height / 2,
                            static_cast<unsigned>(attributes.width), 1, AllPlanes, ZPixmap);
    if (!row) return false;
    std::set<unsigned long> colours;
    for (int i = 0; i < attributes.width; ++i) colours.insert(XGetPixel(row, i, 0));
    XDestroyImage(row);
    return colours.size() >= 3;
}

} // namespace quorix_bench
