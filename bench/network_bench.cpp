// The network service: one item's alarm change in a network of 3,000 sites in 100 groups (the count walk
// over every container before and after the change, the changed counts fired to no sink), and the
// manager's Save and Load of that network (each site with its 12-byte position value). Runs on a
// KRX_ROOT of its own under $TMPDIR.
#include <containers.h>
#include <manager.h>

#include <krx/com/ptr.h>
#include <krx/platform/registry_store.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/objbase.h>

#include "bench_site.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using krx::com::com_ptr;

constexpr CLSID CLSID_BenchMoniker = {
    0x6E1F3C55, 0x2A40, 0x4B8E, {0x9C, 0x11, 0x7D, 0x42, 0x0B, 0x95, 0x3E, 0x61}};

// "bench:item", which binds to nothing: the benchmark never binds.
class bench_moniker : public CComObjectRootEx<CComMultiThreadModel>, public IMoniker {
public:
    BEGIN_COM_MAP(bench_moniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY2(IPersistStream, IMoniker)
    COM_INTERFACE_ENTRY2(IPersist, IMoniker)
    END_COM_MAP()

    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* text) override {
        static const char16_t name[] = u"bench:item";
        *text = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof name));
        std::memcpy(*text, name, sizeof name);
        return S_OK;
    }
    HRESULT IsEqual(IMoniker*) override { return S_OK; }
    HRESULT GetClassID(CLSID* id) override {
        *id = CLSID_BenchMoniker;
        return S_OK;
    }
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void**) override { return MK_E_NOOBJECT; }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
    HRESULT ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
    HRESULT Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
    HRESULT Hash(DWORD*) override { return E_NOTIMPL; }
    HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    HRESULT Inverse(IMoniker**) override { return E_NOTIMPL; }
    HRESULT CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPCOLESTR, ULONG*, IMoniker**) override {
        return E_NOTIMPL;
    }
    HRESULT IsSystemMoniker(DWORD*) override { return S_FALSE; }
};

class bench_parser : public CComObjectRootEx<CComMultiThreadModel>, public IParseDisplayName {
public:
    BEGIN_COM_MAP(bench_parser)
    COM_INTERFACE_ENTRY(IParseDisplayName)
    END_COM_MAP()

    HRESULT ParseDisplayName(IBindCtx*, LPCOLESTR text, ULONG* eaten, IMoniker** result) override {
        *eaten = static_cast<ULONG>(std::char_traits<char16_t>::length(text));
        *result = static_cast<IMoniker*>(network::make_object<bench_moniker>().detach());
        return S_OK;
    }
};

// An item with an alarm count; it offers no connection point, so nothing is advised on it.
class bench_item : public CComObjectRootEx<CComMultiThreadModel>, public IMonikerSource, public IAlarmStatus {
public:
    BEGIN_COM_MAP(bench_item)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    END_COM_MAP()

    HRESULT GetMoniker(IMoniker** moniker) override {
        *moniker = static_cast<IMoniker*>(network::make_object<bench_moniker>().detach());
        return S_OK;
    }
    HRESULT GetAlarmCount(LONG* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetAlarm(LONG, REFIID, void**) override { return E_NOTIMPL; }
};

using bench_support::bench_site;

com_ptr<network::CNetworkManager> the_manager;
com_ptr<bench_item> the_item;
com_ptr<IAlarmStatusEvents> the_item_site;

// 100 groups of 30 sites, each site with its position; the item on the last site of the last group.
bool build_network() {
    auto parser = network::make_object<bench_parser>();
    DWORD cookie = 0;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, u"bench\\CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    OLECHAR text[39];
    StringFromGUID2(CLSID_BenchMoniker, text, 39);
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    RegCloseKey(key);
    if (FAILED(CoRegisterClassObject(CLSID_BenchMoniker, static_cast<IParseDisplayName*>(parser.get()),
                                     CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
        return false;

    the_manager = network::make_object<network::CNetworkManager>();
    auto site = network::make_object<bench_site>();
    if (FAILED(the_manager->Initialize(site.get())) || FAILED(the_manager->Load()))
        return false;
    com_ptr<INetwork> network;
    if (FAILED(the_manager->CreateNetwork(const_cast<WCHAR*>(u"bench"), network.put())))
        return false;
    the_item = network::make_object<bench_item>();
    for (int g = 0; g < 100; ++g) {
        std::u16string group_name = u"group " + network::number_text(static_cast<std::uint32_t>(g));
        com_ptr<IGroup> group;
        if (FAILED(network->CreateGroup(group_name.data(), group.put())))
            return false;
        for (int s = 0; s < 30; ++s) {
            std::u16string site_name =
                u"site " + network::number_text(static_cast<std::uint32_t>(g * 30 + s));
            com_ptr<ISite> created;
            if (FAILED(group->CreateSite(site_name.data(), created.put())))
                return false;
            com_ptr<IProperties> bag;
            created->QueryInterface(IID_IProperties, bag.put_void());
            BYTE position[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
            bag->SetValue(network::position_property_id, 12, position);
            if (g == 99 && s == 29) {
                if (FAILED(created->AddItem(static_cast<IMonikerSource*>(the_item.get()))))
                    return false;
                created->QueryInterface(IID_IAlarmStatusEvents, the_item_site.put_void());
            }
        }
    }
    return true;
}

void alarm_change(benchmark::State& state) {
    if (!the_item_site) {
        state.SkipWithError("the network was not built");
        return;
    }
    LONG count = 0;
    for (auto _ : state) {
        count = count ? 0 : 1;
        the_item_site->AlarmCountChanged(static_cast<IAlarmStatus*>(the_item.get()), count);
    }
    state.counters["containers"] = 3101;
}
BENCHMARK(alarm_change);

void save(benchmark::State& state) {
    if (!the_manager) {
        state.SkipWithError("the network was not built");
        return;
    }
    for (auto _ : state)
        if (FAILED(the_manager->Save()))
            state.SkipWithError("Save failed");
}
BENCHMARK(save)->Unit(benchmark::kMillisecond);

// Unload, then Load: the 3,101 keys read back and the sites sorted.
void unload_and_load(benchmark::State& state) {
    if (!the_manager) {
        state.SkipWithError("the network was not built");
        return;
    }
    the_item_site.reset();
    if (FAILED(the_manager->Save())) {
        state.SkipWithError("Save failed");
        return;
    }
    for (auto _ : state) {
        the_manager->Unload();
        if (FAILED(the_manager->Load()))
            state.SkipWithError("Load failed");
    }
}
BENCHMARK(unload_and_load)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench_support::run_on_scratch_store(argc, argv, "network-bench",
                                               {[] {
                                                    if (!build_network())
                                                        std::fprintf(stderr,
                                                                     "the network could not be built\n");
                                                    return true;
                                                },
                                                [] {
                                                    the_item_site.reset();
                                                    if (the_manager) {
                                                        the_manager->Unload();
                                                        the_manager->Terminate();
                                                        the_manager.reset();
                                                    }
                                                    the_item.reset();
                                                }});
}
