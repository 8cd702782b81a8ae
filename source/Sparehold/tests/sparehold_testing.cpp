#include "sparehold_testing.h"

#include <krx/testing/prog_id.h>
#include <krx/testing/stub_moniker.h>
#include <krx/platform/path.h>
#include <krx/testing/eventually.h>
#include <krx/testing/loopback.h>
#include <modulekit/module_path.h>
#include <win/atlenum.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/registry.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sparehold_test {

namespace {

std::mutex live_mutex;
std::map<std::u16string, IUnknown*> live_units;

std::string utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += static_cast<char>(c < 0x80 ? c : '?');
    return out;
}

// The stand-in units by name, for the unit monikers.
struct unit_table {
    static constexpr const char16_t* prefix = u"unit:";
    static constexpr CLSID class_id = CLSID_UnitMoniker;
    static HRESULT bind(const std::u16string& name, REFIID iid, void** result) {
        std::lock_guard lock(live_mutex);
        auto it = live_units.find(name);
        if (it == live_units.end())
            return MK_E_NOOBJECT;
        return it->second->QueryInterface(iid, result);
    }
};

class unit_moniker : public krx::testing::table_moniker<unit_table> {
public:
    HRESULT Hash(DWORD* hash) override {
        *hash = static_cast<DWORD>(m_name.size() * 31 + (m_name.empty() ? 0 : m_name.back()));
        return S_OK;
    }
};

class unit_class_object : public CComObjectRootEx<CComMultiThreadModel>, public IParseDisplayName {
public:
    BEGIN_COM_MAP(unit_class_object)
    COM_INTERFACE_ENTRY(IParseDisplayName)
    END_COM_MAP()

    HRESULT ParseDisplayName(IBindCtx*, LPCOLESTR text, ULONG* eaten, IMoniker** result) override {
        std::u16string name(text + 5);
        *eaten = static_cast<ULONG>(5 + name.size());
        return make_unit_moniker(name, result);
    }
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

HRESULT make_unit_moniker(const std::u16string& name, IMoniker** result) {
    auto moniker = make_object<unit_moniker>();
    moniker->m_name = name;
    *result = static_cast<IMoniker*>(moniker.detach());
    return S_OK;
}

com_ptr<fake_unit> fake_unit::make(const std::u16string& name) {
    auto unit = make_object<fake_unit>();
    unit->name = name;
    std::lock_guard lock(live_mutex);
    live_units[name] = static_cast<IRedundantDevice*>(unit.get());
    return unit;
}

fake_unit::~fake_unit() {
    std::lock_guard lock(live_mutex);
    auto it = live_units.find(name);
    if (it != live_units.end() && it->second == static_cast<IRedundantDevice*>(this))
        live_units.erase(it);
}

HRESULT fake_unit::GetStatus(ULONG* value) {
    *value = status;
    return S_OK;
}

HRESULT fake_unit::SaveConfiguration(IStream* stream) {
    ULONG written = 0;
    return stream->Write(configuration.data(), static_cast<ULONG>(configuration.size()), &written);
}

HRESULT fake_unit::LoadConfiguration(IStream* stream) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        ULONG read = 0;
        if (FAILED(stream->Read(buffer, sizeof buffer, &read)) || read == 0)
            break;
        bytes.append(buffer, read);
    }
    std::lock_guard lock(m_mutex);
    m_calls.push_back("load " + bytes);
    return load_answer;
}

HRESULT fake_unit::Replace(IRedundantDevice* failed) {
    com_ptr<IMoniker> moniker;
    failed->GetMoniker(moniker.put());
    std::lock_guard lock(m_mutex);
    m_calls.push_back("replace " + utf8(sparehold::display_name(moniker.get())));
    return S_OK;
}

HRESULT fake_unit::IsCompatible(IRedundantDevice*) {
    return compatible;
}

HRESULT fake_unit::ReleaseBinding() {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("release");
    return release_answer;
}

