// What the plug-in's two views share: a server-event sink each view holds while its window lives, the
// window class registered once, the message-only window the toolkit's widget names as its own, and the
// view object made over its server object with its state read.
#pragma once

#include <panekit/templates.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>

#include <krx/com/ptr.h>
#include <win/winuser.h>

namespace bandwidth_console::views {

// One sink (a CNotifySinkImpl) connected to its view's object while the window lives.
template <class Sink>
struct sink_slot {
    krx::com::com_ptr<IUnknown> hold;
    Sink* sink = nullptr;

    // A connection that was refused raises not_expected when required, else that event never arrives.
    template <class View>
    void connect(View* view, bool required) {
        if (sink)
            return;
        CComObject<Sink>* made = nullptr;
        com::check(CComObject<Sink>::CreateInstance(&made));
        hold = krx::com::com_ptr<IUnknown>(made->GetUnknown());
        sink = made;
        sink->attach(view);
        if (required && sink->cookie() == 0)
            throw not_expected{};
    }
    // Unadvised and detached: later events answer E_UNEXPECTED.
    void disconnect() noexcept {
        if (sink)
            sink->detach();
        sink = nullptr;
        hold.reset();
    }
};

// A message-only window of class name (registered once for the process; another copy of the plug-in's code
// in the process, a test's, may have registered it first); null when it cannot be made.
inline HWND make_view_handle(const WCHAR* class_name) {
    WNDCLASSW c{};
    c.lpfnWndProc = &DefWindowProcW;
    c.lpszClassName = class_name;
    if (!RegisterClassW(&c) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return nullptr;
    return CreateWindowExW(0, class_name, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// A new View over object, its state read (View::read), answering riid; released on any failure.
template <class View, class Object>
HRESULT create_view(Object* object, REFIID riid, void** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (!object)
        return E_POINTER;
    return com::guarded([&]() -> HRESULT {
        CComObject<View>* view = nullptr;
        if (HRESULT hr = CComObject<View>::CreateInstance(&view); FAILED(hr))
            return hr;
        krx::com::com_ptr<IUnknown> hold(view->GetUnknown());
        if (HRESULT hr = view->read(object); FAILED(hr))
            return hr;
        return view->QueryInterface(riid, result);
    });
}

} // namespace bandwidth_console::views
