// The object service called from another process: object_service_peer serves the real object service
// (no modules, a scratch state file) or the event log service at its Unix socket, and this test is its
// client.
#include "krx.h"
#include "ole.h"
#include "ryn.h"
#include "service_contract.h"

#include <modulekit/event_log_interface.h>
#include <naming/ryn_moniker.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <krx/remoting/remoting.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>
#include <win/combaseapi.h>
#include <win/computer_name.h>
#include <win/objidl.h>
#include <win/ocidl.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using krx::com::com_ptr;
using krx::testing::peer_process;

namespace {

// Monikers that arrive are made in this process, of the class the server moniker's library serves.
void register_server_monikers() {
    // The initializer of a function-local static runs once per process, so both fixtures and each
    // of their tests may call this without registering the class twice. The cookie is dropped, so
    // the registration is never revoked here and stays for the tests that follow.
    static const bool registered = [] {
        com_ptr<IUnknown> monikers;
        DWORD cookie = 0;
        // These are EXPECTs because the lambda returns a value. A failure is reported, but the
        // static still becomes true, so later calls do not try again.
        EXPECT_EQ(krx::com::class_object_of<CRynMoniker>(IID_IUnknown, monikers.put_void()), S_OK);
        EXPECT_EQ(CoRegisterClassObject(CLSID_RynMoniker, monikers.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        return true;
    }();
    (void)registered;
}

// A null moniker, a failed call and a null name all come back as "(none)", so a comparison fails
// with readable text instead of dereferencing null.
std::u16string display_name(IMoniker* moniker) {
    LPOLESTR name = nullptr;
    if (!moniker || FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name)
        return u"(none)";
    // The text is copied before the task memory that GetDisplayName handed over is freed.
    std::u16string text = name;
    CoTaskMemFree(name);
    return text;
}

std::u16string guid_text(REFGUID id) {
    // A GUID in braces is 38 characters, and the terminating null makes 39; StringFromGUID2 writes
    // nothing into a smaller buffer.
    WCHAR text[39] = {};
    StringFromGUID2(id, text, 39);
    return text;
}

// The peer program: "server STATE" and "event-log" print their endpoint and serve; "client ENDPOINT" holds
// objects of the server until it is killed.
constexpr const char* peer_program = "object_service_peer";

// A sink that keeps what the object service's events carried.
class recording_sink final : public IObjectServiceEvents {
public:
    // The out pointer is cleared before the interface is checked, so a refused query leaves null
    // behind. Both accepted interfaces yield the same pointer, which the connection test relies on
    // when it compares identities.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IObjectServiceEvents))
            return E_NOINTERFACE;
        *object = static_cast<IObjectServiceEvents*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    // Release never deletes, because the tests keep the sink on the stack. The count only tells
    // whether someone other than the test still holds it.
    ULONG Release() override { return --m_refs; }

    // The strings are copied into one text during the call, as the data belongs to the caller.
    // Each community is followed by a semicolon, so "public" and "private" give "public;private;",
    // which shows count and order at once. An event without destinations is recorded as an empty
    // string.
    HRESULT OnDataChanged(RYN_DATA* data) override {
        std::lock_guard guard(m_lock);
        std::string communities;
        for (ULONG i = 0; i < data->SnmpTrap.Count; ++i)
            communities += krx::platform::to_utf8(data->SnmpTrap.Items[i].Community) + ";";
        m_data.push_back(communities);
        m_changed.notify_all();
        return S_OK;
    }
    // Only the local redundancy state is kept. Nothing in the status is freed here, since an in
    // parameter stays the caller's.
    HRESULT OnStatusChanged(RYN_STATUS* status) override {
        std::lock_guard guard(m_lock);
        m_states.push_back(status->Redundancy.Local);
        m_changed.notify_all();
        return S_OK;
    }
    HRESULT OnRecvSyncFailed(ULONG, LPWSTR) override { return S_OK; }
    HRESULT OnSendSyncFailed(ULONG, LPWSTR) override { return S_OK; }

    // The communities of the first data event, empty when none came in time.
    std::string first_data() {
        // The wait gives up the lock while it sleeps, so OnDataChanged can get in. The predicate
        // is tested first, so an event that came before this call is found without waiting.
        std::unique_lock guard(m_lock);
        m_changed.wait_for(guard, std::chrono::seconds(60), [&] { return !m_data.empty(); });
        return m_data.empty() ? std::string() : m_data.front();
    }
    // Searches the states received so far, not just the latest, so a state that was reported and
    // then replaced still counts. Returns false after 60 seconds without it.
    bool status_seen(RYN_SERVER_STATUS state) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(60), [&] {
            return std::find(m_states.begin(), m_states.end(), state) != m_states.end();
        });
    }
    ULONG references() const { return m_refs; }

private:
    // Starts at 1 for the test that owns the sink, so a count of 1 means that no outside reference
    // is left. It is atomic because calls from the server can change it while the test thread
    // polls it.
    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_data;
    std::vector<RYN_SERVER_STATUS> m_states;
};

// Each test gets a server process and a state folder of its own, so what one test writes or
// activates is not seen by the next.
class remote_object_service : public ::testing::Test {
protected:
    void SetUp() override {
        // The test thread joins the multithreaded apartment, so it can block on a condition
        // variable or sleep while the server calls back, with no message loop to run.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // The interfaces are registered before the first remote call, because the class object,
        // the service and the sinks all travel through them.
        ole_interfaces_register_interfaces();
        ryn_ps_register_interfaces();
        krx_ps_register_interfaces();
        service_contract_register_interfaces();
        // Blocks until the peer has printed its endpoint, so the connection below is not tried
        // before the server listens.
        m_endpoint = m_server.read_line();
        ASSERT_FALSE(m_endpoint.empty()) << "the server did not start";
        com_ptr<IClassFactory> factory;
        ASSERT_EQ(krx::remoting::get_class_object(m_endpoint, CLSID_ObjectService, IID_IClassFactory,
                                                  factory.put_void()),
                  S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IObjectService, m_service.put_void()), S_OK);
        // The factory's release reaches the server on its own; from then on this process holds one object.
        factory = nullptr;
        // Polls for about a minute at most, 600 rounds of 100 ms. The count of 1 reached here is
        // the baseline that the killed-client test compares with.
        for (int i = 0; i < 600 && server_counts().first != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(server_counts().first, 1);
    }

