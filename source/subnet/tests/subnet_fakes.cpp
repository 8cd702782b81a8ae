#include "subnet_fakes.h"

#include <naming/moniker_support.h>
#include <system/object_service.h>
#include <win/atlenum.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <modulekit/registry_key.h>

#include <algorithm>
#include <cstring>

namespace subnet_test {

namespace {

std::mutex interfaces_lock;
std::map<unsigned, com_ptr<fake_interface>>& published() {
    static std::map<unsigned, com_ptr<fake_interface>> table;
    return table;
}
unsigned next_interface = 1;

template <class T>
HRESULT enumerate(const std::vector<com_ptr<T>>& items, IEnumUnknown** result) {
    std::vector<IUnknown*> raw;
    for (const auto& item : items)
        if constexpr (std::is_same_v<T, IUnknown>)
            raw.push_back(item.get());
        else
            raw.push_back(item->GetUnknown());
    return krx::com::create_enumerator<IEnumUnknown>(raw, result);
}

// "ipif:N": binds to the published fake interface N.
constexpr CLSID CLSID_InterfaceMoniker = {
    0x3A1E5C70, 0x8B2D, 0x4F11, {0x9C, 0x44, 0x61, 0x0D, 0x2B, 0x7E, 0x11, 0x10}};

class interface_moniker
    : public CComObjectRootEx<CComMultiThreadModel>,
      public naming::moniker_defaults<naming::IPersistStreamImpl<interface_moniker, IMoniker>> {
public:
    BEGIN_COM_MAP(interface_moniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    static CLSID class_id() { return CLSID_InterfaceMoniker; }
    static constexpr ULONGLONG size_max = 4;
    void load(com::stream_reader& in) { number = in.read_u32(); }
    void save(com::stream_writer& out) const { out.write_u32(number); }

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** result) override {
        std::lock_guard guard(interfaces_lock);
        auto it = published().find(number);
        if (it == published().end())
            return MK_E_NOOBJECT;
        return it->second->QueryInterface(iid, result);
    }
    HRESULT IsEqual(IMoniker* other) override { return other == this ? S_OK : S_FALSE; }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* result) override {
        std::string text = "ipif:" + std::to_string(number);
        *result = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
        for (std::size_t i = 0; i <= text.size(); ++i)
            (*result)[i] = static_cast<OLECHAR>(text.c_str()[i]);
        return S_OK;
    }

