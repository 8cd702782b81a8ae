// The subnet service: QuerySubnet over 5,000 top-level subnets, the arrival of 3,000 nodes (one interface
// each, ten to a subnet, so 300 subnets are made and each arrival rewrites its subnet's node list), and the
// Save of that tree. Runs on a scratch KRX_ROOT under $TMPDIR (or /tmp), removed at the end.
#include <subnet_manager.h>

#include <krx/com/ptr.h>
#include <krx/platform/registry_store.h>
#include <modulekit/registry_key.h>
#include <naming/moniker_support.h>
#include <win/atlcom.h>
#include <win/atlenum.h>

#include "bench_site.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;

template <class T>
com_ptr<T> make_object() {
    CComObject<T>* raw = nullptr;
    CComObject<T>::CreateInstance(&raw);
    return com_ptr<T>(raw);
}

constexpr ULONG ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

using bench_support::bench_site;

// "bench:N", as a driver's interface moniker reads.
class bench_moniker : public CComObjectRootEx<CComMultiThreadModel>,
                      public naming::moniker_defaults<naming::IPersistStreamImpl<bench_moniker, IMoniker>> {
public:
    BEGIN_COM_MAP(bench_moniker)
    COM_INTERFACE_ENTRY(IMoniker)
    END_COM_MAP()

    static CLSID class_id() { return GUID_NULL; }
    static constexpr ULONGLONG size_max = 4;
    void load(com::stream_reader& in) { number = in.read_u32(); }
    void save(com::stream_writer& out) const { out.write_u32(number); }

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT IsEqual(IMoniker* other) override { return other == this ? S_OK : S_FALSE; }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        return naming::make_display_name(name, 24, [&](io::text::output_stream<WCHAR>& out) {
            out << "bench:" << integer<unsigned>(number) << WCHAR(0);
            return S_OK;
        });
    }

    unsigned number = 0;
};

class bench_node;

class bench_interface : public CComObjectRootEx<CComMultiThreadModel>,
                        public IIpInterface,
                        public IMonikerSource {
public:
    BEGIN_COM_MAP(bench_interface)
    COM_INTERFACE_ENTRY(IIpInterface)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    HRESULT GetAddress(FULL_IP_ADDRESS* address) override {
        *address = m_address;
        return S_OK;
    }
    HRESULT GetNode(IIpNode** node) override {
        *node = m_node;
        m_node->AddRef();
        return S_OK;
    }
    HRESULT SetSubnet(IIpSubnet*) override { return S_OK; }
    HRESULT GetSubnet(IIpSubnet** subnet) override {
        *subnet = nullptr;
        return S_OK;
    }
    HRESULT GetMoniker(IMoniker** moniker) override {
        auto made = make_object<bench_moniker>();
        made->number = m_number;
        *moniker = made.detach();
        return S_OK;
    }

    FULL_IP_ADDRESS m_address{};
    unsigned m_number = 0;
    IIpNode* m_node = nullptr;
};

class bench_node : public CComObjectRootEx<CComMultiThreadModel>, public IIpNode {
public:
    BEGIN_COM_MAP(bench_node)
    COM_INTERFACE_ENTRY(IIpNode)
    END_COM_MAP()

    HRESULT GetInterface(ULONG, IIpInterface** result) override {
        *result = m_interface.get();
        (*result)->AddRef();
        return S_OK;
    }
    HRESULT GetInterfaceCount(ULONG* count) override {
        *count = 1;
        return S_OK;
    }
    HRESULT EnumInterfaces(IEnumUnknown** items) override {
        return krx::com::create_enumerator<IEnumUnknown>(std::vector<IUnknown*>{m_interface->GetUnknown()},
                                                         items);
    }

    com_ptr<bench_interface> m_interface;
};

// The manager, initialised and loaded on the scratch store.
struct bench_manager {
    bench_manager() {
        CComObject<subnet::CSubnetManager>* raw = nullptr;
        CComObject<subnet::CSubnetManager>::CreateInstance(&raw);
        manager = com_ptr<subnet::CSubnetManager>(raw);
        manager->Initialize(site.get());
        manager->Load();
    }
    ~bench_manager() {
        manager->Unload();
        manager->Terminate();
    }

    com_ptr<bench_site> site = make_object<bench_site>();
    com_ptr<subnet::CSubnetManager> manager;
};

std::vector<com_ptr<bench_node>> make_nodes(unsigned count) {
    std::vector<com_ptr<bench_node>> nodes;
    for (unsigned i = 0; i < count; ++i) {
        auto node = make_object<bench_node>();
        node->m_interface = make_object<bench_interface>();
        // Ten nodes to a /24 subnet: 10.1.<i / 10>.<i % 10 + 1>, the third byte spilling into the second.
        const unsigned subnet = i / 10;
        node->m_interface->m_address = {ip(10, 1 + subnet / 256, subnet % 256, i % 10 + 1),
                                        ip(255, 255, 255, 0)};
        node->m_interface->m_number = i;
        node->m_interface->m_node = node.get();
        nodes.push_back(node);
    }
    return nodes;
}

void clear_store() {
    krx::registry::_key product;
    product.create(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0");
    product.delete_key(u"Subnet", false);
}

// Each iteration looks up one host address among 5,000 top-level /24 subnets.
void query_subnet(benchmark::State& state) {
    clear_store();
    bench_manager bench;
    for (unsigned i = 0; i < 5000; ++i) {
        SUBNETINIT init{};
        init.Address = {ip(10, 1 + i / 256, i % 256, 0), ip(255, 255, 255, 0)};
        com_ptr<IManagedSubnet> created;
        bench.manager->CreateSubnet(&init, created.put());
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<unsigned> pick(0, 4999);
    for (auto _ : state) {
        const unsigned i = pick(random);
        com_ptr<IManagedSubnet> found;
        if (bench.manager->QuerySubnet(ip(10, 1 + i / 256, i % 256, 9), found.put()) != S_OK)
            state.SkipWithError("QuerySubnet failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(query_subnet);

// Each iteration places 3,000 nodes on an empty tree; the items are nodes.
void node_arrival(benchmark::State& state) {
    const auto nodes = make_nodes(3000);
    for (auto _ : state) {
        state.PauseTiming();
        clear_store();
        {
            bench_manager bench;
            state.ResumeTiming();
            for (const auto& node : nodes)
                bench.manager->IpNodeCreated(node.get());
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(node_arrival)->Unit(benchmark::kMillisecond);

// Each iteration saves the tree of 300 subnets with 3,000 node entries, in one transaction.
void save_tree(benchmark::State& state) {
    clear_store();
    const auto nodes = make_nodes(3000);
    bench_manager bench;
    for (const auto& node : nodes)
        bench.manager->IpNodeCreated(node.get());
    for (auto _ : state) {
        if (bench.manager->Save() != S_OK)
            state.SkipWithError("Save failed");
    }
}
BENCHMARK(save_tree)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench_support::run_on_scratch_store(argc, argv, "subnet-bench");
}
