// A service module that plays an IP hardware module in the real server, for the subnet service's tests:
// nodes with interfaces, gateways and alarm counts read from its key at Load and announced at Start, an
// interface moniker "testip:N.M" that binds back to interface M of node N, and a subnet extension class.
// While it runs it watches its key: "Alarm<N>" (REG_DWORD) sets node N's alarm count, "Search" (a subnet
// key name) runs a node search of that subnet and leaves the number of nodes found in "SearchResult".
//
// HKLM\Software\Tarnwick\KRX\3.0\SubnetTestHardware\Nodes
//     "<N>" = "10.1.2.3:255.255.255.0 192.168.5.1:255.255.0.0 [gateway]"
#include <foundation/com/boundary.h>
#include <foundation/integer.h>
#include <foundation/io/text/read.h>
#include <foundation/io/text/output_stream.h>
#include <krx/com/ptr.h>
#include <modulekit/module_entry_points.h>
#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>
#include <modulekit/service_impl.h>
#include <modulekit/stand_in_module.h>
#include <krx/platform/this_module.h>
#include <naming/moniker_factory.h>
#include <naming/moniker_support.h>
#include <naming/subnet_moniker.h>

#include <MibDevice/mib_device_shared.h>
#include <Network/network_shared.h>
#include <Network/testing/network_shared_notimpl.h>
#include <subnet/subnet.h>
#include <subnet/subnet_objects.h>
#include <subnet/subnet_shared.h>
#include <system/ip_model.h>
#include <xolm/xolm_shared.h>
#include <subnet/subnet_naming.h>

#include <win/atlcom.h>
#include <win/atlenum.h>
#include <win/ocidl.h>
#include <win/registry.h>
#include <win/servprov.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using krx::com::com_ptr;

// {5F3C1B2A-7D44-4E0B-8A19-3C2D6E7F8A01}: also the CLSID of krx_add_service_module in CMakeLists.txt.
constexpr CLSID CLSID_TestHardware = {
    0x5F3C1B2A, 0x7D44, 0x4E0B, {0x8A, 0x19, 0x3C, 0x2D, 0x6E, 0x7F, 0x8A, 0x01}};
constexpr CLSID CLSID_TestInterfaceMoniker = {
    0x5F3C1B2A, 0x7D44, 0x4E0B, {0x8A, 0x19, 0x3C, 0x2D, 0x6E, 0x7F, 0x8A, 0x02}};
constexpr CLSID CLSID_TestExtension = {
    0x5F3C1B2A, 0x7D44, 0x4E0B, {0x8A, 0x19, 0x3C, 0x2D, 0x6E, 0x7F, 0x8A, 0x03}};
constexpr CLSID CLSID_SubnetManagerService = CLSID_SubnetManager;

constexpr const WCHAR* module_key = u"Software\\Tarnwick\\KRX\\3.0\\SubnetTestHardware";

class CNode;

class CInterface : public CComObjectRootEx<CComMultiThreadModel>, public IIpInterface, public IMonikerSource {
public:
    BEGIN_COM_MAP(CInterface)
    COM_INTERFACE_ENTRY(IIpInterface)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    HRESULT GetAddress(FULL_IP_ADDRESS* address) override {
        if (!address)
            return E_POINTER;
        *address = m_address;
        return S_OK;
    }
    HRESULT GetNode(IIpNode** node) override;
    // One subnet at a time, as the drivers do.
    HRESULT SetSubnet(IIpSubnet* subnet) override {
        ObjectLock lock(this);
        if (subnet && m_subnet)
            return E_ACCESSDENIED;
        m_subnet = subnet;
        return S_OK;
    }
    HRESULT GetSubnet(IIpSubnet** subnet) override {
        if (!subnet)
            return E_POINTER;
        ObjectLock lock(this);
        *subnet = m_subnet.get();
        if (*subnet)
            (*subnet)->AddRef();
        return S_OK;
    }
    HRESULT GetMoniker(IMoniker** moniker) override;