    unsigned number = 0;
};

class interface_moniker_factory : public CComObjectRootEx<CComMultiThreadModel>,
                                  public IParseDisplayName,
                                  public IClassFactory {
public:
    BEGIN_COM_MAP(interface_moniker_factory)
    COM_INTERFACE_ENTRY(IParseDisplayName)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    HRESULT ParseDisplayName(IBindCtx*, LPCOLESTR text, ULONG* eaten, IMoniker** result) override {
        std::u16string all(text);
        if (all.rfind(u"ipif:", 0) != 0 || all.size() == 5)
            return MK_E_SYNTAX;
        unsigned number = 0;
        std::size_t i = 5;
        for (; i < all.size() && all[i] >= u'0' && all[i] <= u'9'; ++i)
            number = number * 10 + static_cast<unsigned>(all[i] - u'0');
        if (i == 5)
            return MK_E_SYNTAX;
        auto moniker = make_object<interface_moniker>();
        moniker->number = number;
        *eaten = static_cast<ULONG>(i);
        *result = moniker.detach();
        return S_OK;
    }
    HRESULT CreateInstance(IUnknown*, REFIID iid, void** result) override {
        return make_object<interface_moniker>()->QueryInterface(iid, result);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// The recording extension; its class object makes one per request.
class recording_extension : public CComObjectRootEx<CComMultiThreadModel>, public ISubnetExtension {
public:
    BEGIN_COM_MAP(recording_extension)
    COM_INTERFACE_ENTRY(ISubnetExtension)
    END_COM_MAP()

    HRESULT InitExtension(IManagedSubnet* subnet) override {
        m_subnet = subnet;
        return record("InitExtension");
    }
    HRESULT LoadExtension(LPWSTR path) override { return record("LoadExtension", path); }
    HRESULT BindExtension(IBindCtx*) override { return record("BindExtension"); }
    HRESULT ConnectExtension() override { return record("ConnectExtension"); }
    HRESULT StartExtension() override { return record("StartExtension"); }
    HRESULT UpdateExtension() override { return record("UpdateExtension"); }
    HRESULT SetRegistryPath(LPWSTR path) override {
        HRESULT hr = record("SetRegistryPath", path);
        if (SUCCEEDED(hr)) {
            HKEY key = nullptr;
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
            const char16_t value[] = u"kept";
            RegSetValueExW(key, u"State", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
            RegCloseKey(key);
        }
        return hr;
    }
    HRESULT PreDestroy() override { return record("PreDestroy"); }
    HRESULT StopExtension() override { return record("StopExtension"); }
    HRESULT DisconnectExtension() override { return record("DisconnectExtension"); }
    HRESULT UnbindExtension() override { return record("UnbindExtension"); }
    HRESULT UnloadExtension() override { return record("UnloadExtension"); }
    HRESULT TermExtension() override {
        m_subnet.reset();
        return record("TermExtension");
    }
    HRESULT BackupExtension(LONG system, IStream* stream) override {
        HRESULT hr = record("BackupExtension", nullptr, system);
        if (SUCCEEDED(hr))
            hr = stream->Write("EXT1", 4, nullptr);
        return hr;
    }
    HRESULT RestoreExtension(LONG system, IStream* stream) override {
        HRESULT hr = record("RestoreExtension", nullptr, system);
        char bytes[4] = {};
        ULONG read = 0;
        if (SUCCEEDED(hr))
            hr = stream->Read(bytes, 4, &read);
        return SUCCEEDED(hr) && read != 4 ? STG_E_INCOMPLETE : hr;
    }
    HRESULT GetSubnet(IManagedSubnet** subnet) override {
        *subnet = m_subnet.get();
        if (*subnet)
            (*subnet)->AddRef();
        return S_OK;
    }

    const char* tag = "";

private:
    HRESULT record(const char* method, const WCHAR* path = nullptr, LONG system = -1) {
        std::string line = std::string(tag) + method;
        if (path) {
            line += " ";
            for (const WCHAR* p = path; *p; ++p)
                line += static_cast<char>(*p);
        }
        if (system >= 0)
            line += " " + std::to_string(system);
        extension_calls().push_back(line);
        const auto& fails = failing();
        if (std::find(fails.begin(), fails.end(), std::string(tag) + method) != fails.end()) {
            return E_FAIL;
        }
        return S_OK;
    }

    com_ptr<IManagedSubnet> m_subnet;
};

class recording_factory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
public:
    BEGIN_COM_MAP(recording_factory)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** result) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto extension = make_object<recording_extension>();
        extension->tag = tag;
        return extension->QueryInterface(iid, result);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

    const char* tag = "";
};

void set_default(const std::u16string& key, const std::u16string& text) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(handle);
}

std::u16string clsid_text(const CLSID& clsid) {
    WCHAR text[40];
    StringFromGUID2(clsid, text, 40);
    return text;
}

} // namespace

std::vector<std::string>& extension_calls() {
    static std::vector<std::string> calls;
    return calls;
}

std::vector<std::string>& failing() {
    static std::vector<std::string> methods;
    return methods;
}

void clear_extension_calls() {
    extension_calls().clear();
}

