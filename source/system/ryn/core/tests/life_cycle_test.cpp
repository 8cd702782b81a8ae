// The module list and the life cycle: loading from Services, the step sequences with their undo steps and
// failure records, the start-up sequence with its version rules, activation and deactivation.
#include "fake_module.h"

#include <foundation/com/error.h>
#include <krx/testing/eventually.h>
#include <krx/testing/loopback.h>
#include <krx/testing/scratch.h>
#include <krx/timer.h>
#include <naming/ryn_moniker.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

using krx::com::com_ptr;
using namespace ryn::testing;
using lines = std::vector<std::string>;
using texts = std::vector<std::u16string>;

namespace {

constexpr const WCHAR* system_key = u"Software\\Tarnwick\\KRX\\3.0";
constexpr const WCHAR* services_key = u"Software\\Tarnwick\\KRX\\3.0\\Services";
constexpr const WCHAR* server_key = u"Software\\Tarnwick\\KRX\\3.0\\RYN";

void set_value(const WCHAR* key_path, const WCHAR* name, DWORD type, const void* data, DWORD bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    RegCloseKey(key);
}

void set_text(const WCHAR* key_path, const WCHAR* name, const std::u16string& text) {
    set_value(key_path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

void delete_key(const WCHAR* key_path) {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key_path);
}

void delete_value(const WCHAR* key_path, const WCHAR* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, name);
        RegCloseKey(key);
    }
}

// The steps a sequence runs, by name.
void run_sequence(CObjectService* service, const std::string& step) {
    static const std::map<std::string, std::function<void(CObjectService*)>> sequences = {
        {"initialize", [](CObjectService* s) { s->initialize_all(); }},
        {"load", [](CObjectService* s) { s->load_all(); }},
        {"bind", [](CObjectService* s) { s->bind_all(); }},
        {"connect", [](CObjectService* s) { s->connect_all(); }},
        {"update", [](CObjectService* s) { s->update_all(); }},
        {"start", [](CObjectService* s) { s->start_all(); }},
        {"activate", [](CObjectService* s) { s->activate_all(SERVICE_DEACTIVATE_MANUAL_SWITCH); }},
        {"save", [](CObjectService* s) { s->save_all(); }},
        {"deactivate", [](CObjectService* s) { s->deactivate_all(SERVICE_DEACTIVATE_MANUAL_SWITCH); }},
        {"stop", [](CObjectService* s) { s->stop_all(); }},
        {"disconnect", [](CObjectService* s) { s->disconnect_all(); }},
        {"unbind", [](CObjectService* s) { s->unbind_all(); }},
        {"unload", [](CObjectService* s) { s->unload_all(); }},
    };
    sequences.at(step)(service);
}

std::u16string wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// How many modules EnumServices lists.
LONG module_count(IObjectService* service) {
    com_ptr<IEnumUnknown> listed;
    EXPECT_EQ(service->EnumServices(listed.put()), S_OK);
    LONG count = 0;
    com_ptr<IUnknown> module;
    ULONG fetched = 0;
    while (listed && listed->Next(1, module.put(), &fetched) == S_OK)
        ++count;
    return count;
}

class life_cycle : public ::testing::Test {
protected:
    void SetUp() override { clear_calls(); }

    krx::testing::scratch_dir m_folder{"ryn-core"};
};

// --- Step sequences ----------------------------------------------------------------------------------------

struct forward_case {
    std::string step;
    std::string logged; // the call as the module logs it
    lines undo;         // what the failing module gets after it
    bool stays;         // still listed afterwards
};

TEST_F(life_cycle, a_module_that_fails_a_forward_step_gets_its_undo_steps_and_leaves_the_list) {
    const forward_case cases[] = {
        {"initialize", "initialize", {"terminate"}, false},
        {"load", "load", {"terminate"}, false},
        {"bind", "bind", {"unload", "terminate"}, false},
        {"connect", "connect", {"unbind", "unload", "terminate"}, false},
        {"start", "start", {"disconnect", "unbind", "unload", "terminate"}, false},
        {"activate", "activate 3", {"stop", "disconnect", "unbind", "unload", "terminate"}, false},
        {"update", "update", {}, true},
        {"save", "save", {}, true},
    };
    for (const forward_case& c : cases) {
        SCOPED_TRACE(c.step);
        fake_modules modules{fake("A"), fake("B").failing(c.step), fake("C")};
        server s(m_folder.path());
        s.load("ABC");
        clear_calls();

        run_sequence(s.get(), c.step);

        lines expected_b{c.logged};
        expected_b.insert(expected_b.end(), c.undo.begin(), c.undo.end());
        EXPECT_EQ(calls_of("B"), expected_b);
        EXPECT_EQ(calls_of("C"), lines{c.logged}) << "the next module still gets the step";
        EXPECT_EQ(s.records(),
                  texts{u"Service B failed! " + wide(c.step) + u" -> B: " + wide(c.step) + u" refused"});
        EXPECT_EQ(module_count(s.service()), c.stays ? 3 : 2);
    }
}