    FULL_IP_ADDRESS m_address{};
    unsigned m_node = 0;
    unsigned m_index = 0;
    IIpNode* m_owner = nullptr;
    com_ptr<IIpSubnet> m_subnet;
};

class CNode : public CComObjectRootEx<CComMultiThreadModel>,
              public IConnectionPointContainerImpl<CNode>,
              public IConnectionPointImpl<CNode, &IID_IAlarmStatusEvents>,
              public IIpGateway,
              public krx::testing::notimpl<IAlarmStatus> {
public:
    BEGIN_COM_MAP(CNode)
    COM_INTERFACE_ENTRY(IIpNode)
    COM_INTERFACE_ENTRY_FUNC(IID_IIpGateway, 0, gateway_entry)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CNode)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetInterface(ULONG index, IIpInterface** result) override {
        if (!result)
            return E_POINTER;
        if (index >= m_interfaces.size())
            return E_INVALIDARG;
        *result = m_interfaces[index].get();
        (*result)->AddRef();
        return S_OK;
    }
    HRESULT GetInterfaceCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        *count = static_cast<ULONG>(m_interfaces.size());
        return S_OK;
    }
    HRESULT EnumInterfaces(IEnumUnknown** items) override {
        std::vector<IUnknown*> raw;
        for (const auto& item : m_interfaces)
            raw.push_back(item->GetUnknown());
        return krx::com::create_enumerator<IEnumUnknown>(raw, items);
    }
    // A gateway ends every search: the path beyond the subnet is the gateway itself.
    HRESULT FindPath(IIpSubnet*, ULONG, IEnumUnknown** path) override {
        IUnknown* self = static_cast<IIpGateway*>(this);
        return krx::com::create_enumerator<IEnumUnknown>(std::vector<IUnknown*>{self}, path);
    }
    HRESULT GetAlarmCount(LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = m_alarm.load();
        return S_OK;
    }

    void set_alarm(LONG count) {
        m_alarm = count;
        IUnknown* self = static_cast<IIpNode*>(this);
        fire<IAlarmStatusEvents>(
            [&](IAlarmStatusEvents* sink) { return sink->AlarmCountChanged(self, count); });
    }

    bool m_gateway = false;
    std::atomic<LONG> m_alarm{0};
    std::vector<com_ptr<CInterface>> m_interfaces;

private:
    static HRESULT gateway_entry(void* self, REFIID, void** object, DWORD_PTR) {
        auto* node = static_cast<CNode*>(self);
        *object = nullptr;
        if (!node->m_gateway)
            return E_NOINTERFACE;
        *object = static_cast<IIpGateway*>(node);
        node->AddRef();
        return S_OK;
    }
};

std::mutex nodes_lock;
std::vector<com_ptr<CNode>>& nodes() {
    static std::vector<com_ptr<CNode>> list;
    return list;
}

HRESULT CInterface::GetNode(IIpNode** node) {
    if (!node)
        return E_POINTER;
    *node = m_owner;
    m_owner->AddRef();
    return S_OK;
}