std::vector<std::string> fake_unit::calls() {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// ---- event_sink

namespace {

LONG port_of(IRedundancyOutlet* outlet) {
    REDUNDANCY_OUTLET_INFO info{};
    if (FAILED(outlet->GetInfo(&info)))
        return -2;
    if (info.Settings.Group)
        info.Settings.Group->Release();
    if (info.Settings.Device)
        info.Settings.Device->Release();
    return info.Port;
}

std::string moniker_text(IMoniker* moniker) {
    return moniker ? utf8(sparehold::display_name(moniker)) : "none";
}

} // namespace

HRESULT event_sink::OnRoleChanged(IRedundancyOutlet* outlet, REDUNDANCY_OUTLET_ROLE role) {
    return add("role " + std::to_string(port_of(outlet)) + " " + std::to_string(role));
}
HRESULT event_sink::OnPowerChanged(IRedundancyOutlet* outlet, REDUNDANCY_POWER_STATE power) {
    return add("power " + std::to_string(port_of(outlet)) + " " + std::to_string(power));
}
HRESULT event_sink::OnActivityChanged(IRedundancyOutlet* outlet, REDUNDANCY_OUTLET_ACTIVITY activity) {
    return add("activity " + std::to_string(port_of(outlet)) + " " + std::to_string(activity));
}
HRESULT event_sink::OnDeviceChanged(IRedundancyOutlet* outlet, IMoniker* device) {
    return add("device " + std::to_string(port_of(outlet)) + " " + moniker_text(device));
}
HRESULT event_sink::OnDeviceStatusChanged(IRedundancyOutlet* outlet, IMoniker* device) {
    return add("status " + std::to_string(port_of(outlet)) + " " + moniker_text(device));
}

HRESULT event_sink::add(const std::string& line) {
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
    }
    m_changed.notify_all();
    return answer;
}

DWORD event_sink::advise(IUnknown* object, const IID& iid) {
    com_ptr<IConnectionPointContainer> points;
    EXPECT_EQ(object->QueryInterface(IID_IConnectionPointContainer, points.put_void()), S_OK);
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(points->FindConnectionPoint(iid, point.put()), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(static_cast<IRedundancyOutletEvents*>(this), &cookie), S_OK);
    return cookie;
}

bool event_sink::wait_for(const std::string& line) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(60), [&] {
        return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
    });
}

