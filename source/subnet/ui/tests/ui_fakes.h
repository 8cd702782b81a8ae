// In-process subnet objects that record what the plug-in asks of them: the manager, a managed subnet with
// its alarm count and alarm events, and a node; the loaded plug-in and a console's status sink.
#pragma once

#include <Network/network_shared.h>
#include <Network/testing/network_shared_notimpl.h>
#include <subnet/subnet.h>
#include <subnet/testing/subnet_notimpl.h>
#include <subnet/subnet_naming.h>
#include <system/ip_model.h>
#include <system/testing/ip_model_notimpl.h>
#include <panekit/testing/plugin_kit.h>
#include <krx/testing/build_file.h>

#include <krx/com/ptr.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/ocidl.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace subnet_console_testing {

using namespace panekit::testing;

using ::CLSID_ManagedSubnet;

// The module named by KRX_SUBNET_CONSOLE is loaded through the kit, and callers only borrow the
// reference. A failed load shows as a null module, which the fixture's SetUp checks before a test
// body runs.
inline const ui_plugin& plugin() {
    return ui_plugin::load(KRX_SUBNET_CONSOLE);
}

// The first octet goes into the highest byte, so ip(10, 1, 2, 0) is 0x0A010200. Octets are not
// masked: each must be 0 to 255, or its upper bits run into the octet before it.
inline ULONG ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return a << 24 | b << 16 | c << 8 | d;
}

// The copy comes from the COM task allocator, so whoever receives it releases it with
// CoTaskMemFree. The one extra character carries the terminator: "Alpha" takes 6 characters, 12
// bytes.
inline LPWSTR task_text(const std::u16string& text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return out;
}

// Calls are recorded first and answered after, so refused calls are in the records too. A refusal
// text that is not null turns the matching call into a failure carrying that text.
class fake_manager : public CComObjectRootEx<CComMultiThreadModel>,
                     public krx::testing::notimpl<ISubnetManager> {
public:
    BEGIN_COM_MAP(fake_manager)
    COM_INTERFACE_ENTRY(ISubnetManager)
    END_COM_MAP()

    struct created {
        ULONG address, mask;
        // Only whether the pointer was null is kept, since the string belongs to the caller and
        // need not outlive the call.
        bool name_null;
        ULONG count;
        bool routes_null;
    };
    std::vector<created> creations;
    const char16_t* create_refusal = nullptr;
    int populations = 0;
    const char16_t* populate_refusal = nullptr;

    // Succeeds without touching the caller's structure.
    HRESULT ReadData(MANAGERDATA*) override { return S_OK; }
    HRESULT WriteData(MANAGERDATA*) override { return S_OK; }
    HRESULT CreateSubnet(SUBNETINIT* init, IManagedSubnet** subnet) override {
        creations.push_back({init->Address.Address, init->Address.Mask, init->Name == nullptr, init->Count,
                             init->Routes == nullptr});
        *subnet = nullptr;
        // The out pointer is null even on success, so a caller has to manage without the new
        // subnet's object.
        return create_refusal ? refuse(create_refusal, DISP_E_EXCEPTION) : S_OK;
    }
    HRESULT Populate() override {
        ++populations;
        return populate_refusal ? refuse(populate_refusal) : S_OK;
    }
};

// Offers IIpNode and nothing else of the subnet model, so a query for a subnet or manager
// interface fails with E_NOINTERFACE. The tests use it as the object of the wrong kind.
class fake_node : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IIpNode> {
public:
    BEGIN_COM_MAP(fake_node)
    COM_INTERFACE_ENTRY(IIpNode)
    END_COM_MAP()
};