// "testip:N.M": interface M of node N.
class CTestInterfaceMoniker
    : public CComObjectRootEx<CComMultiThreadModel>,
      public naming::moniker_defaults<naming::IPersistStreamImpl<CTestInterfaceMoniker, IMoniker>> {
public:
    class CFactory : public naming::CMonikerFactory<CTestInterfaceMoniker> {
    public:
        BEGIN_COM_MAP(CFactory)
        COM_INTERFACE_ENTRY(IParseDisplayName)
        COM_INTERFACE_ENTRY(IClassFactory)
        END_COM_MAP()
    };
    DECLARE_CLASSFACTORY_EX(CFactory)

    BEGIN_COM_MAP(CTestInterfaceMoniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register) {
        return krx::modulekit::update_stand_in_class(
            krx::platform::this_module(), CLSID_TestHardware, u"Test interface moniker",
            {.clsid = u"{5F3C1B2A-7D44-4E0B-8A19-3C2D6E7F8A02}", .progid = u"testip"}, do_register);
    }

    static const CLSID& class_id() { return CLSID_TestInterfaceMoniker; }
    static constexpr ULONG size_max = 8;
    void load(com::stream_reader& in) {
        m_node = in.read_u32();
        m_index = in.read_u32();
    }
    void save(com::stream_writer& out) const {
        out.write_u32(m_node);
        out.write_u32(m_index);
    }
    void parse(io::text::input& in) {
        io::text::require(in, "testip:");
        m_node = io::text::read<integer<unsigned>>(in).value;
        io::text::require(in, '.');
        m_index = io::text::read<integer<unsigned>>(in).value;
    }

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        std::lock_guard guard(nodes_lock);
        if (m_node >= nodes().size() || m_index >= nodes()[m_node]->m_interfaces.size())
            return MK_E_NOOBJECT;
        return nodes()[m_node]->m_interfaces[m_index]->QueryInterface(iid, result);
    }
    HRESULT IsEqual(IMoniker* other) override { return other == this ? S_OK : S_FALSE; }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        return naming::make_display_name(name, 40, [&](io::text::output_stream<WCHAR>& out) {
            out << "testip:" << integer<unsigned>(m_node) << '.' << integer<unsigned>(m_index);
            out << WCHAR(0);
            return S_OK;
        });
    }

    unsigned m_node = 0;
    unsigned m_index = 0;
};

HRESULT CInterface::GetMoniker(IMoniker** moniker) {
    if (!moniker)
        return E_POINTER;
    CComObject<CTestInterfaceMoniker>* made = nullptr;
    if (HRESULT hr = CComObject<CTestInterfaceMoniker>::CreateInstance(&made); FAILED(hr))
        return hr;
    made->m_node = m_node;
    made->m_index = m_index;
    made->AddRef();
    *moniker = made;
    return S_OK;
}

// An extension that keeps nothing but the subnet it was given.
class CTestExtension : public CComObjectRootEx<CComMultiThreadModel>,
                       public CComCoClass<CTestExtension, &CLSID_TestExtension>,
                       public ISubnetExtension {
public:
    DECLARE_NOT_AGGREGATABLE(CTestExtension)

    BEGIN_COM_MAP(CTestExtension)
    COM_INTERFACE_ENTRY(ISubnetExtension)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register) {
        return krx::modulekit::update_stand_in_class(krx::platform::this_module(), CLSID_TestHardware,
                                                     u"Test extension",
                                                     {.clsid = u"{5F3C1B2A-7D44-4E0B-8A19-3C2D6E7F8A03}",
                                                      .progid = u"Tarnwick.SubnetTest.Extension.1"},
                                                     do_register);
    }

    HRESULT InitExtension(IManagedSubnet* subnet) override {
        m_subnet = subnet;
        return S_OK;
    }
    HRESULT LoadExtension(LPWSTR) override { return S_OK; }
    HRESULT BindExtension(IBindCtx*) override { return S_OK; }
    HRESULT ConnectExtension() override { return S_OK; }
    HRESULT StartExtension() override { return S_OK; }
    HRESULT UpdateExtension() override { return S_OK; }
    HRESULT SetRegistryPath(LPWSTR path) override {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
            return E_FAIL;
        RegCloseKey(key);
        return S_OK;
    }
    HRESULT PreDestroy() override { return S_OK; }
    HRESULT StopExtension() override { return S_OK; }
    HRESULT DisconnectExtension() override { return S_OK; }
    HRESULT UnbindExtension() override { return S_OK; }
    HRESULT UnloadExtension() override { return S_OK; }
    HRESULT TermExtension() override {
        m_subnet.reset();
        return S_OK;
    }
    HRESULT BackupExtension(LONG, IStream*) override { return S_OK; }
    HRESULT RestoreExtension(LONG, IStream*) override { return S_OK; }
    HRESULT GetSubnet(IManagedSubnet** subnet) override {
        if (!subnet)
            return E_POINTER;
        *subnet = m_subnet.get();
        if (!*subnet)
            return E_UNEXPECTED;
        (*subnet)->AddRef();
        return S_OK;
    }