    // The server's count of its objects that other processes hold, and of the sinks advised with it.
    std::pair<int, int> server_counts() {
        // The question goes over the peer's line channel and not through a remote object, so
        // asking does not change the counts. One line is written and one is read; a missed read
        // would hand its answer to the next caller.
        EXPECT_TRUE(m_server.write_line("count"));
        // An answer that cannot be parsed leaves -1, which matches no count that the tests expect.
        int objects = -1, sinks = -1;
        std::sscanf(m_server.read_line().c_str(), "%d %d", &objects, &sinks);
        return {objects, sinks};
    }

    // Returns null when a step fails. ASSERT macros need a void function, so the failure is
    // recorded here and the caller stops the test with its own check of the pointer.
    com_ptr<IConnectionPoint> events_point() {
        com_ptr<IConnectionPointContainer> container;
        com_ptr<IConnectionPoint> point;
        EXPECT_EQ(m_service->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
        if (container) {
            EXPECT_EQ(container->FindConnectionPoint(IID_IObjectServiceEvents, point.put()), S_OK);
        }
        return point;
    }

    // The order of these members matters. The server's arguments use the folder's path, so the
    // folder comes first. Destruction runs backwards: the service is released while the server
    // still runs, and the folder goes after the server.
    krx::testing::scratch_dir m_folder{"remote-ryn"};
    peer_process m_server{peer_program, {"server", m_folder.path() + "/state"}};
    std::string m_endpoint;
    com_ptr<IObjectService> m_service;
};

// The out strings and arrays are allocated by the remoting layer in this process, so the test
// frees them with CoTaskMemFree, which also accepts the null of an empty array.
TEST_F(remote_object_service, reads_the_status_and_the_machine_name_in_task_memory) {
    RYN_STATUS status{};
    ASSERT_EQ(m_service->ReadStatus(&status), S_OK);
    ASSERT_NE(status.Version, nullptr);
    // Only the form is checked, four numbers separated by dots, so the test does not depend on a
    // particular version.
    EXPECT_TRUE(std::regex_match(krx::platform::to_utf8(status.Version), std::regex(R"(\d+\.\d+\.\d+\.\d+)")))
        << krx::platform::to_utf8(status.Version);
    EXPECT_EQ(status.Redundancy.Mode, RYN_STANDALONE_MODE);
    // Before Activate is called the service reports standby; the sink test below relies on this
    // when it waits for the change to active.
    EXPECT_EQ(status.Redundancy.Local, RYN_STATUS_STANDBY);
    EXPECT_EQ(status.Redundancy.Peers.Count, 0u);
    CoTaskMemFree(status.Version);
    CoTaskMemFree(status.Redundancy.Peers.Items);

    LPWSTR name = nullptr;
    ASSERT_EQ(m_service->GetMachineName(&name), S_OK);
    WCHAR local[MAX_PATH + 1] = {};
    // The size goes in as the buffer's capacity, with room for the terminating null. The names
    // must agree because the peer runs on the same machine.
    DWORD size = MAX_PATH + 1;
    ASSERT_TRUE(GetComputerNameW(local, &size));
    EXPECT_EQ(std::u16string(name), std::u16string(local));
    CoTaskMemFree(name);

    UINT up_time = 0;
    EXPECT_EQ(m_service->GetSystemUpTime(&up_time), S_OK);
}

TEST_F(remote_object_service, data_written_comes_back_and_reaches_an_advised_sink) {
    recording_sink sink;
    com_ptr<IConnectionPoint> point = events_point();
    ASSERT_TRUE(point);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    EXPECT_EQ(server_counts().second, 1);

    WCHAR public_text[] = u"public", private_text[] = u"private";
    // The two entries differ in address, port and text, so a swapped or repeated element would
    // show up in the comparison.
    SNMP_DESTINATION destinations[] = {{0x7F000001, 162, public_text}, {0x7F000002, 1162, private_text}};
    ULONG addresses[] = {0x0A000001, 0x0A000002, 0x0A000003};
    RYN_DATA written{};
    written.SnmpTrap = {2, destinations};
    written.Redundancy.Priority = 7;
    written.Redundancy.SyncHour = 3;
    written.Redundancy.Addresses = {3, addresses};
    ASSERT_EQ(m_service->WriteData(&written), S_OK);
    // The event may still be on its way when WriteData returns, so this waits for it. The expected
    // text is the two communities in the order written.
    EXPECT_EQ(sink.first_data(), "public;private;");

    RYN_DATA read{};
    ASSERT_EQ(m_service->ReadData(&read), S_OK);
    ASSERT_EQ(read.SnmpTrap.Count, 2u);
    for (ULONG i = 0; i < 2; ++i) {
        EXPECT_EQ(read.SnmpTrap.Items[i].Address, destinations[i].Address) << i;
        EXPECT_EQ(read.SnmpTrap.Items[i].Port, destinations[i].Port) << i;
        // Compares the text and not the pointers, as the strings read back are new allocations.
        EXPECT_EQ(std::u16string(read.SnmpTrap.Items[i].Community), destinations[i].Community) << i;
    }
    EXPECT_EQ(read.Redundancy.Priority, 7u);
    EXPECT_EQ(read.Redundancy.SyncHour, 3u);
    ASSERT_EQ(read.Redundancy.Addresses.Count, 3u);
    EXPECT_TRUE(std::equal(addresses, addresses + 3, read.Redundancy.Addresses.Items));
    // The strings are freed before the array that holds their pointers. The array lengths and
    // contents were checked above, so the loop runs over exactly the two entries.
    for (ULONG i = 0; i < read.SnmpTrap.Count; ++i)
        CoTaskMemFree(read.SnmpTrap.Items[i].Community);
    CoTaskMemFree(read.SnmpTrap.Items);
    CoTaskMemFree(read.Redundancy.Addresses.Items);

    // Activation changes the status, which the sink hears of too.
    ASSERT_EQ(m_service->Activate(FALSE), S_OK);
    EXPECT_TRUE(sink.status_seen(RYN_STATUS_ACTIVE));

    // Unadvising must come before the sink goes out of scope, or the server would keep a reference
    // to a dead stack object.
    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(server_counts().second, 0);
    // The server's release of the sink arrives on its own; the sink lives on this stack until it has.
    for (int i = 0; i < 6000 && sink.references() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sink.references(), 1u);
}

TEST_F(remote_object_service, enumerates_no_services_without_modules) {
    com_ptr<IEnumUnknown> services;
    ASSERT_EQ(m_service->EnumServices(services.put()), S_OK);
    ASSERT_TRUE(services);
    IUnknown* items[2] = {};
    // Starts at a value that the call cannot leave by chance, so the zero below proves that the
    // count was written back.
    ULONG fetched = 9;
    // S_FALSE means fewer elements than asked for. It is a success code, so an empty enumeration
    // is not an error.
    EXPECT_EQ(services->Next(2, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(items[0], nullptr);
    // The count of what was fetched may be left out when one is asked for.
    EXPECT_EQ(services->Next(1, items, nullptr), S_FALSE);
    EXPECT_EQ(services->Reset(), S_OK);
    com_ptr<IEnumUnknown> copy;
    ASSERT_EQ(services->Clone(copy.put()), S_OK);
    EXPECT_EQ(copy->Next(1, items, &fetched), S_FALSE);
    EXPECT_EQ(items[0], nullptr);
}

TEST_F(remote_object_service, enumerates_the_connections_with_their_sinks) {
    recording_sink sink;
    com_ptr<IConnectionPoint> point = events_point();
    ASSERT_TRUE(point);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    {
        // The enumerator lives in a block of its own so that it is released before the sink's
        // count is awaited below.
        com_ptr<IEnumConnections> connections;
        ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
        CONNECTDATA data[2] = {};
        ULONG fetched = 0;
        // Two are asked for and one is advised, so the call gives S_FALSE with a count of 1 and
        // leaves the second slot null.
        EXPECT_EQ(connections->Next(2, data, &fetched), S_FALSE);
        ASSERT_EQ(fetched, 1u);
        EXPECT_EQ(data[0].dwCookie, cookie);
        // The server holds only a proxy for the sink. When that reference travels back to the
        // process it came from, it must turn into the original pointer again and not into a proxy
        // of a proxy.
        EXPECT_EQ(data[0].pUnk, static_cast<IUnknown*>(&sink)) << "the sink comes home as itself";
        EXPECT_EQ(data[1].pUnk, nullptr);
        // Next hands out a reference that the caller owns. If it were kept, the sink's count would
        // stay above 1 and the wait at the end would run out.
        if (data[0].pUnk)
            data[0].pUnk->Release();
    }
    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    for (int i = 0; i < 6000 && sink.references() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sink.references(), 1u);
}

TEST_F(remote_object_service, backs_up_into_a_stream_of_the_client_and_restores_from_it) {
    com_ptr<IStream> stream;
    // The stream lives in this process and grows as needed; the server reaches it by calling back
    // while BackupServices is still running here.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ASSERT_EQ(m_service->BackupServices(stream.get()), S_OK);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_GT(stat.cbSize.QuadPart, 0u) << "the server wrote into this process's stream";
    // Writing left the position at the end, so it goes back to the start; otherwise the restore
    // would find nothing to read.
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(m_service->RestoreServices(stream.get()), S_OK);

    // A stream that is no backup fails the restore, and the server goes on.
    com_ptr<IStream> foreign;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, foreign.put()), S_OK);
    // Twelve bytes are the text without its terminating null.
    ASSERT_EQ(foreign->Write("not a backup", 12, nullptr), S_OK);
    ASSERT_EQ(foreign->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_TRUE(FAILED(m_service->RestoreServices(foreign.get())));
    // The exact failure code is left open above. This second call shows that the server still
    // answers after the bad restore.
    UINT up_time = 0;
    EXPECT_EQ(m_service->GetSystemUpTime(&up_time), S_OK);
}

TEST_F(remote_object_service, server_monikers_arrive_by_value_with_their_display_names) {
    // Must run before the first moniker arrives, because one that travels by value is recreated
    // here through the registered class.
    register_server_monikers();
    WCHAR host[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH + 1;
    ASSERT_TRUE(GetComputerNameW(host, &size));
    com_ptr<ICreateRynMoniker> create;
    ASSERT_EQ(krx::remoting::get_class_object(m_endpoint, CLSID_RynMoniker, IID_ICreateRynMoniker,
                                              create.put_void()),
              S_OK);
    com_ptr<IMonikerSource> source;
    ASSERT_EQ(m_service->QueryInterface(IID_IMonikerSource, source.put_void()), S_OK);

    // One way to obtain a moniker and the name it must show; the loop below runs the same checks
    // on each.
    struct row {
        const char* what;
        std::function<HRESULT(IMoniker**)> make;
        std::u16string display_name;
    };
    // A host alone gives its name followed by a backslash. With a service, a comma and the class
    // id in braces take the place of that last backslash. The first row expects this machine's
    // name, since the server runs here too.
    const row rows[] = {
        {"the object service's own", [&](IMoniker** m) { return source->GetMoniker(m); },
         u"ryn:\\\\" + std::u16string(host) + u"\\"},
        {"made for a host", [&](IMoniker** m) { return create->CreateMoniker(u"far-host", m); },
         u"ryn:\\\\far-host\\"},
        {"of a service on a host",
         [&](IMoniker** m) { return create->CreateServiceMoniker(u"far-host", CLSID_ObjectService, m); },
         u"ryn:\\\\far-host," + guid_text(CLSID_ObjectService)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        com_ptr<IMoniker> moniker;
        ASSERT_EQ(r.make(moniker.put()), S_OK);
        ASSERT_TRUE(moniker);
        com_ptr<IRynMoniker> data;
        EXPECT_EQ(moniker->QueryInterface(IID_IRynMoniker, data.put_void()), S_OK)
            << "a moniker of this process";
        LPOLESTR name = nullptr;
        ASSERT_EQ(moniker->GetDisplayName(nullptr, nullptr, &name), S_OK);
        EXPECT_EQ(krx::platform::to_utf8(name), krx::platform::to_utf8(r.display_name.c_str()));
        CoTaskMemFree(name);
    }
}

TEST_F(remote_object_service, a_killed_client_leaves_no_reference_behind) {
    // One object, the service held by the fixture, and no sink: the state that SetUp waited for.
    const std::pair<int, int> before{1, 0};
    {
        peer_process client(peer_program, {"client", m_endpoint});
        // The client prints this line once it holds its objects, so the counts below are not read
        // too early.
        ASSERT_EQ(client.read_line(), "holding");
        std::pair<int, int> holding = server_counts();
        // How many objects the client holds is left open, so any increase will do, but it must
        // have advised exactly one sink.
        EXPECT_GT(holding.first, before.first);
        EXPECT_EQ(holding.second, before.second + 1);
        // A killed process sends neither Release nor Unadvise, so the server has to clean up by
        // itself.
        client.kill();
    }
    // Its objects go with its connection; its sink goes at the first event that cannot reach it.
    RYN_DATA data{};
    // Writing back what was just read raises a data event without changing the settings, and that
    // event is what makes the server notice the dead sink.
    ASSERT_EQ(m_service->ReadData(&data), S_OK);
    ASSERT_EQ(m_service->WriteData(&data), S_OK);
    CoTaskMemFree(data.SnmpTrap.Items);
    CoTaskMemFree(data.Redundancy.Addresses.Items);
    std::pair<int, int> after;
    // Both counts must match in the same answer. The loop stops as soon as they do and gives up
    // after about a minute.
    for (int i = 0; i < 600; ++i) {
        after = server_counts();
        if (after == before)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(after, before);
}

// The event log in a process of its own: security, events and source filters carried across.
class remote_event_log : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ole_interfaces_register_interfaces();
        ryn_ps_register_interfaces();
        krx_ps_register_interfaces();
        service_contract_register_interfaces();
        // Events and filters carry monikers by value, so the class has to be known here before any
        // is read back.
        register_server_monikers();
        std::string endpoint = m_server.read_line();
        ASSERT_FALSE(endpoint.empty()) << "the event log did not start";
        com_ptr<IClassFactory> factory;
        ASSERT_EQ(krx::remoting::get_class_object(endpoint, CLSID_EventLogService, IID_IClassFactory,
                                                  factory.put_void()),
                  S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IEventLogService2, m_log.put_void()), S_OK);
    }

    // Makes the moniker in this process, straight from the class object and without the server.
    // Returns null when a step fails, with the failure already recorded.
    com_ptr<IMoniker> far_host_moniker(const char16_t* host = u"far-host") {
        com_ptr<ICreateRynMoniker> create;
        com_ptr<IMoniker> moniker;
        EXPECT_EQ(krx::com::class_object_of<CRynMoniker>(IID_ICreateRynMoniker, create.put_void()), S_OK);
        if (create) {
            EXPECT_EQ(create->CreateMoniker(host, moniker.put()), S_OK);
        }
        return moniker;
    }

    peer_process m_server{peer_program, {"event-log"}};
    com_ptr<IEventLogService2> m_log;
};

TEST_F(remote_event_log, get_security_gives_the_needed_size_with_its_failure) {
    com_ptr<ISecureObject2> secure;
    ASSERT_EQ(m_log->QueryInterface(IID_ISecureObject2, secure.put_void()), S_OK);
    // Eight bytes are too few for the descriptor, so the first call must fail and still carry the
    // needed size back. The second call then passes a buffer of exactly that size.
    std::vector<BYTE> buffer(8);
    ULONG needed = 0;
    EXPECT_EQ(secure->GetSecurity(DACL_SECURITY_INFORMATION, buffer.data(), 8, &needed),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_GT(needed, 8u);
    buffer.resize(needed);
    ULONG again = 0;
    ASSERT_EQ(secure->GetSecurity(DACL_SECURITY_INFORMATION, buffer.data(), needed, &again), S_OK);
    EXPECT_EQ(again, needed);
    EXPECT_TRUE(IsValidSecurityDescriptor(buffer.data()));
}

TEST_F(remote_event_log, an_event_keeps_its_source_moniker_and_a_view_its_source_filter) {
    com_ptr<IMoniker> source = far_host_moniker();
    ASSERT_TRUE(source);
    // A kind used by this test alone, so its event can be told from others in the log.
    const GUID kind = {0x5E1D7C11, 0x2B3A, 0x4C5D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
    BYTE data[] = {1, 2, 3};
    WCHAR text[] = u"remote";
    ASSERT_EQ(m_log->LogEvent(kind, sizeof data, data, text, source.get(), nullptr), S_OK);

    GUID kinds[] = {kind};
    // Selects one kind, from a zeroed start time to the end of the year 9999, so the time range
    // does not leave the new event out.
    _ENUMEVENT selection{1, kinds, {}, {9999, 12, 0, 31, 23, 59, 59, 999}};
    com_ptr<IEnumEvent> events;
    ASSERT_EQ(m_log->EnumerateEvents(&selection, events.put()), S_OK);
    _EVENT got[16] = {};
    ULONG fetched = 0;
    // S_FALSE passes as well, since the log will normally hold fewer than the 16 events asked for.
    ASSERT_TRUE(SUCCEEDED(events->Next(16, got, &fetched)));
    bool found = false;
    for (ULONG i = 0; i < fetched; ++i) {
        if (IsEqualGUID(got[i].Kind, kind)) {
            found = true;
            EXPECT_EQ(display_name(got[i].Moniker), u"ryn:\\\\far-host\\");
            // IsEqual answers S_FALSE for a different moniker, which is a success code too, so the
            // result is compared with S_OK. The null check comes first because the EXPECT before
            // it does not stop the test.
            EXPECT_TRUE(got[i].Moniker && got[i].Moniker->IsEqual(source.get()) == S_OK);
        }
        // Each fetched event is released, whether it matched or not, because it owns its moniker
        // and its memory.
        krx::remoting::release(got[i]);
    }
    EXPECT_TRUE(found);

    com_ptr<IEventLogView> view;
    ASSERT_EQ(m_log->CreateView(view.put()), S_OK);
    IMoniker* monikers[] = {source.get()};
    // An inverted filter with one source. Both the flag and the moniker must survive the trip to
    // the server and back.
    _SOURCEFILTER filter{1, {1, monikers}};
    ASSERT_EQ(view->SetSourcesFilter(&filter), S_OK);
    _SOURCEFILTER back{};
    ASSERT_EQ(view->GetSourcesFilter(&back), S_OK);
    EXPECT_EQ(back.Invert, 1);
    ASSERT_EQ(back.Monikers.Count, 1u);
    EXPECT_EQ(display_name(back.Monikers.Items[0]), u"ryn:\\\\far-host\\");
    krx::remoting::release(back);
}

TEST_F(remote_event_log, an_event_with_a_composite_source_is_stored_and_read_back_through_a_view) {
    com_ptr<IMoniker> composite;
    // The two part monikers are temporaries that live until the end of the full expression, long
    // enough for the composite to take its own references.
    ASSERT_EQ(CreateGenericComposite(far_host_moniker(u"far-host").get(),
                                     far_host_moniker(u"near-host").get(), composite.put()),
              S_OK);
    const GUID kind = {0x6C0E41D2, 0x1A2B, 0x4C3D, {0x9E, 0x8F, 0x70, 0x61, 0x52, 0x43, 0x34, 0x25}};
    BYTE data[] = {4, 5};
    WCHAR text[] = u"composite";
    ASSERT_EQ(m_log->LogEvent(kind, sizeof data, data, text, composite.get(), nullptr), S_OK);
    // A second event with the same kind, data and text. Its source equals the first part of the
    // composite, so a filter that compared only that part would let it through and the count below
    // would be 2.
    ASSERT_EQ(m_log->LogEvent(kind, sizeof data, data, text, far_host_moniker().get(), nullptr), S_OK);

    // The view's source filter holds the composite: only its event passes, stored and loaded whole.
    com_ptr<IEventLogView> view;
    ASSERT_EQ(m_log->CreateView(view.put()), S_OK);
    IMoniker* sources[] = {composite.get()};
    // Not inverted, so only events from the listed source pass.
    _SOURCEFILTER filter{0, {1, sources}};
    ASSERT_EQ(view->SetSourcesFilter(&filter), S_OK);
    com_ptr<IEnumEvent> events;
    ASSERT_EQ(view->EnumEvents(events.put()), S_OK);
    _EVENT got[4] = {};
    ULONG fetched = 0;
    // Four are asked for and one passes the filter, hence S_FALSE with a count of 1.
    EXPECT_EQ(events->Next(4, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_TRUE(IsEqualGUID(got[0].Kind, kind));
    // The name of a composite is the names of its parts joined left to right with nothing in
    // between.
    EXPECT_EQ(display_name(got[0].Moniker), u"ryn:\\\\far-host\\ryn:\\\\near-host\\");
    EXPECT_TRUE(got[0].Moniker && got[0].Moniker->IsEqual(composite.get()) == S_OK);
    for (ULONG i = 0; i < fetched; ++i)
        krx::remoting::release(got[i]);
}

} // namespace
