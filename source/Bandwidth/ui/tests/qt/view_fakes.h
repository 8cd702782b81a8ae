// What the views' tests share: a view site that accepts everything and records nothing, and a text in task
// memory as a server hands it out.
#pragma once

#include <panekit/ui.h>

#include <win/atlcom.h>
#include <win/combaseapi.h>

#include <cstring>
#include <string>

namespace bandwidth_view_testing {

class fake_site : public CComObjectRootEx<CComSingleThreadModel>, public ui::IViewSite {
public:
    BEGIN_COM_MAP(fake_site)
    COM_INTERFACE_ENTRY(ui::IViewSite)
    END_COM_MAP()
    HRESULT ViewGotFocus(IUnknown*) override { return S_OK; }
    HRESULT ViewLostFocus(IUnknown*) override { return S_OK; }
    HRESULT QueryHost(REFIID, void**) override { return E_NOTIMPL; }
    HRESULT Reserved(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT OpenObject(IUnknown*) override { return E_NOTIMPL; }
    HRESULT Navigate(IUnknown*) override { return E_NOTIMPL; }
    HRESULT Notify(UINT, UINT) override { return S_OK; }
};

inline WCHAR* task_text(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

} // namespace bandwidth_view_testing