std::vector<std::string> event_sink::lines() {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

void event_sink::clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

void fake_equipment::fault(const std::u16string& unit) {
    com_ptr<IMoniker> moniker;
    make_unit_moniker(unit, moniker.put());
    fire<IRedundantHardwareEvents>([&](IRedundantHardwareEvents* sink) {
        return sink->OnFaultDetected(static_cast<IPersist*>(this), moniker.get());
    });
}

HRESULT fake_traps::SendTrap(SNMP_OID* trap, SNMP_BINDING_ARRAY* bindings) {
    trap_record record;
    record.oid.assign(trap->Arcs, trap->Arcs + trap->Count);
    for (ULONG i = 0; i < bindings->Count; ++i) {
        const SNMP_BINDING& b = bindings->Items[i];
        record.bindings.emplace_back(b.Type,
                                     b.Type == 6 ? b.Value.Address : static_cast<ULONG>(b.Value.Integer));
    }
    std::lock_guard lock(m_mutex);
    m_traps.push_back(record);
    return S_OK;
}

std::vector<trap_record> fake_traps::taken() {
    std::lock_guard lock(m_mutex);
    return m_traps;
}

HRESULT fake_objects::QueryService(REFGUID service, REFIID iid, void** object) {
    *object = nullptr;
    if (log && IsEqualGUID(service, CLSID_EventLogService))
        return log->QueryInterface(iid, object);
    if (traps && IsEqualGUID(service, SID_SnmpTrapService))
        return traps->QueryInterface(iid, object);
    return E_NOINTERFACE;
}

HRESULT fake_objects::EnumContained(IEnumUnknown** result) {
    std::vector<IUnknown*> items;
    for (const auto& module : modules)
        items.push_back(module.get());
    return krx::com::create_enumerator(items, result);
}

HRESULT fake_objects::ContainedCount(LONG* count) {
    *count = static_cast<LONG>(modules.size());
    return S_OK;
}

// ---- strip_agent

std::uint16_t strip_agent::port() {
    // Free on every address and claimed for this process, below the range the system hands to sockets
    // bound to port 0: the agents of this process bind it on several loopback addresses.
    static const std::uint16_t chosen = krx::testing::free_udp_port();
    return chosen;
}

strip_agent::strip_agent(int host, const std::string& state_json)
    : strip_agent(krx::testing::loopback_address(host), state_json) {}

strip_agent::strip_agent(const std::string& address, const std::string& state_json) : m_address(0) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        throw std::invalid_argument("not an IPv4 address: " + address);
    m_address = ntohl(parsed.s_addr);
    set_state(state_json);
    std::string conf = m_dir.path() + "/snmpd.conf";
    std::string log = m_dir.path() + "/snmpd.log";
    std::ofstream(conf) << "agentaddress udp:" << address << ":" << port() << "\n"
                        << "rocommunity public\n"
                        << "rwcommunity private\n"
                        << "pass_persist .1.3.6.1.4.1.1718 " << KRX_SPAREHOLD_STRIP_AGENT << " "
                        << m_dir.path() << "\n"
                        << "pass_persist .1.3.6.1.4.1.318 " << KRX_SPAREHOLD_STRIP_AGENT << " "
                        << m_dir.path() << "\n";
    std::string persistent = m_dir.path() + "/persist";
    m_pid = ::fork();
    if (m_pid == 0) {
        ::setenv("SNMP_PERSISTENT_DIR", persistent.c_str(), 1);
        ::setenv("MIBS", "", 1);
        ::execl("/usr/sbin/snmpd", "snmpd", "-f", "-C", "-c", conf.c_str(), "-Lf", log.c_str(), "-I",
                "-smux,mteTrigger,mteTriggerConf", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Ready once each family it plays answers (snmpd starts each handler at its first request). An
    // unanswered request takes two seconds; the limit is generous, for a loaded machine. An snmpd that
    // ended (its address taken, say) answers nothing: its log says why.
    std::vector<std::shared_ptr<sparehold::power_strip>> probes;
    if (state_json.find("\"sentry\": null") == std::string::npos)
        probes.push_back(sparehold::make_power_strip(1, {m_address, "public", "private", port()}));
    if (state_json.find("\"apc\": null") == std::string::npos)
        probes.push_back(sparehold::make_power_strip(2, {m_address, "public", "private", port()}));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    std::size_t ready = 0;
    int status = 0;
    while (ready < probes.size() && std::chrono::steady_clock::now() < limit) {
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        try {
            probes[ready]->refresh();
            ++ready;
        } catch (const error&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (ready == probes.size())
        return;
    std::string ended;
    if (m_pid < 0)
        ended = WIFEXITED(status) ? " (it exited with code " + std::to_string(WEXITSTATUS(status)) + ")"
                                  : " (it ended on signal " + std::to_string(WTERMSIG(status)) + ")";
    ADD_FAILURE() << "snmpd at " << address << ":" << port() << " did not answer" << ended << "; its log:\n"
                  << read_file(log);
}

strip_agent::~strip_agent() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void strip_agent::set_state(const std::string& state_json) {
    std::string path = m_dir.path() + "/state.json";
    std::ofstream(path + ".new") << state_json;
    std::filesystem::rename(path + ".new", path);
}

std::vector<std::string> strip_agent::sets() {
    std::vector<std::string> lines;
    std::istringstream in(read_file(m_dir.path() + "/sets"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// ---- the fixture

void sparehold_fixture::SetUpTestSuite() {
    ASSERT_TRUE(krx::testing::register_prog_id(u"unit", CLSID_UnitMoniker));
    // The install path, so that the module has its data folder.
    HKEY key = nullptr;
    std::string root = std::getenv("KRX_ROOT");
    std::u16string path(root.begin(), root.end());
    path += u"/";
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, krx::registry::system_key_path, 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * 2));
    RegCloseKey(key);
    krx::registry::set_module_name(sparehold::module_name);
    sparehold::set_strip_agent_port(strip_agent::port());
}

void sparehold_fixture::SetUp() {
    HKEY module = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, sparehold::module_key_path, 0, KEY_ALL_ACCESS, &module) ==
        ERROR_SUCCESS) {
        RegCloseKey(module);
        krx::registry::_key system;
        system.open(HKEY_LOCAL_MACHINE, krx::registry::system_key_path, KEY_ALL_ACCESS);
        system.delete_key(u"Sparehold", false);
    }
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(
             krx::platform::resolve_path(krx::registry::data_folder()), ignored))
        if (entry.path().filename() != "community.key")
            std::filesystem::remove(entry.path(), ignored);
    auto parser = make_object<unit_class_object>();
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_UnitMoniker, static_cast<IParseDisplayName*>(parser.get()),
                                    CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    m_class_cookies.push_back(cookie);
    objects->log = make_object<krx::modulekit::testing::fake_event_log>();
    objects->traps = make_object<fake_traps>();
    objects->modules = {com_ptr<IUnknown>(static_cast<IPersist*>(equipment.get()))};
    site->object_service = com_ptr<IUnknown>(static_cast<IServiceProvider*>(objects.get()));
    start();
}

void sparehold_fixture::TearDown() {
    if (manager)
        stop();
    for (DWORD cookie : m_class_cookies)
        CoRevokeClassObject(cookie);
    m_class_cookies.clear();
}

void sparehold_fixture::start() {
    manager = make_object<sparehold::CManager>();
    ASSERT_EQ(manager->Initialize(site.get()), S_OK);
    ASSERT_EQ(manager->Load(), S_OK) << error_text();
    ASSERT_EQ(manager->Bind(nullptr), S_OK);
    ASSERT_EQ(manager->Connect(), S_OK) << error_text();
    ASSERT_EQ(manager->Start(), S_OK);
    ASSERT_EQ(manager->Activate(SERVICE_DEACTIVATE_SHUTDOWN), S_OK);
}

void sparehold_fixture::stop() {
    manager->Deactivate(SERVICE_DEACTIVATE_SHUTDOWN);
    manager->Stop();
    manager->Disconnect();
    manager->Unbind();
    manager->Unload();
    manager->Terminate();
    manager = nullptr;
}

void sparehold_fixture::restart() {
    ASSERT_EQ(manager->Save(), S_OK) << error_text();
    stop();
    start();
}

com_ptr<IRedundancyContainer> sparehold_fixture::create_container(IRedundancyContainer* parent,
                                                                  const WCHAR* name) {
    REDUNDANCY_CONTAINER_SETTINGS settings{const_cast<LPWSTR>(name)};
    com_ptr<IRedundancyContainer> container;
    HRESULT hr = parent ? parent->CreateContainer(&settings, container.put())
                        : manager->CreateContainer(&settings, container.put());
    EXPECT_EQ(hr, S_OK) << error_text();
    return container;
}

com_ptr<IRedundancyStrip> sparehold_fixture::create_strip(IRedundancyContainer* parent, std::uint32_t address,
                                                          POWER_STRIP_TYPE type, const WCHAR* name) {
    REDUNDANCY_STRIP_DATA data{type, const_cast<LPWSTR>(name), const_cast<LPWSTR>(u"public"),
                               const_cast<LPWSTR>(u"private"), address};
    com_ptr<IRedundancyStrip> strip;
    EXPECT_EQ(parent->CreateStrip(&data, strip.put()), S_OK) << error_text();
    return strip;
}

com_ptr<IRedundancyGroup> sparehold_fixture::create_group(IRedundancyContainer* parent, const WCHAR* name) {
    REDUNDANCY_GROUP_SETTINGS settings{const_cast<LPWSTR>(name)};
    com_ptr<IRedundancyGroup> group;
    EXPECT_EQ(parent->CreateGroup(&settings, group.put()), S_OK) << error_text();
    return group;
}

std::vector<com_ptr<IRedundancyOutlet>> sparehold_fixture::outlets_of(IUnknown* holder) {
    com_ptr<IRedundancyOutletContainer> container;
    EXPECT_EQ(holder->QueryInterface(IID_IRedundancyOutletContainer, container.put_void()), S_OK);
    REDUNDANCY_OUTLET_LIST list{};
    EXPECT_EQ(container->GetOutlets(&list), S_OK);
    std::vector<com_ptr<IRedundancyOutlet>> outlets;
    for (ULONG i = 0; i < list.Count; ++i) {
        outlets.push_back(com_ptr<IRedundancyOutlet>::attach(list.Items[i].Outlet));
        if (list.Items[i].Info.Settings.Group)
            list.Items[i].Info.Settings.Group->Release();
        if (list.Items[i].Info.Settings.Device)
            list.Items[i].Info.Settings.Device->Release();
    }
    CoTaskMemFree(list.Items);
    return outlets;
}

LONG sparehold_fixture::alarm_count(IRedundancyStrip* strip) {
    REDUNDANCY_STRIP_INFO info{};
    EXPECT_EQ(strip->GetInfo(&info), S_OK);
    CoTaskMemFree(info.Name);
    CoTaskMemFree(info.ReadCommunity);
    CoTaskMemFree(info.WriteCommunity);
    return info.AlarmCount;
}

std::string error_text() {
    return utf8(krx::modulekit::testing::error_description());
}

com_ptr<IStream> new_stream(const std::vector<BYTE>& bytes) {
    com_ptr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
    if (!bytes.empty()) {
        ULONG written = 0;
        stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
    }
    return stream;
}

std::vector<BYTE> stream_bytes(IStream* stream) {
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    std::vector<BYTE> bytes;
    BYTE buffer[4096];
    for (;;) {
        ULONG read = 0;
        if (FAILED(stream->Read(buffer, sizeof buffer, &read)) || read == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + read);
    }
    return bytes;
}

std::string data_path(const std::string& name) {
    return krx::platform::resolve_path(krx::registry::data_folder()) + "/" + name;
}

std::string read_data(const std::string& name) {
    return read_file(data_path(name));
}

void write_data(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(krx::platform::resolve_path(krx::registry::data_folder()));
    std::ofstream(data_path(name), std::ios::binary) << bytes;
}

} // namespace sparehold_test
