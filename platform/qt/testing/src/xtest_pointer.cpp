/*
 * Drives the X pointer and moves windows by title through libX11 and libXtst, both loaded with
 * dlopen. The constructor loads the libraries, resolves the functions, opens a display connection
 * and checks for XTest, and a step that fails throws, so a constructed object has a working
 * connection. The pointer methods send a request and then sync, so the server has processed it
 * when they return. The function table must outlive the connection, since closing the display goes
 * through it.
 */
#include <krx/qt/testing/xtest_pointer.h>

#include <dlfcn.h>
#include <stdexcept>

namespace krx::qt::testing {

// The few entry points used, bound at run time (the build has no X development headers).
struct xtest_pointer::library {
    // Both handles start null and the destructor skips a null one, so a table whose loading
    // stopped half-way can still be deleted.
    void* x11 = nullptr;
    void* xtst = nullptr;
    void* (*open_display)(const char*) = nullptr;
    int (*close_display)(void*) = nullptr;
    int (*sync)(void*, int) = nullptr;
    int (*query_extension)(void*, int*, int*, int*, int*) = nullptr;
    int (*fake_motion)(void*, int, int, int, unsigned long) = nullptr;
    int (*fake_button)(void*, unsigned, int, unsigned long) = nullptr;
    unsigned long (*default_root)(void*) = nullptr;
    unsigned long (*intern_atom)(void*, const char*, int) = nullptr;
    int (*query_tree)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**,
                      unsigned*) = nullptr;
    int (*get_property)(void*, unsigned long, unsigned long, long, long, int, unsigned long, unsigned long*,
                        int*, unsigned long*, unsigned long*, unsigned char**) = nullptr;
    int (*move_window)(void*, unsigned long, int, int) = nullptr;
    int (*free)(void*) = nullptr;
    using error_handler = int (*)(void*, void*);
    // XSetErrorHandler returns the handler it replaces, and the setting holds for the whole
    // process, so a caller must put the old one back.
    error_handler (*set_error_handler)(error_handler) = nullptr;

    // libXtst depends on libX11, so it is closed first. The display must be closed before this
    // runs, because the function pointers lead into these libraries.
    ~library() {
        if (xtst)
            dlclose(xtst);
        if (x11)
            dlclose(x11);
    }
};

namespace {

// F is deduced from the field passed in, so the untyped address from dlsym gets that field's
// signature. A missing symbol throws with its name rather than leaving a null pointer to be called
// later.
template <class F>
void bind(void* handle, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(handle, name));
    if (!f)
        throw std::runtime_error(std::string("xtest_pointer: no ") + name);
}

} // namespace

// A constructor that throws gets no destructor call, so the catch block releases what was
// acquired. display_ starts null to tell it whether a connection was opened.
xtest_pointer::xtest_pointer(const std::string& display) : lib_(new library), display_(nullptr) {
    try {
        lib_->x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        lib_->xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib_->x11 || !lib_->xtst)
            throw std::runtime_error("xtest_pointer: libX11 or libXtst cannot be loaded");
        bind(lib_->x11, "XOpenDisplay", lib_->open_display);
        bind(lib_->x11, "XCloseDisplay", lib_->close_display);
        bind(lib_->x11, "XSync", lib_->sync);
        bind(lib_->x11, "XDefaultRootWindow", lib_->default_root);
        bind(lib_->x11, "XInternAtom", lib_->intern_atom);
        bind(lib_->x11, "XQueryTree", lib_->query_tree);
        bind(lib_->x11, "XGetWindowProperty", lib_->get_property);
        bind(lib_->x11, "XMoveWindow", lib_->move_window);
        bind(lib_->x11, "XFree", lib_->free);
        bind(lib_->x11, "XSetErrorHandler", lib_->set_error_handler);
        bind(lib_->xtst, "XTestQueryExtension", lib_->query_extension);
        bind(lib_->xtst, "XTestFakeMotionEvent", lib_->fake_motion);
        bind(lib_->xtst, "XTestFakeButtonEvent", lib_->fake_button);
        display_ = lib_->open_display(display.c_str());
        if (!display_)
            throw std::runtime_error("xtest_pointer: cannot open display " + display);
        int event = 0, error = 0, major = 0, minor = 0;
        if (!lib_->query_extension(display_, &event, &error, &major, &minor))
            throw std::runtime_error("xtest_pointer: display " + display + " has no XTest");
    } catch (...) {
        // A non-null display_ means that binding had finished, so close_display can be called
        // here.
        if (display_)
            lib_->close_display(display_);
        delete lib_;
        throw;
    }
}

xtest_pointer::~xtest_pointer() {
    lib_->close_display(display_);
    delete lib_;
}

// The coordinates are absolute positions on screen 0, and the last argument is a delay of zero.
void xtest_pointer::move(int x, int y) {
    lib_->fake_motion(display_, 0, x, y, 0);
    // XSync sends the queued request and waits for the server to handle it; the 0 keeps events
    // that have already arrived.
    lib_->sync(display_, 0);
}

void xtest_pointer::press(button b) {
    lib_->fake_button(display_, b, 1, 0);
    lib_->sync(display_, 0);
}

void xtest_pointer::release(button b) {
    lib_->fake_button(display_, b, 0, 0);
    lib_->sync(display_, 0);
}

// X reports a wheel step as a button pressed and released, so one pair makes one step.
void xtest_pointer::notch(button b) {
    press(b);
    release(b);
}

// Looks at the root window's direct children and moves each one whose _NET_WM_NAME equals the
// title byte for byte. The result is false if none matched or the tree could not be read.
bool xtest_pointer::move_window(const std::string& title, int x, int y) {
    const unsigned long name = lib_->intern_atom(display_, "_NET_WM_NAME", 0);
    unsigned long root = 0, parent = 0;
    unsigned long* windows = nullptr;
    unsigned count = 0;
    // A window that goes away meanwhile (a menu, a drag's icon) is no failure: Xlib's own handler would end
    // the process.
    const auto old_handler = lib_->set_error_handler([](void*, void*) { return 0; });
    if (!lib_->query_tree(display_, lib_->default_root(display_), &root, &parent, &windows, &count)) {
        lib_->set_error_handler(old_handler);
        return false;
    }
    bool moved = false;
    for (unsigned i = 0; i < count; ++i) {
        // The 1024 below counts 32-bit units, so up to 4096 bytes of a title are read.
        unsigned long type = 0, items = 0, after = 0;
        int format = 0;
        unsigned char* value = nullptr;
        // 0 is Success and AnyPropertyType.
        if (lib_->get_property(display_, windows[i], name, 0, 1024, 0, 0, &type, &format, &items, &after,
                               &value) != 0 ||
            !value)
            continue;
        // items counts bytes only when format is 8, so the format is tested before the length is
        // used.
        const bool titled = format == 8 && std::string(reinterpret_cast<const char*>(value), items) == title;
        lib_->free(value);
        if (titled) {
            lib_->move_window(display_, windows[i], x, y);
            moved = true;
        }
    }
    if (windows)
        lib_->free(windows);
    // Errors from the moves arrive asynchronously. Syncing first brings them in while the quiet
    // handler is still set; restored earlier, the old handler would receive them.
    lib_->sync(display_, 0);
    lib_->set_error_handler(old_handler);
    return moved;
}

} // namespace krx::qt::testing
