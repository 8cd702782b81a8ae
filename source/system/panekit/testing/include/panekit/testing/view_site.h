// A view's site for the tests and client programs that make a plug-in's view: it takes every notice.
#pragma once

#include <panekit/testing/ui_notimpl.h>
#include <panekit/ui.h>

#include <win/atlcom.h>

namespace panekit::testing {

class null_view_site : public CComObjectRootEx<CComSingleThreadModel>,
                       public krx::testing::notimpl<ui::IViewSite> {
public:
    BEGIN_COM_MAP(null_view_site)
    COM_INTERFACE_ENTRY(ui::IViewSite)
    END_COM_MAP()
    HRESULT ViewGotFocus(IUnknown*) override { return S_OK; }
    HRESULT ViewLostFocus(IUnknown*) override { return S_OK; }
    HRESULT Notify(UINT, UINT) override { return S_OK; }
};

} // namespace panekit::testing