struct backward_case {
    std::string step;
    std::string logged;
    std::string again; // what the modules before the failing one get
};

TEST_F(life_cycle, a_module_that_fails_a_backward_step_makes_the_modules_before_it_undo_nearest_first) {
    const backward_case cases[] = {
        {"stop", "stop", "start"},
        {"deactivate", "deactivate 3", "activate 4"},
        {"disconnect", "disconnect", "connect"},
        {"unbind", "unbind", "bind"},
        {"unload", "unload", "load"},
    };
    for (const backward_case& c : cases) {
        SCOPED_TRACE(c.step);
        fake_modules modules{fake("A"), fake("B"), fake("C").failing(c.step), fake("D")};
        server s(m_folder.path());
        s.load("ABCD");
        clear_calls();

        try {
            run_sequence(s.get(), c.step);
            ADD_FAILURE() << "the sequence did not fail";
        } catch (const com::error& e) {
            EXPECT_EQ(e.hr, E_FAIL);
        }

        EXPECT_EQ(calls(),
                  (lines{"A " + c.logged, "B " + c.logged, "C " + c.logged, "B " + c.again, "A " + c.again}));
        EXPECT_EQ(s.records(),
                  texts{u"Service C failed! " + wide(c.step) + u" -> C: " + wide(c.step) + u" refused"});
        EXPECT_EQ(module_count(s.service()), 4) << "a backward failure removes nobody";
    }
}

TEST_F(life_cycle, a_module_without_redundancy_is_started_and_stopped_but_never_activated) {
    fake_modules modules{fake("A").without_redundancy(), fake("B")};
    server s(m_folder.path());
    s.load("AB");
    clear_calls();

    s->activate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
    s->deactivate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);

    EXPECT_EQ(calls_of("A"), (lines{"start", "stop"}));
    EXPECT_EQ(calls_of("B"), (lines{"start", "activate 3", "deactivate 3", "stop"}));
}

// --- Activation and deactivation --------------------------------------------------------------------------

TEST_F(life_cycle, deactivation_records_its_reason_and_leaves_standby_or_contention) {
    struct {
        SERVICE_DEACTIVATE_REASON reason;
        std::u16string record;
        ryn::server_state after;
    } const cases[] = {
        {SERVICE_DEACTIVATE_MANUAL_SWITCH, u"Server deactivated. Reason: manual switch",
         ryn::server_state::standby},
        {SERVICE_DEACTIVATE_AUTOMATIC_SWITCH, u"Server deactivated. Reason: automatic switch",
         ryn::server_state::contention},
    };
    for (const auto& c : cases) {
        fake_modules modules{fake("A")};
        server s(m_folder.path());
        s.load("A");
        clear_calls();

        s->activate_server(SERVICE_DEACTIVATE_SHUTDOWN);
        EXPECT_EQ(s->link().local_state(), ryn::server_state::active);
        EXPECT_TRUE(s->link().was_active());
        s->deactivate_server(c.reason);

        EXPECT_EQ(s->link().local_state(), c.after);
        EXPECT_FALSE(s->link().was_active());
        EXPECT_EQ(s.records(), texts{c.record});
        EXPECT_EQ(calls_of("A"),
                  (lines{"start", "activate 0", "deactivate " + std::to_string(c.reason), "stop"}));
    }
}

