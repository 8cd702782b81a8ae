// What the views' tests share: a view site that accepts everything and records nothing, the sinks a fake
// has connected, and a text in task memory as a server hands it out.
#pragma once

#include <panekit/ui.h>
#include <panekit/testing/ui_notimpl.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/ocidl.h>

#include <cstring>
#include <string>
#include <vector>

namespace bandwidth_view_testing {

class fake_site : public CComObjectRootEx<CComSingleThreadModel>,
                  public krx::testing::notimpl<ui::IViewSite> {
public:
    BEGIN_COM_MAP(fake_site)
    COM_INTERFACE_ENTRY(ui::IViewSite)
    END_COM_MAP()
    HRESULT ViewGotFocus(IUnknown*) override { return S_OK; }
    HRESULT ViewLostFocus(IUnknown*) override { return S_OK; }
    HRESULT Notify(UINT, UINT) override { return S_OK; }
};

// The sinks connected now to object's connection point of iid (an IConnectionPointImpl base), each as I.
template <class I, const IID* iid, class T>
std::vector<krx::com::com_ptr<I>> advised_sinks(T& object) {
    std::vector<krx::com::com_ptr<I>> all;
    object.Lock();
    for (auto& c : static_cast<IConnectionPointImpl<T, iid>&>(object).connections()) {
        krx::com::com_ptr<I> sink;
        c.sink->QueryInterface(*iid, sink.put_void());
        all.push_back(sink);
    }
    object.Unlock();
    return all;
}

inline WCHAR* task_text(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

} // namespace bandwidth_view_testing
