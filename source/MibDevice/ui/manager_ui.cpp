// The SNMP modem driver's manager: its class UI and the part of one manager's compound UI, bound to the
// manager's ISnmpManager.
#include "uis.h"

#include "qx520l_ui_resource_ids.h"

#include <MibDevice/mib_device.h>
#include <panekit/templates.h>

namespace qx520l_ui {

namespace {

// The names both UIs give: the name in either wording; no description and no programmatic name.
template <class T>
class manager_information : public IInformationImpl<T> {
public:
    void query_name(bool alternative, WCHAR* buffer, UINT length) {
        if (length == 0)
            com::raise(E_INVALIDARG, nullptr);
        IInformationImpl<T>::load_string(alternative ? IDS_MANAGER_LONG_NAME : IDS_MANAGER_NAME, buffer,
                                         length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return IInformationImpl<T>::load_icon(IDI_MANAGER, cx, cy); }
};

class CManagerClassUI : public CComObjectRootEx<CComSingleThreadModel>,
                        public CClassUI<CManagerClassUI>,
                        public manager_information<CManagerClassUI> {
public:
    BEGIN_COM_MAP(CManagerClassUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()
};

class CManagerInstanceUI : public CComObjectRootEx<CComSingleThreadModel>,
                           public CInstanceUI<CManagerInstanceUI, ISnmpManager>,
                           public manager_information<CManagerInstanceUI> {
public:
    BEGIN_COM_MAP(CManagerInstanceUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()
};

} // namespace

HRESULT create_manager_class_ui(REFIID iid, void** result) {
    return CClassUI<CManagerClassUI>::create(iid, result);
}

HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CManagerInstanceUI, ISnmpManager>::create(object, outer, inner);
}

} // namespace qx520l_ui
