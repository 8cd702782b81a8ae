// The event log node: the class UI of the event log service and the instance UI of one server's event log,
// a leaf under the server whose one view is the log's.
#include "nodes.h"

#include "event_log_view.h"

#include "ryn_ui_resource_ids.h"

#include <panekit/templates.h>

#include <modulekit/service_contract.h>

namespace ryn_ui {

namespace {

// Name, description, programmatic name and icon, the same for the class and for each instance.
template <class T>
class event_log_information : public IInformationImpl<T> {
public:
    void query_name(bool alternative, WCHAR* buffer, UINT length) {
        this->load_string(alternative ? IDS_EVENT_LOG_LONG_NAME : IDS_EVENT_LOG_NAME, buffer, length);
    }
    void query_description(bool, WCHAR* buffer, UINT length) {
        this->load_string(IDS_EVENT_LOG_DESCRIPTION, buffer, length);
    }
    void query_programmatic_name(bool, WCHAR* buffer, UINT length) {
        this->load_string(IDS_EVENT_LOG_PROGID, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return this->load_icon(IDI_EVENT_LOG, cx, cy); }
};

class CTallogClassUI : public CComObjectRootEx<CComSingleThreadModel>,
                       public CClassUI<CTallogClassUI>,
                       public event_log_information<CTallogClassUI> {
public:
    BEGIN_COM_MAP(CTallogClassUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()
};

class CTallogUI : public CComObjectRootEx<CComSingleThreadModel>,
                  public CInstanceUI<CTallogUI, IEventLog>,
                  public event_log_information<CTallogUI>,
                  public ui::INode2,
                  public ui::IMenu2,
                  public ui::IViewable {
public:
    BEGIN_COM_MAP(CTallogUI)
    COM_INTERFACE_ENTRY(ui::INode2)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::IViewable)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()

    // The server's object service, through the event log's site.
    HRESULT GetContainer(IUnknown** container) override {
        if (!container)
            return E_POINTER;
        *container = nullptr;
        krx::com::com_ptr<IServiceControl> control;
        krx::com::com_ptr<IServiceSite> site;
        if (!m_object || FAILED(m_object->QueryInterface(IID_IServiceControl, control.put_void())) ||
            FAILED(control->GetSite(site.put())) || !site ||
            FAILED(site->GetObjectService(IID_IUnknown, reinterpret_cast<void**>(container))))
            return E_UNEXPECTED;
        return S_OK;
    }
    HRESULT GetChildCount(DWORD, LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT EnumChildren(DWORD, IEnumUnknown**) override { return E_NOTIMPL; }

    // No commands of its own.
    HRESULT QueryMenu(const MENUCONTEXT*, HMENU, UINT*, UINT, UINT) override { return S_OK; }
    HRESULT ExecuteCommand(const MENUCONTEXT*, UINT) override { return S_OK; }

    // One view, the log's.
    HRESULT GetViewCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT CreateView(ULONG index, REFIID riid, void** view) override {
        if (!view)
            return E_POINTER;
        *view = nullptr;
        if (index != 0)
            return E_INVALIDARG;
        return create_event_log_view(m_object.get(), riid, view);
    }
    HRESULT GetViewInfo(ULONG, DWORD, void**) override { return E_NOTIMPL; }
};

} // namespace

HRESULT create_event_log_class_ui(REFIID riid, void** result) {
    return CClassUI<CTallogClassUI>::create(riid, result);
}

HRESULT create_event_log_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CTallogUI, IEventLog>::create(object, outer, inner);
}

} // namespace ryn_ui