private:
    com_ptr<IManagedSubnet> m_subnet;
};

// Adds every node it is offered.
class CAddAll : public CComObjectRootEx<CComMultiThreadModel>, public IKrxSearchContext {
public:
    BEGIN_COM_MAP(CAddAll)
    COM_INTERFACE_ENTRY(IKrxSearchContext)
    END_COM_MAP()

    HRESULT SearchObject(IUnknown* object, IKrxSearchResult* result) override { return result->Add(object); }
};

bool read_dword(HKEY key, const WCHAR* name, DWORD& value) {
    DWORD type = 0;
    DWORD size = sizeof value;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD;
}

class CTestHardware : public krx::modulekit::stand_in_service<CTestHardware, &CLSID_TestHardware>,
                      public IConnectionPointContainerImpl<CTestHardware>,
                      public IConnectionPointImpl<CTestHardware, &IID_IIpHardwareModuleEvents>,
                      public IIpHardwareModule {
public:
    DECLARE_CLASSFACTORY_SINGLETON(CTestHardware)

    BEGIN_COM_MAP(CTestHardware)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IIpHardwareModule)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CTestHardware)
    CONNECTION_POINT_ENTRY(IID_IIpHardwareModuleEvents)
    END_CONNECTION_POINT_MAP()

    static HRESULT UpdateRegistry(BOOL do_register) {
        return krx::modulekit::update_stand_in_class(
            krx::platform::this_module(), CLSID_TestHardware, u"Test hardware",
            {.clsid = u"{5F3C1B2A-7D44-4E0B-8A19-3C2D6E7F8A01}", .threading_model = u"Free"}, do_register);
    }

    void FinalRelease() { on_stop(); }

    HRESULT EnumIpNodes(IEnumUnknown** items) override {
        if (!items)
            return E_POINTER;
        std::lock_guard guard(nodes_lock);
        std::vector<IUnknown*> raw;
        for (const auto& node : nodes())
            raw.push_back(static_cast<IIpNode*>(node.get()));
        return krx::com::create_enumerator<IEnumUnknown>(raw, items);
    }

    void on_load() override {
        std::lock_guard guard(nodes_lock);
        nodes().clear();
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(module_key) + u"\\Nodes").c_str(), 0, KEY_READ,
                          &key) != ERROR_SUCCESS)
            return;
        for (unsigned n = 0;; ++n) {
            WCHAR name[16];
            io::text::output_stream<WCHAR> out(name);
            out << integer<unsigned>(n) << WCHAR(0);
            WCHAR text[260] = {};
            DWORD size = sizeof text - 2;
            DWORD type = 0;
            if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
                ERROR_SUCCESS)
                break;
            CComObject<CNode>* node = nullptr;
            CComObject<CNode>::CreateInstance(&node);
            com_ptr<CNode> held(node);
            io::text::input in(text);
            while (in.remaining() && in.peek()) {
                if (in.match(u"gateway")) {
                    held->m_gateway = true;
                } else {
                    CComObject<CInterface>* iface = nullptr;
                    CComObject<CInterface>::CreateInstance(&iface);
                    com_ptr<CInterface> item(iface);
                    item->m_address.Address = io::text::read_dotted_quad(in);
                    io::text::require(in, ':');
                    item->m_address.Mask = io::text::read_dotted_quad(in);
                    item->m_node = n;
                    item->m_index = static_cast<unsigned>(held->m_interfaces.size());
                    item->m_owner = static_cast<IIpNode*>(node);
                    held->m_interfaces.push_back(item);
                }
                while (in.peek() == u' ')
                    in.advance(1);
            }
            nodes().push_back(held);
        }
        RegCloseKey(key);
    }

    // The nodes are announced, and the key watched, from a thread of the module's own; "Announced" (1) in
    // the key tells that every announcement has been made.
    void on_start() override {
        m_stop = false;
        set_announced(false);
        m_watch = std::thread([this] { watch(); });
    }
    void on_stop() override {
        m_stop = true;
        if (m_watch.joinable())
            m_watch.join();
    }