TEST_F(life_cycle, a_failed_deactivation_leaves_the_server_active_and_reactivates_the_modules_before) {
    fake_modules modules{fake("A"), fake("B").failing("deactivate")};
    server s(m_folder.path());
    s.load("AB");
    s->activate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
    clear_calls();

    EXPECT_THROW(s->deactivate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH), com::error);

    EXPECT_EQ(s->link().local_state(), ryn::server_state::active);
    EXPECT_EQ(calls(), (lines{"A deactivate 3", "B deactivate 3", "A activate 4"}));
    // The mutex was let go: the next deactivation runs.
    modules.config('B').fail.clear();
    s->deactivate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
    EXPECT_EQ(s->link().local_state(), ryn::server_state::standby);
}

// --- Loading and start-up ---------------------------------------------------------------------------------

class start_up : public life_cycle {
protected:
    void SetUp() override {
        life_cycle::SetUp();
        set_text(system_key, u"path", wide(m_folder.path() + "/"));
        delete_key(services_key);
        delete_value(server_key, u"Version");
    }
    void TearDown() override {
        delete_key(services_key);
        delete_value(server_key, u"Version");
    }
};

TEST_F(start_up, services_values_that_are_not_a_registered_clsid_text_are_skipped_without_a_record) {
    fake_modules modules{fake("A"), fake("B")};
    DWORD number = 7;
    set_value(services_key, u"Number", REG_DWORD, &number, sizeof number);
    set_text(services_key, u"First", clsid_text(fake_clsid('A')));
    set_text(services_key, u"Word", u"not a clsid");
    set_text(services_key, u"Unregistered", clsid_text(fake_clsid('Z')));
    set_text(services_key, u"Second", clsid_text(fake_clsid('B')));
    server s(m_folder.path());

    s->load_registered_modules();

    std::vector<std::u16string> names;
    for (const auto& site : s->modules())
        names.push_back(site->name());
    EXPECT_EQ(names, (texts{u"First", u"Second"}));
    EXPECT_TRUE(s.records().empty());
}

TEST_F(start_up, runs_the_start_up_steps_and_update_only_for_configurations_older_than_3_2) {
    struct {
        const char* label;
        std::optional<DWORD> version;
        bool update;
    } const cases[] = {
        {"absent", std::nullopt, true},
        {"3.1", 0x03010000, true},
        {"3.2", 0x03020000, false},
        {"3.5", 0x03050000, false},
    };
    fake_modules modules{fake("A")};
    set_text(services_key, u"A", clsid_text(fake_clsid('A')));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.version)
            set_value(server_key, u"Version", REG_DWORD, &*c.version, sizeof(DWORD));
        else
            delete_value(server_key, u"Version");
        clear_calls();
        server s(m_folder.path(), false);

        s->start_up();

        lines expected{"initialize", "load", "bind", "connect"};
        if (c.update)
            expected.push_back("update");
        EXPECT_EQ(calls_of("A"), expected);
        EXPECT_EQ(s->link().local_state(), ryn::server_state::standby);
        EXPECT_TRUE(std::filesystem::is_regular_file(m_folder.path() + "/data/RYN/state"));
    }
}

TEST_F(start_up, a_configuration_newer_than_the_server_stops_the_start_up_before_any_module) {
    fake_modules modules{fake("A")};
    set_text(services_key, u"A", clsid_text(fake_clsid('A')));
    DWORD version = 0x03050001;
    set_value(server_key, u"Version", REG_DWORD, &version, sizeof version);
    server s(m_folder.path(), false);

    try {
        s->start_up();
        ADD_FAILURE() << "the start-up went on";
    } catch (const error& e) {
        WCHAR text[261];
        e.describe(text, 261);
        EXPECT_EQ(std::u16string(text), u"Database version exceedes application version.");
    }
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(module_count(s.service()), 0);
}

// True when a TCP connection to the address and port is accepted now.
bool accepts_connections(std::uint32_t address, std::uint32_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool accepted = ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    ::close(s);
    return accepted;
}