// Plays both the data and the event source of one subnet. Writes feed later reads, while the
// refusal texts and flags are looked at on each call, so a test may change them after the UI is
// made.
class fake_subnet : public CComObjectRootEx<CComMultiThreadModel>,
                    public IConnectionPointContainerImpl<fake_subnet>,
                    public IConnectionPointImpl<fake_subnet, &IID_IAlarmStatusEvents>,
                    public krx::testing::notimpl<IManagedSubnet>,
                    public krx::testing::notimpl<IAlarmStatus> {
public:
    // ATL answers a query for IUnknown from the first entry, so IManagedSubnet has to stay first
    // for unk() to give the object's identity.
    BEGIN_COM_MAP(fake_subnet)
    COM_INTERFACE_ENTRY(IManagedSubnet)
    COM_INTERFACE_ENTRY(IIpSubnet)
    COM_INTERFACE_ENTRY_FUNC(IID_IAlarmStatus, 0, alarm_entry)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_subnet)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    FULL_IP_ADDRESS address{ip(10, 1, 2, 0), ip(255, 255, 255, 0)};
    // A failing code here makes GetAddress refuse with exactly that code.
    HRESULT address_answer = S_OK;
    std::u16string name;
    // A null name and an empty one are different answers of ReadData; while this is true, the text
    // in name is ignored.
    bool null_name = true;
    std::vector<ROUTE> routes;
    int reads = 0;
    const char16_t* read_refusal = nullptr;
    struct written {
        std::u16string name;
        std::vector<ROUTE> routes;
        bool routes_null;
    };
    std::vector<written> writes;
    int destroyed = 0;
    const char16_t* destroy_refusal = nullptr;
    // Holds a reference to each node passed in, refused ones included, so the pointers stay
    // comparable.
    std::vector<com_ptr<IUnknown>> removed;
    const char16_t* remove_refusal = nullptr;
    bool has_alarms = true;
    LONG alarm_count = 0;

    // The lock keeps the connection list still while it is counted, as sinks could be advised from
    // another thread.
    std::size_t listeners() {
        Lock();
        const std::size_t n = connections().size();
        Unlock();
        return n;
    }
    // The sinks advised now, in order.
    std::vector<com_ptr<IAlarmStatusEvents>> sinks() {
        std::vector<com_ptr<IAlarmStatusEvents>> all;
        Lock();
        for (auto& c : connections()) {
            com_ptr<IAlarmStatusEvents> sink;
            // The query gives the result its own reference, so a sink taken here can still be
            // called after it has been unadvised.
            c.sink->QueryInterface(IID_IAlarmStatusEvents, sink.put_void());
            all.push_back(sink);
        }
        Unlock();
        return all;
    }

    HRESULT GetAddress(FULL_IP_ADDRESS* out) override {
        if (FAILED(address_answer))
            return refuse(u"The subnet is gone.", address_answer);
        *out = address;
        return S_OK;
    }
    HRESULT ReadData(SUBNETDATA* data) override {
        // Counted before the refusal is decided, so a failed read counts as well.
        ++reads;
        *data = {};
        if (read_refusal)
            return refuse(read_refusal);
        data->Name = null_name ? nullptr : task_text(name);
        data->Count = static_cast<ULONG>(routes.size());
        // With no routes the pointer stays null from the clearing above, next to a count of 0.
        // Otherwise the array is a task allocation which the caller owns, like the name.
        if (!routes.empty()) {
            data->Routes = static_cast<ROUTE*>(CoTaskMemAlloc(routes.size() * sizeof(ROUTE)));
            std::memcpy(data->Routes, routes.data(), routes.size() * sizeof(ROUTE));
        }
        return S_OK;
    }
    HRESULT WriteData(SUBNETDATA* data) override {
        // A null name is stored as an empty one. Null routes and an empty list would both give an
        // empty vector, so the null is noted apart.
        written w{data->Name ? data->Name : u"", {}, data->Routes == nullptr};
        if (data->Routes)
            w.routes.assign(data->Routes, data->Routes + data->Count);
        writes.push_back(w);
        name = w.name;
        // From here on ReadData hands out a string, even if the name written was null.
        null_name = false;
        routes = w.routes;
        return S_OK;
    }
    HRESULT Destroy() override {
        ++destroyed;
        return destroy_refusal ? refuse(destroy_refusal) : S_OK;
    }
    HRESULT RemoveNode(IIpNode* node) override {
        removed.emplace_back(node);
        return remove_refusal ? refuse(remove_refusal) : S_OK;
    }
    HRESULT GetAlarmCount(LONG* count) override {
        *count = alarm_count;
        return S_OK;
    }

private:
    // ATL runs this function at each query for IAlarmStatus, which lets has_alarms switch the
    // interface off on a living object. ATL adds no reference for such an entry, so the function
    // must do it.
    static HRESULT alarm_entry(void* self, REFIID, void** object, DWORD_PTR) {
        auto* subnet = static_cast<fake_subnet*>(self);
        if (!subnet->has_alarms) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IAlarmStatus*>(subnet);
        subnet->AddRef();
        return S_OK;
    }
};

// The user's part in the next "New Subnet": the preset checked, then address and mask typed and OK, or
// Cancel when address is null; shown counts the dialogs.
inline std::function<void(HWND)> answer_new_subnet(krx::ui::testing::fake_backend& ui,
                                                   std::u16string preset_address, std::u16string preset_mask,
                                                   const char16_t* address, const char16_t* mask,
                                                   int* shown = nullptr) {
    constexpr int IDC_ADDRESS = 201, IDC_MASK = 202;
    // The handler runs after this function has returned, so the preset strings are copied. The
    // backend, the counter and the typed texts are held by reference or pointer and must outlive
    // it.
    return [=, &ui](HWND dialog) {
        if (shown)
            ++*shown;
        EXPECT_EQ(ui.text(dialog), u"New Subnet");
        EXPECT_EQ(ui.text(dialog, IDC_ADDRESS), preset_address);
        EXPECT_EQ(ui.text(dialog, IDC_MASK), preset_mask);
        if (!address) {
            ui.click(dialog, IDCANCEL);
            return;
        }
        ui.type(dialog, IDC_ADDRESS, address);
        ui.type(dialog, IDC_MASK, mask);
        ui.click(dialog, IDOK);
    };
}

// The subnet's identity, for lists of objects.
inline IUnknown* unk(const com_ptr<fake_subnet>& s) {
    // The class reaches IUnknown through several bases, so a direct conversion would be ambiguous;
    // the cast picks the branch that stands for the identity.
    return static_cast<IManagedSubnet*>(s.get());
}

// A console's sink of the subnet UI's status events.
class status_sink : public CComObjectRootEx<CComMultiThreadModel>, public ui::IItemStatusEvents {
public:
    BEGIN_COM_MAP(status_sink)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    END_COM_MAP()
    HRESULT StatusChanged(IUnknown* source, LONG status) override {
        // No reference is taken, so the pointer is good for comparing only. Both lists grow
        // together: entry i of one belongs to entry i of the other.
        sources.push_back(source);
        statuses.push_back(status);
        return S_OK;
    }
    HRESULT ColumnChanged(IUnknown*, ULONG) override { return S_OK; }
    std::vector<IUnknown*> sources;
    std::vector<LONG> statuses;
};

} // namespace subnet_console_testing