private:
    void watch() {
        std::vector<com_ptr<CNode>> known;
        {
            std::lock_guard guard(nodes_lock);
            known = nodes();
        }
        for (const auto& node : known) {
            IIpNode* announced = static_cast<IIpNode*>(node.get());
            fire<IIpHardwareModuleEvents>(
                [&](IIpHardwareModuleEvents* sink) { return sink->IpNodeCreated(announced); });
        }
        set_announced(true);
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, module_key, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
                continue;
            for (unsigned n = 0; n < known.size(); ++n) {
                WCHAR name[24];
                io::text::output_stream<WCHAR> out(name);
                out << "Alarm" << integer<unsigned>(n) << WCHAR(0);
                DWORD value = 0;
                if (read_dword(key, name, value) && static_cast<LONG>(value) != known[n]->m_alarm.load())
                    known[n]->set_alarm(static_cast<LONG>(value));
            }
            WCHAR search[260] = {};
            DWORD size = sizeof search - 2;
            DWORD type = 0;
            if (RegQueryValueExW(key, u"Search", nullptr, &type, reinterpret_cast<BYTE*>(search), &size) ==
                ERROR_SUCCESS) {
                RegDeleteValueW(key, u"Search");
                DWORD found = search_nodes(search);
                RegSetValueExW(key, u"SearchResult", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&found),
                               sizeof found);
            }
            RegCloseKey(key);
        }
    }

    static void set_announced(bool announced) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, module_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return;
        const DWORD one = 1;
        if (announced)
            RegSetValueExW(key, u"Announced", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
        else
            RegDeleteValueW(key, u"Announced");
        RegCloseKey(key);
    }

    // The number of nodes a search of the subnet named by its key name found; 0xFFFFFFFF on failure.
    DWORD search_nodes(const WCHAR* name) {
        try {
            IServiceSite* current = site();
            com_ptr<IServiceProvider> services;
            if (!current || FAILED(current->GetObjectService(IID_IServiceProvider, services.put_void())))
                return 0xFFFFFFFF;
            com_ptr<ISubnetManager> manager;
            if (FAILED(services->QueryService(CLSID_SubnetManagerService, IID_ISubnetManager,
                                              manager.put_void())))
                return 0xFFFFFFFF;
            io::text::input in(name);
            const ULONG address = io::text::read_dotted_quad(in);
            io::text::require(in, ':');
            const ULONG mask = io::text::read_dotted_quad(in);
            com_ptr<IManagedSubnet> subnet;
            if (FAILED(manager->FindSubnet(address, mask, subnet.put())))
                return 0xFFFFFFFF;
            CComObject<CAddAll>* context = nullptr;
            CComObject<CAddAll>::CreateInstance(&context);
            com_ptr<IKrxSearchContext> held(context);
            com_ptr<IKrxSearchResult> result;
            if (FAILED(subnet->SearchNodes(held.get(), result.put())))
                return 0xFFFFFFFF;
            com_ptr<IEnumUnknown> items;
            result->Enum(items.put());
            DWORD count = 0;
            for (;;) {
                com_ptr<IUnknown> item;
                if (items->Next(1, item.put(), nullptr) != S_OK)
                    return count;
                ++count;
            }
        } catch (...) {
            return 0xFFFFFFFF;
        }
    }

    std::atomic<bool> m_stop{false};
    std::thread m_watch;
};

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<CTestHardware>(CLSID_TestHardware),
    krx::com::class_entry_of<CTestInterfaceMoniker>(CLSID_TestInterfaceMoniker),
    krx::com::class_entry_of<CTestExtension>(CLSID_TestExtension),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
