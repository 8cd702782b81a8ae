// In-process network objects that record what the plug-in asks of them: a manager, a network, a group and
// a site with its property bag (a position value, a dynamic position object), and a GPS source.
#pragma once

#include <Bandwidth/bandwidth_shared.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <Network/network.h>
#include <Network/testing/network_notimpl.h>
#include <Network/network_naming.h>
#include <Network/network_shared.h>
#include <Network/network_ui.h>
#include <panekit/testing/plugin_kit.h>
#include <krx/testing/build_file.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/guid.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace network_testing {

using namespace panekit::testing;

using ::CLSID_Group;
using ::CLSID_Network;
using ::CLSID_Site;
// Built from the same two names as the plug-in's own constants, so the keys the plug-in uses match
// the ones these fakes compare with.
constexpr GUID position_property = PROPERTY_SitePosition;
constexpr GUID dynamic_position_property = CLSID_DynamicPositionProperty;

inline const ui_plugin& plugin() {
    return ui_plugin::load(KRX_NETWORK_CONSOLE);
}

// Uses the task allocator because the reader releases the text with CoTaskMemFree. The extra
// character copies the terminator: "Site" takes 10 bytes.
inline LPWSTR task_text(const std::u16string& text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return out;
}

// The name every fake keeps, and the answer of its next calls.
struct named {
    std::u16string name = u"unnamed";
    // Counts refused reads too, so a test can tell whether the UI's cached name was read again.
    int name_reads = 0;
    HRESULT name_answer = S_OK;
    // Makes get_name succeed with a null text, the case for which named_ui keeps a fallback name.
    bool null_name = false;
    int destroyed = 0;
    HRESULT destroy_answer = S_OK;
    // The removed items in call order, with repeats kept.
    std::vector<com_ptr<IUnknown>> removed;

    HRESULT get_name(LPWSTR* text) {
        ++name_reads;
        *text = nullptr;
        // The text was set to null above, so a refused read leaves no stale pointer with the
        // caller.
        if (FAILED(name_answer))
            return refuse(u"The object is gone.", name_answer);
        if (!null_name)
            *text = task_text(name);
        return S_OK;
    }
    HRESULT destroy() {
        // Raised before the answer is chosen, so a refused Destroy is counted as well. Nothing
        // else changes: the fake goes on answering calls.
        ++destroyed;
        return FAILED(destroy_answer) ? refuse(u"The object is in use.", destroy_answer) : S_OK;
    }
    HRESULT remove(IUnknown* item) {
        removed.emplace_back(item);
        return S_OK;
    }
};

// Stands for a source that can be chosen and compared by identity. GetGpsData answers S_FALSE and
// leaves the caller's structure untouched.
class fake_gps : public CComObjectRootEx<CComMultiThreadModel>, public IGpsSource {
public:
    BEGIN_COM_MAP(fake_gps)
    COM_INTERFACE_ENTRY(IGpsSource)
    END_COM_MAP()
    HRESULT GetGpsData(GPS_DATA*) override { return S_FALSE; }
};

// Keeps the source between a set and a get, so that a test can follow what save writes and load
// reads.
class fake_dynamic_position : public CComObjectRootEx<CComMultiThreadModel>, public IDynamicPositionProperty {
public:
    BEGIN_COM_MAP(fake_dynamic_position)
    COM_INTERFACE_ENTRY(IDynamicPositionProperty)
    END_COM_MAP()
    com_ptr<IGpsSource> source;
    int sets = 0;
    HRESULT set_answer = S_OK;
    HRESULT SetGpsSource(IGpsSource* s) override {
        // A refused set is counted, but the source held before stays.
        ++sets;
        if (FAILED(set_answer))
            return refuse(u"The GPS source is not a mobile remote.", set_answer);
        source = com_ptr<IGpsSource>(s);
        return S_OK;
    }
    HRESULT GetGpsSource(IGpsSource** s) override {
        *s = source.get();
        // A returned interface pointer needs a reference of its own for the caller. With no source
        // the answer is S_OK and null, which CSiteProperties::load accepts.
        if (*s)
            (*s)->AddRef();
        return S_OK;
    }
};

