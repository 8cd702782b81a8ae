// The status event filter's class UI and instance UI: both only name and show the filter, alike for every
// filter object.
#include "uis.h"

#include "qx520l_ui_resource_ids.h"

#include <panekit/templates.h>

namespace qx520l_ui {

namespace {

template <class T>
class filter_information : public IInformationImpl<T> {
public:
    void query_name(bool alternative, WCHAR* buffer, UINT length) {
        load(alternative ? IDS_FILTER_LONG_NAME : IDS_FILTER_NAME, buffer, length);
    }
    void query_description(bool alternative, WCHAR* buffer, UINT length) {
        load(alternative ? IDS_FILTER_LONG_DESCRIPTION : IDS_FILTER_DESCRIPTION, buffer, length);
    }
    void query_programmatic_name(bool, WCHAR* buffer, UINT length) {
        load(IDS_FILTER_TYPE_NAME, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) {
        return IInformationImpl<T>::load_icon(IDI_STATUS_FILTER, cx, cy);
    }

private:
    // A buffer of no characters cannot hold the terminator.
    static void load(UINT id, WCHAR* buffer, UINT length) {
        if (length == 0)
            com::raise(E_INVALIDARG, nullptr);
        IInformationImpl<T>::load_string(id, buffer, length);
    }
};

class CStatusEventFilterClassUI : public CComObjectRootEx<CComSingleThreadModel>,
                                  public CClassUI<CStatusEventFilterClassUI>,
                                  public filter_information<CStatusEventFilterClassUI> {
public:
    BEGIN_COM_MAP(CStatusEventFilterClassUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()
};

class CStatusEventFilterUI : public CComObjectRootEx<CComSingleThreadModel>,
                             public CInstanceUI<CStatusEventFilterUI>,
                             public filter_information<CStatusEventFilterUI> {
public:
    BEGIN_COM_MAP(CStatusEventFilterUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()

    // Asks nothing of the filter object and keeps nothing of it.
    HRESULT bind(IUnknown*) { return S_OK; }
};

} // namespace

HRESULT create_status_filter_class_ui(REFIID iid, void** result) {
    return CClassUI<CStatusEventFilterClassUI>::create(iid, result);
}

HRESULT create_status_filter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CStatusEventFilterUI>::create(object, outer, inner);
}

} // namespace qx520l_ui