void register_test_classes() {
    static std::once_flag once;
    std::call_once(once, [] {
        set_default(u"ipif\\CLSID", clsid_text(CLSID_InterfaceMoniker));
        DWORD cookie = 0;
        auto monikers = make_object<interface_moniker_factory>();
        ASSERT_EQ(CoRegisterClassObject(CLSID_InterfaceMoniker, static_cast<IClassFactory*>(monikers.get()),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        set_default(std::u16string(recording_progid) + u"\\CLSID", clsid_text(CLSID_RecordingExtension));
        set_default(u"CLSID\\" + clsid_text(CLSID_RecordingExtension) + u"\\ProgID", recording_progid);
        auto first = make_object<recording_factory>();
        ASSERT_EQ(CoRegisterClassObject(CLSID_RecordingExtension, first.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        auto second = make_object<recording_factory>();
        second->tag = "2:";
        ASSERT_EQ(CoRegisterClassObject(CLSID_SecondExtension, second.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
    });
}

void publish_interface(fake_interface* iface) {
    std::lock_guard guard(interfaces_lock);
    published()[iface->number] = com_ptr<fake_interface>(iface);
}

HRESULT fake_interface::GetAddress(FULL_IP_ADDRESS* result) {
    *result = address;
    return S_OK;
}

HRESULT fake_interface::GetNode(IIpNode** result) {
    *result = node;
    if (node)
        node->AddRef();
    return node ? S_OK : E_FAIL;
}

HRESULT fake_interface::SetSubnet(IIpSubnet* next) {
    ObjectLock lock(this);
    if (next && subnet)
        return E_ACCESSDENIED;
    subnet = next;
    return S_OK;
}

HRESULT fake_interface::GetSubnet(IIpSubnet** result) {
    ObjectLock lock(this);
    *result = subnet.get();
    if (*result)
        (*result)->AddRef();
    return S_OK;
}

HRESULT fake_interface::GetMoniker(IMoniker** result) {
    auto moniker = make_object<interface_moniker>();
    moniker->number = number;
    *result = moniker.detach();
    return S_OK;
}

HRESULT fake_node::gateway_entry(void* self, REFIID, void** object, DWORD_PTR) {
    auto* node = static_cast<fake_node*>(self);
    if (!node->is_gateway) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IIpGateway*>(node);
    node->AddRef();
    return S_OK;
}

HRESULT fake_node::GetInterface(ULONG index, IIpInterface** result) {
    if (index >= interfaces.size())
        return E_INVALIDARG;
    *result = interfaces[index].get();
    (*result)->AddRef();
    return S_OK;
}

HRESULT fake_node::GetInterfaceCount(ULONG* count) {
    *count = static_cast<ULONG>(interfaces.size());
    return S_OK;
}

HRESULT fake_node::EnumInterfaces(IEnumUnknown** items) {
    return enumerate(interfaces, items);
}

HRESULT fake_node::FindPath(IIpSubnet*, ULONG, IEnumUnknown** path) {
    if (FAILED(path_answer))
        return path_answer;
    IUnknown* self = static_cast<IIpGateway*>(this);
    return krx::com::create_enumerator<IEnumUnknown>(std::vector<IUnknown*>{self}, path);
}

HRESULT fake_node::GetAlarmCount(LONG* count) {
    *count = alarm_count;
    return S_OK;
}

com_ptr<fake_interface> fake_node::add_interface(ULONG address, ULONG mask) {
    auto iface = make_object<fake_interface>();
    {
        std::lock_guard guard(interfaces_lock);
        iface->number = next_interface++;
    }
    iface->address = {address, mask};
    iface->node = static_cast<IIpNode*>(this);
    interfaces.push_back(iface);
    publish_interface(iface.get());
    return iface;
}

void fake_node::set_alarm_count(LONG count) {
    alarm_count = count;
    IUnknown* self = static_cast<IIpNode*>(this);
    fire<IAlarmStatusEvents>([&](IAlarmStatusEvents* sink) { return sink->AlarmCountChanged(self, count); });
}

HRESULT fake_hardware_module::EnumIpNodes(IEnumUnknown** items) {
    std::vector<IUnknown*> raw;
    for (const auto& node : nodes)
        raw.push_back(static_cast<IIpNode*>(node.get()));
    return krx::com::create_enumerator<IEnumUnknown>(raw, items);
}

void fake_hardware_module::announce(fake_node* node) {
    nodes.emplace_back(node);
    fire<IIpHardwareModuleEvents>([&](IIpHardwareModuleEvents* sink) { return sink->IpNodeCreated(node); });
}

void fake_hardware_module::withdraw(fake_node* node) {
    fire<IIpHardwareModuleEvents>([&](IIpHardwareModuleEvents* sink) { return sink->IpNodeDestroyed(node); });
}

std::size_t fake_hardware_module::sink_count() {
    std::size_t count = 0;
    fire<IIpHardwareModuleEvents>([&](IIpHardwareModuleEvents*) {
        ++count;
        return S_OK;
    });
    return count;
}

HRESULT fake_trap_service::SendTrap(SNMP_OID* oid, SNMP_BINDING_ARRAY* bindings) {
    if (FAILED(answer))
        return answer;
    trap t;
    t.oid.assign(oid->Arcs, oid->Arcs + oid->Count);
    for (ULONG i = 0; i < bindings->Count; ++i) {
        const SNMP_BINDING& b = bindings->Items[i];
        t.names.emplace_back(b.Name.Arcs, b.Name.Arcs + b.Name.Count);
        if (b.Type == SNMP_TYPE_OCTETS)
            t.text.assign(reinterpret_cast<const char*>(b.Value.Octets.Bytes), b.Value.Octets.Length);
        if (b.Type == SNMP_TYPE_INTEGER)
            t.count = b.Value.Integer;
    }
    std::lock_guard guard(m_lock);
    m_traps.push_back(std::move(t));
    return S_OK;
}

std::vector<fake_trap_service::trap> fake_trap_service::taken() {
    std::lock_guard guard(m_lock);
    return std::exchange(m_traps, {});
}

HRESULT fake_object_service::QueryService(REFGUID service, REFIID iid, void** object) {
    *object = nullptr;
    if (event_log && IsEqualGUID(service, CLSID_EventLogService))
        return event_log->QueryInterface(iid, object);
    if (traps && IsEqualGUID(service, SID_SnmpTrapService))
        return traps->QueryInterface(iid, object);
    return E_NOINTERFACE;
}

HRESULT fake_object_service::EnumContained(IEnumUnknown** items) {
    return enumerate(modules, items);
}

HRESULT fake_object_service::ContainedCount(LONG* count) {
    *count = static_cast<LONG>(modules.size());
    return S_OK;
}

HRESULT event_recorder::AlarmCountChanged(IUnknown*, LONG count) {
    std::lock_guard guard(m_lock);
    m_lines.push_back("Alarm " + std::to_string(count));
    return S_OK;
}

HRESULT event_recorder::note(const char* what, IUnknown* item) {
    com_ptr<IIpSubnet> subnet;
    std::string name = "node";
    if (item && SUCCEEDED(item->QueryInterface(IID_IIpSubnet, subnet.put_void())))
        name = subnet_name(item);
    std::lock_guard guard(m_lock);
    m_lines.push_back(std::string(what) + " " + name);
    return S_OK;
}

void event_recorder::advise(IUnknown* object) {
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(object, static_cast<IContainerEvents*>(this), IID_IContainerEvents, &cookie), S_OK);
    ASSERT_EQ(AtlAdvise(object, static_cast<IAlarmStatusEvents*>(this), IID_IAlarmStatusEvents, &cookie),
              S_OK);
}

std::vector<std::string> event_recorder::lines() {
    std::lock_guard guard(m_lock);
    return m_lines;
}

std::vector<std::string> event_recorder::wait_for(std::size_t count) {
    krx::testing::eventually([&] { return lines().size() >= count; });
    // Deliveries run on pool threads in no order: a short grace for any extra line.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::string> result = lines();
    std::sort(result.begin(), result.end());
    return result;
}

std::string subnet_name(IUnknown* subnet) {
    com_ptr<IIpSubnet> s;
    if (!subnet || FAILED(subnet->QueryInterface(IID_IIpSubnet, s.put_void())))
        return "(not a subnet)";
    FULL_IP_ADDRESS address{};
    s->GetAddress(&address);
    std::u16string text = subnet::key_name({address.Address, address.Mask});
    return std::string(text.begin(), text.end());
}

std::u16string registry_text(const std::u16string& key, const char16_t* value) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return u"(missing)";
    WCHAR text[1024] = {};
    DWORD size = sizeof text - 2;
    DWORD type = 0;
    LSTATUS status = RegQueryValueExW(handle, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS ? std::u16string(text) : u"(missing)";
}

bool registry_key_exists(const std::u16string& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

std::vector<std::u16string> registry_sub_keys(const std::u16string& key) {
    std::vector<std::u16string> names;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[260];
        DWORD chars = 260;
        if (RegEnumKeyExW(handle, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, chars);
    }
    RegCloseKey(handle);
    return names;
}

com_ptr<IStream> memory_stream(const std::vector<BYTE>& bytes) {
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    if (!bytes.empty())
        stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

manager_fixture::manager_fixture() {
    register_test_classes();
    {
        krx::registry::_key product;
        product.create(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0");
        product.delete_key(u"Subnet", false);
    }
    clear_extension_calls();
    failing().clear();
    services->event_log = com_ptr<IUnknown>(static_cast<IEventLog*>(log.get()));
    services->traps = com_ptr<IUnknown>(static_cast<ISnmpTrapService*>(traps.get()));
    services->modules.emplace_back(static_cast<IIpHardwareModule*>(hardware.get()));
    site->object_service = com_ptr<IUnknown>(static_cast<IServiceProvider*>(services.get()));
    CComObject<subnet::CSubnetManager>* raw = nullptr;
    EXPECT_EQ(CComObject<subnet::CSubnetManager>::CreateInstance(&raw), S_OK);
    manager = com_ptr<subnet::CSubnetManager>(raw);
    subnets = com_ptr<ISubnetManager>(static_cast<ISubnetManager*>(raw));
    EXPECT_EQ(manager->Initialize(site.get()), S_OK);
}

manager_fixture::~manager_fixture() {
    manager->Disconnect();
    manager->Unbind();
    manager->Unload();
    manager->Terminate();
}

com_ptr<IManagedSubnet> manager_fixture::create(ULONG address, ULONG mask) {
    SUBNETINIT init{};
    init.Address = {address, mask};
    com_ptr<IManagedSubnet> created;
    EXPECT_EQ(subnets->CreateSubnet(&init, created.put()), S_OK) << subnet::key_name({address, mask}).size();
    return created;
}

com_ptr<fake_node> manager_fixture::node_with(std::vector<FULL_IP_ADDRESS> addresses, bool announce) {
    auto node = make_object<fake_node>();
    for (const auto& a : addresses)
        node->add_interface(a.Address, a.Mask);
    if (announce)
        hardware->announce(node.get());
    return node;
}

std::vector<std::string> manager_fixture::subnet_names(IEnumUnknown* items) {
    std::vector<std::string> names;
    for (;;) {
        com_ptr<IUnknown> item;
        if (!items || items->Next(1, item.put(), nullptr) != S_OK)
            return names;
        names.push_back(subnet_name(item.get()));
    }
}

std::vector<std::string> manager_fixture::top_level() {
    com_ptr<IEnumUnknown> items;
    EXPECT_EQ(subnets->EnumSubnets(items.put()), S_OK);
    return subnet_names(items.get());
}

} // namespace subnet_test
