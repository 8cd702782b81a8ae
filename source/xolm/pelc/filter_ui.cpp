// The fault-status filter's class UI and instance UI: both only name and show the filter, alike. The
// server's address filter has no row in the class table and gets no UI.
#include "uis.h"

#include "pelc_resource_ids.h"

#include <panekit/templates.h>

namespace pelc {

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
    HICON query_icon(DWORD, int cx, int cy) { return IInformationImpl<T>::load_icon(IDI_FILTER, cx, cy); }

private:
    static void load(UINT id, WCHAR* buffer, UINT length) {
        if (length == 0)
            com::raise(E_INVALIDARG, nullptr);
        IInformationImpl<T>::load_string(id, buffer, length);
    }
};

class CFaultStatusFilterClassUI : public CComObjectRootEx<CComSingleThreadModel>,
                                  public CClassUI<CFaultStatusFilterClassUI>,
                                  public filter_information<CFaultStatusFilterClassUI> {
public:
    BEGIN_COM_MAP(CFaultStatusFilterClassUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()
};

class CFaultStatusFilterUI : public CComObjectRootEx<CComSingleThreadModel>,
                             public CInstanceUI<CFaultStatusFilterUI>,
                             public filter_information<CFaultStatusFilterUI> {
public:
    BEGIN_COM_MAP(CFaultStatusFilterUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()

    // Keeps nothing of the filter object.
    HRESULT bind(IUnknown*) { return S_OK; }
};

} // namespace

HRESULT create_fault_status_filter_class_ui(REFIID iid, void** result) {
    return CClassUI<CFaultStatusFilterClassUI>::create(iid, result);
}

HRESULT create_fault_status_filter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CFaultStatusFilterUI>::create(object, outer, inner);
}

} // namespace pelc
