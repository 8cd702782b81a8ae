// ui::IWindow and ui::IView over a class's window.
#pragma once

#include <panekit/templates/detail.h>

// ui::IWindow over T's window.
template <class T, class I = ui::IWindow>
class IWindowImpl : public I {
public:
    HRESULT GetWindow(HWND* window) override {
        if (!window)
            return E_POINTER;
        *window = m_window;
        return S_OK;
    }

protected:
    HWND m_window = nullptr;
};

// ui::IView: the window comes from T's hook create_window (HWND parent, const RECT&, DWORD style) ->
// HWND, which its toolkit part implements; the style is T::window_style() (WS_CHILD | WS_CLIPCHILDREN by
// default) without WS_VISIBLE, so a view is always made hidden and its host shows it.
template <class T, class I = ui::IView>
class IViewImpl : public IWindowImpl<T, I> {
public:
    HRESULT Create(IUnknown* site, HWND parent, const RECT* rect, HWND* window) override {
        if (!site || !rect || !window)
            return E_POINTER;
        *window = nullptr;
        return com::guarded([&]() -> HRESULT {
            HRESULT hr = site->QueryInterface(ui::IID_IViewSite, m_site.put_void());
            if (FAILED(hr))
                return hr;
            T& self = static_cast<T&>(*this);
            HWND made = self.create_window(parent, *rect, self.window_style() & ~WS_VISIBLE);
            if (!made) {
                m_site.reset();
                return E_UNEXPECTED;
            }
            this->m_window = made;
            *window = made;
            return S_OK;
        });
    }

    HRESULT Destroy() override {
        return com::guarded([&] {
            if (HWND window = std::exchange(this->m_window, nullptr))
                DestroyWindow(window);
            m_site.reset();
        });
    }

    DWORD window_style() { return WS_CHILD | WS_CLIPCHILDREN; }
    HWND create_window(HWND, const RECT&, DWORD) { return nullptr; }

    // The host's site, from Create to Destroy; null otherwise.
    ui::IViewSite* site() const noexcept { return m_site.get(); }

private:
    krx::com::com_ptr<ui::IViewSite> m_site;
};