// One object answers both ISite and IProperties, so properties_of applied to a site leads back to
// this same fake. The notimpl bases supply the interface methods not overridden here, and the
// named base supplies name, destruction and removal.
class fake_site : public CComObjectRootEx<CComMultiThreadModel>,
                  public krx::testing::notimpl<ISite>,
                  public krx::testing::notimpl<IProperties>,
                  public named {
public:
    BEGIN_COM_MAP(fake_site)
    COM_INTERFACE_ENTRY(ISite)
    COM_INTERFACE_ENTRY(IProperties)
    END_COM_MAP()

    std::optional<std::vector<BYTE>> position;
    // Counts accepted SetValue calls. An empty position means the site has no such value at all,
    // which differs from a stored 0, 0, 0.
    int position_writes = 0;
    com_ptr<fake_dynamic_position> dynamic;
    int dynamic_creations = 0;
    int dynamic_removals = 0;
    std::vector<std::u16string> names_set;

    // The position value as three micro-degree values.
    std::vector<LONG> values() const {
        // Gives three zeros when there is no position or its size is not 12 bytes, so a test that
        // cares about the difference has to look at position itself.
        std::vector<LONG> v(3);
        if (position && position->size() == 12)
            std::memcpy(v.data(), position->data(), 12);
        return v;
    }
    // Sets the starting position directly, without raising position_writes, so that the counter
    // shows the plug-in's writes alone.
    void place(LONG latitude, LONG longitude, LONG heading) {
        const LONG v[3] = {latitude, longitude, heading};
        position.emplace(12);
        std::memcpy(position->data(), v, 12);
    }

    HRESULT GetName(LPWSTR* text) override { return get_name(text); }
    HRESULT SetName(LPWSTR text) override {
        // Records each name in order, while name keeps the latest for GetName. The text must not
        // be null, as a string is built from it.
        names_set.emplace_back(text);
        name = text;
        return S_OK;
    }
    HRESULT RemoveItem(IUnknown* item) override { return remove(item); }
    HRESULT Destroy() override { return destroy(); }

    HRESULT IsValueProperty(REFGUID guid) override {
        // The whole && expression is the condition, so S_OK needs both the right key and a stored
        // value.
        return IsEqualGUID(guid, position_property) && position ? S_OK : S_FALSE;
    }
    HRESULT GetValue(REFGUID guid, ULONG cb, BYTE* buffer) override {
        // The size must match exactly: asking for 8 bytes of a 12-byte value is refused and the
        // buffer stays as it was.
        if (!IsEqualGUID(guid, position_property) || !position || position->size() != cb)
            return E_INVALIDARG;
        std::memcpy(buffer, position->data(), cb);
        return S_OK;
    }
    HRESULT SetValue(REFGUID guid, ULONG cb, BYTE* bytes) override {
        if (!IsEqualGUID(guid, position_property))
            return E_INVALIDARG;
        ++position_writes;
        // Replaces the whole value with whatever size is passed; values() is where a size other
        // than 12 shows up as zeros.
        position.emplace(bytes, bytes + cb);
        return S_OK;
    }
    HRESULT IsLinkProperty(REFGUID) override { return S_FALSE; }
    HRESULT IsObjectProperty(REFGUID guid) override {
        return IsEqualGUID(guid, dynamic_position_property) && dynamic ? S_OK : S_FALSE;
    }
    HRESULT GetObject(REFGUID guid, REFIID iid, void** object) override {
        *object = nullptr;
        if (!IsEqualGUID(guid, dynamic_position_property) || !dynamic)
            return E_INVALIDARG;
        // QueryInterface adds the caller's reference, so the object can outlive its removal from
        // the site while the caller holds it.
        return dynamic->QueryInterface(iid, object);
    }
    HRESULT CreateObject(REFGUID guid, REFCLSID clsid) override {
        // Key and class must both be the dynamic position GUID, which is how CSiteProperties::save
        // calls it.
        if (!IsEqualGUID(guid, dynamic_position_property) || !IsEqualGUID(clsid, dynamic_position_property))
            return E_INVALIDARG;
        ++dynamic_creations;
        // An object already held is replaced by a new one without a source, and dynamic_creations
        // shows that it happened.
        dynamic = make_object<fake_dynamic_position>();
        return S_OK;
    }
    HRESULT RemoveProperty(REFGUID guid) override {
        if (!IsEqualGUID(guid, dynamic_position_property))
            return E_INVALIDARG;
        // Counted even when no dynamic position is held, so a needless removal is visible. The
        // position value cannot be removed this way.
        ++dynamic_removals;
        dynamic.reset();
        return S_OK;
    }
};