TEST_F(start_up, the_synchronisation_listener_is_open_before_the_link_starts) {
    // A peer that hears the first ping may synchronise this server at once, so the listener must be open
    // by then. A standby that was active and has no peers resumes: the link asks for the activation from
    // within its start, with the ping thread made but held off by the link's lock. At that moment a peer
    // must already reach the listener.
    ryn::link_options own;
    own.bind_address = krx::testing::own_loopback_block().network() | 1;
    CObjectService::set_link_options(own);
    std::filesystem::create_directories(m_folder.path() + "/data/RYN");
    {
        ryn::state_file file;
        file.open(m_folder.path() + "/data/RYN/state");
        file.set_enabled(true);
        file.set_auto_activate(true);
        file.set_was_active(true);
        file.flush();
    }
    fake_modules modules{fake("A")};
    set_text(services_key, u"A", clsid_text(fake_clsid('A')));
    server s(m_folder.path(), false);
    CObjectService::set_link_options({});
    int requests = 0;
    bool listening = false;
    bool pinging = false;
    s->link().on_activate_request = [&](SERVICE_DEACTIVATE_REASON) {
        ++requests;
        listening = accepts_connections(own.bind_address, own.sync_port);
        pinging = s->link().ping_running();
    };

    s->start_up();

    ASSERT_EQ(requests, 1) << "the link did not resume";
    EXPECT_TRUE(pinging);
    EXPECT_TRUE(listening) << "the link started before the synchronisation listener was open";
    EXPECT_EQ(calls_of("A"), (lines{"initialize", "load", "bind", "connect", "update"}));
    s->shut_down();
}

// --- The site ---------------------------------------------------------------------------------------------

TEST_F(life_cycle, the_site_names_its_module_and_forwards_to_the_object_service_until_detached) {
    fake_modules modules{fake("A")};
    server s(m_folder.path());
    s.load("A");
    auto site = s->modules().at(0);

    com_ptr<IMoniker> moniker;
    ASSERT_EQ(site->GetMoniker(moniker.put()), S_OK);
    com_ptr<IRynMoniker> binding;
    ASSERT_EQ(moniker->QueryInterface(IID_IRynMoniker, binding.put_void()), S_OK);
    LPOLESTR host = nullptr;
    CLSID named = GUID_NULL;
    ASSERT_EQ(binding->GetBindingData(&host, &named), S_OK);
    EXPECT_EQ(std::u16string(host ? host : u""), u"");
    EXPECT_TRUE(IsEqualCLSID(named, fake_clsid('A')));
    CoTaskMemFree(host);

    com_ptr<IObjectService> through_site;
    EXPECT_EQ(site->GetObjectService(IID_IObjectService, through_site.put_void()), S_OK);
    EXPECT_EQ(through_site.get(), s.service());
    com_ptr<IServiceControl> module;
    EXPECT_EQ(site->QueryService(fake_clsid('A'), IID_IServiceControl, module.put_void()), S_OK);
    EXPECT_TRUE(module);

    site->detach();
    EXPECT_EQ(site->SendRedundantUpdate(0, nullptr), E_UNEXPECTED);
    EXPECT_EQ(site->GetObjectService(IID_IObjectService, through_site.put_void()), E_UNEXPECTED);
    EXPECT_EQ(site->QueryService(fake_clsid('A'), IID_IServiceControl, module.put_void()), E_UNEXPECTED);
}

} // namespace

// --- Shutdown ---------------------------------------------------------------------------------------------

namespace {

// A module's timer that counts its firings.
class counting_timer final : public IKrxTimerCallback {
public:
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT OnTimer(ULONG) override {
        ++m_fired;
        return S_OK;
    }
    int fired() const { return m_fired.load(); }

private:
    std::atomic<int> m_fired{0};
};

} // namespace

// The shutdown runs no module step: an active module's timers stay armed and the module outlives the
// server's last step. From the shutdown on they fire no more, so nothing of the module runs into the exit.
TEST_F(life_cycle, the_shutdown_of_an_active_server_stops_the_timers_its_modules_left_armed) {
    fake_modules modules{fake("A")};
    server s(m_folder.path());
    s.load("A");
    s->activate_server(SERVICE_DEACTIVATE_SHUTDOWN);
    counting_timer timer;
    ASSERT_EQ(krx::timer::create(1, &timer, 1, true), S_OK);
    ASSERT_TRUE(krx::testing::eventually([&] { return timer.fired() >= 3; }));

    s->shut_down();
    // Firings the timer thread queued before the shutdown may still run (a loaded machine leaves a
    // backlog); then none follows, for a while in which a running timer fires many times.
    int settled = timer.fired();
    ASSERT_TRUE(krx::testing::eventually([&] {
        const int before = std::exchange(settled, timer.fired());
        return before == settled;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(timer.fired(), settled);
    krx::timer::clear(1, &timer);
}
