// Fakes for the views' tests: a server object that is its own instance UI (name, status, status
// columns, children), and the source that answers it and keeps the sinks advised on it.
#pragma once

#include <krx-ctrls/tree_model.h>

#include <system/krx.h>
#include <system/testing/krx_notimpl.h>
#include <win/atlcom.h>
#include <win/objidl.h>
#include <krx/testing/ole_notimpl.h>
#include <panekit/testing/ui_notimpl.h>

#include <functional>
#include <utility>
#include <map>
#include <string>
#include <vector>

namespace krx_ctrls_testing {

using krx::com::com_ptr;

// A server object and its instance UI in one: a name, a status (S_FALSE when has_status is false),
// children, and the sinks advised on it. EnumChildren counts its Next calls.
class fake_ui : public CComObjectRootEx<CComSingleThreadModel>,
                public ui::IInformation,
                public ui::INode2,
                public ui::IItemStatus,
                public krx::testing::notimpl<IEnumUnknown>,
                public krx::testing::notimpl<IContainer> {
public:
    BEGIN_COM_MAP(fake_ui)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY_FUNC(ui::IID_INode2, 0, node_entry)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()

    static com_ptr<fake_ui> make(std::u16string name, bool is_node = true) {
        CComObject<fake_ui>* object = nullptr;
        CComObject<fake_ui>::CreateInstance(&object);
        object->name = std::move(name);
        object->is_node = is_node;
        return com_ptr<fake_ui>(object);
    }
    static HRESULT node_entry(void* self, REFIID, void** result, DWORD_PTR) {
        auto* me = static_cast<fake_ui*>(self);
        if (!me->is_node) {
            *result = nullptr;
            return E_NOINTERFACE;
        }
        *result = static_cast<ui::INode2*>(me);
        me->AddRef();
        return S_OK;
    }

    // IInformation
    HRESULT QueryName(DWORD, LPWSTR buffer, UINT length) override {
        if (while_naming)
            std::exchange(while_naming, nullptr)();
        if (fail_name)
            return E_FAIL;
        const std::size_t n = std::min<std::size_t>(name.size(), length - 1);
        std::copy_n(name.begin(), n, buffer);
        buffer[n] = 0;
        return S_OK;
    }
    HRESULT QueryIcon(DWORD, int, int, HICON* answer) override {
        *answer = icon;
        return icon ? S_OK : S_FALSE;
    }
    // INode2
    HRESULT GetContainer(IUnknown** container) override {
        *container = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetChildCount(DWORD, LONG* count) override {
        *count = static_cast<LONG>(children.size());
        return S_OK;
    }
    HRESULT EnumChildren(DWORD flags, IEnumUnknown** result) override {
        if (flags != 2 && flags != 3)
            return E_INVALIDARG;
        at = 0;
        if (while_enumerating)
            std::exchange(while_enumerating, nullptr)();
        *result = static_cast<IEnumUnknown*>(this);
        AddRef();
        return S_OK;
    }
    // IEnumUnknown over the children
    HRESULT Next(ULONG count, IUnknown** objects, ULONG* fetched) override {
        ++next_calls;
        ULONG given = 0;
        while (given < count && at < children.size()) {
            objects[given] = static_cast<ui::IInformation*>(children[at++].get());
            objects[given]->AddRef();
            ++given;
        }
        *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    // IItemStatus
    HRESULT GetStatus(LONG* value) override {
        *value = status;
        return has_status ? S_OK : S_FALSE;
    }
    HRESULT GetColumnCount(ULONG* count) override {
        *count = static_cast<ULONG>(columns.size());
        return S_OK;
    }
    HRESULT GetColumnName(ULONG column, LPWSTR buffer, ULONG length) override {
        return column < columns.size() ? copy(columns[column].caption, buffer, length) : E_INVALIDARG;
    }
    HRESULT GetColumnText(ULONG column, LPWSTR buffer, ULONG length) override {
        return column < columns.size() ? copy(columns[column].text, buffer, length) : E_INVALIDARG;
    }
    HRESULT GetColumnValue(ULONG column, LONG* value) override {
        if (column >= columns.size())
            return E_INVALIDARG;
        *value = columns[column].value;
        return columns[column].has_value ? S_OK : S_FALSE;
    }
    static HRESULT copy(const std::u16string& text, LPWSTR buffer, ULONG length) {
        const std::size_t n = std::min<std::size_t>(text.size(), length - 1);
        std::copy_n(text.begin(), n, buffer);
        buffer[n] = 0;
        return S_OK;
    }
    // Tells the status sink that column changed, as the instance UI does.
    void column_changed(ULONG column) {
        com_ptr<ui::IItemStatusEvents> events;
        if (auto sink = sinks.find("status"); sink != sinks.end())
            sink->second->QueryInterface(ui::IID_IItemStatusEvents, events.put_void());
        if (events)
            events->ColumnChanged(unknown(), column);
    }

    // IContainer: Insert adds a child that names itself and tells the node sink, as a server does.
    HRESULT CanInsert(IUnknown*) override { return is_node ? S_OK : S_FALSE; }
    HRESULT Insert(IUnknown* object) override {
        com_ptr<ui::IInformation> information;
        if (FAILED(object->QueryInterface(ui::IID_IInformation, information.put_void())))
            return E_NOINTERFACE;
        children.push_back(com_ptr<fake_ui>(static_cast<fake_ui*>(information.get())));
        com_ptr<ui::INodeEvents2> events;
        if (auto sink = sinks.find("node"); sink != sinks.end())
            sink->second->QueryInterface(ui::IID_INodeEvents2, events.put_void());
        return events ? events->Inserted(object) : S_OK;
    }

    IUnknown* unknown() { return static_cast<ui::IInformation*>(this); }

    struct column {
        std::u16string caption;
        std::u16string text;
        LONG value = 0;
        bool has_value = true;
    };

    std::u16string name;
    bool is_node = true;
    // Through the source: no IInformation (the instance UI not found), no IItemStatus.
    HRESULT information_failure = S_OK;
    bool has_item_status = true;
    std::vector<column> columns;
    bool fail_name = false;
    // Runs once in the next QueryName, as what the container's events do while a remote call waits.
    std::function<void()> while_naming;
    // Runs once in the next EnumChildren, as a call served while the remote one waits.
    std::function<void()> while_enumerating;
    bool has_status = true;
    LONG status = 0;
    HICON icon = nullptr; // a shared one; none: S_FALSE
    std::vector<com_ptr<fake_ui>> children;
    std::size_t at = 0;
    int next_calls = 0;
    std::map<std::string, com_ptr<IUnknown>> sinks; // by events interface
};

// A view's host: records what the view tells it.
class fake_site : public CComObjectRootEx<CComSingleThreadModel>,
                  public krx::testing::notimpl<ui::IViewSite> {
public:
    BEGIN_COM_MAP(fake_site)
    COM_INTERFACE_ENTRY(ui::IViewSite)
    END_COM_MAP()

    static com_ptr<fake_site> make() {
        CComObject<fake_site>* site = nullptr;
        CComObject<fake_site>::CreateInstance(&site);
        return com_ptr<fake_site>(site);
    }

    HRESULT ViewGotFocus(IUnknown*) override {
        ++focus_gained;
        return S_OK;
    }
    HRESULT ViewLostFocus(IUnknown*) override {
        ++focus_lost;
        return S_OK;
    }
    // The host, when one is set.
    HRESULT QueryHost(REFIID iid, void** result) override {
        if (!host) {
            *result = nullptr;
            return E_UNEXPECTED;
        }
        return host->QueryInterface(iid, result);
    }
    HRESULT Navigate(IUnknown* object) override {
        navigated.push_back(com_ptr<IUnknown>(object));
        return S_OK;
    }
    HRESULT Notify(UINT width, UINT height) override {
        sizes.emplace_back(width, height);
        return S_OK;
    }

    int focus_gained = 0;
    int focus_lost = 0;
    std::vector<com_ptr<IUnknown>> navigated;
    std::vector<std::pair<UINT, UINT>> sizes;
    com_ptr<IUnknown> host;
};

inline std::string key_of(REFIID iid) {
    if (IsEqualIID(iid, ui::IID_INodeEvents2))
        return "node";
    if (IsEqualIID(iid, ui::IID_IItemStatusEvents))
        return "status";
    return "information";
}

// The instance UI of a fake is itself; advising keeps the sink on the fake.
class fake_source : public krx_ctrls::instance_ui_source {
public:
    HRESULT query(IUnknown* object, REFIID iid, void** result) override {
        fake_ui* fake = fake_of(object);
        if (IsEqualIID(iid, ui::IID_IInformation) && FAILED(fake->information_failure)) {
            *result = nullptr;
            return fake->information_failure;
        }
        if (IsEqualIID(iid, ui::IID_IItemStatus) && !fake->has_item_status) {
            *result = nullptr;
            return E_NOINTERFACE;
        }
        return object->QueryInterface(iid, result);
    }
    HRESULT advise(IUnknown* object, IUnknown* sink, REFIID events, DWORD* cookie) override {
        fake_of(object)->sinks[key_of(events)] = com_ptr<IUnknown>(sink);
        *cookie = ++cookies;
        return S_OK;
    }
    HRESULT unadvise(IUnknown* object, REFIID events, DWORD) override {
        fake_of(object)->sinks.erase(key_of(events));
        ++unadvised;
        if (while_unadvising)
            while_unadvising();
        return S_OK;
    }
    static fake_ui* fake_of(IUnknown* object) {
        com_ptr<ui::IInformation> information;
        object->QueryInterface(ui::IID_IInformation, information.put_void());
        return static_cast<fake_ui*>(information.get());
    }
    DWORD cookies = 0;
    int unadvised = 0;
    // Runs in every unadvise, as the loop a remote unadvise waits in.
    std::function<void()> while_unadvising;
};

} // namespace krx_ctrls_testing