// Records what the group's UI asks for. Site names are kept for all calls, but of the created
// sites themselves just the latest.
class fake_group : public CComObjectRootEx<CComMultiThreadModel>,
                   public krx::testing::notimpl<IGroup>,
                   public named {
public:
    BEGIN_COM_MAP(fake_group)
    COM_INTERFACE_ENTRY(IGroup)
    END_COM_MAP()

    std::vector<std::u16string> sites_created;
    com_ptr<fake_site> last_site;

    HRESULT GetName(LPWSTR* text) override { return get_name(text); }
    HRESULT RemoveItem(IUnknown* item) override { return remove(item); }
    HRESULT CreateSite(LPWSTR name, ISite** site) override {
        sites_created.emplace_back(name);
        // The fake keeps one reference and the caller gets another below, so a test can look at
        // the site after the UI has released its own.
        last_site = make_object<fake_site>();
        last_site->name = name;
        *site = last_site.get();
        (*site)->AddRef();
        return S_OK;
    }
    HRESULT Destroy() override { return destroy(); }
};

// Keeps all the sites it creates, so that a test can check the position written to each. Of a
// created group it keeps the name alone.
class fake_network : public CComObjectRootEx<CComMultiThreadModel>,
                     public krx::testing::notimpl<INetwork>,
                     public named {
public:
    BEGIN_COM_MAP(fake_network)
    COM_INTERFACE_ENTRY(INetwork)
    END_COM_MAP()

    std::vector<std::u16string> sites_created, groups_created;
    std::vector<com_ptr<fake_site>> sites;
    HRESULT remove_answer = S_OK;

    HRESULT GetName(LPWSTR* text) override { return get_name(text); }
    HRESULT RemoveItem(IUnknown* item) override {
        // A refused removal returns before the item is recorded, so removed lists the accepted
        // ones.
        if (FAILED(remove_answer))
            return refuse(u"The item is not in the network.", remove_answer);
        return remove(item);
    }
    HRESULT CreateSite(LPWSTR name, ISite** site) override {
        sites_created.emplace_back(name);
        sites.push_back(make_object<fake_site>());
        // Set directly and not through SetName, so names_set stays empty for a new site.
        sites.back()->name = name;
        *site = sites.back().get();
        (*site)->AddRef();
        return S_OK;
    }
    HRESULT CreateGroup(LPWSTR name, IGroup** group) override {
        groups_created.emplace_back(name);
        // The local reference ends with this call; the one added for the caller below is what
        // keeps the group alive.
        auto made = make_object<fake_group>();
        *group = made.get();
        (*group)->AddRef();
        return S_OK;
    }
    HRESULT Destroy() override { return destroy(); }
};

// Has no named base, as the manager's UI shows a fixed name and does not ask the manager for one.
class fake_manager : public CComObjectRootEx<CComMultiThreadModel>,
                     public krx::testing::notimpl<INetworkManager> {
public:
    BEGIN_COM_MAP(fake_manager)
    COM_INTERFACE_ENTRY(INetworkManager)
    END_COM_MAP()

    std::vector<std::u16string> created;
    HRESULT create_answer = S_OK;

    HRESULT CreateNetwork(LPWSTR name, INetwork** network) override {
        // Recorded before the answer is chosen, so created also lists the names of refused
        // attempts.
        created.emplace_back(name);
        *network = nullptr;
        if (FAILED(create_answer))
            return refuse(u"A network of that name exists.", create_answer);
        auto made = make_object<fake_network>();
        *network = made.get();
        (*network)->AddRef();
        return S_OK;
    }
};

} // namespace network_testing
