/*
 * Gives each test a service that starts with an empty data folder and no stored security, and
 * checks afterwards that its objects are gone. SetUp resets the environment, then creates,
 * initializes and loads the service; TearDown unloads and terminates it and waits for pending work
 * before counting. In between, log appends events and returns their numbers, while get and
 * enumerate pass records through take, so tests compare plain values and free nothing. KRX_ROOT
 * must be set, as the reset refuses to run without it.
 */
#include "tallog_fixture.h"

#include <modulekit/service_contract.h>
#include <enum_event.h>
#include <event_log_view.h>

#include <krx/testing/prog_id.h>
#include <krx/platform/path.h>
#include <modulekit/module_path.h>
#include <modulekit/pending_work.h>
#include <modulekit/registry_key.h>
#include <naming/ryn_moniker.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/text.h>
#include <win/thread.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace tallog_test {

// Moves a record's content into a copy that manages its own memory, and frees what the record
// held.
event_copy take(_EVENT& event) {
    event_copy copy;
    copy.kind = event.Kind;
    copy.time = event.Time;
    if (event.Data)
        copy.data.assign(event.Data, event.Data + event.Size);
    // Kept apart from the text, so a null source differs from an empty one.
    copy.has_source = event.Source != nullptr;
    if (event.Source)
        copy.source = event.Source;
    // Takes over the record's reference without adding one, so it is not released below.
    copy.moniker = com_ptr<IMoniker>::attach(event.Moniker);
    copy.instance = event.Instance;
    if (event.Sid) {
        auto* bytes = reinterpret_cast<const BYTE*>(event.Sid);
        copy.sid.assign(bytes, bytes + event.SidSize);
    }
    CoTaskMemFree(event.Data);
    CoTaskMemFree(event.Source);
    CoTaskMemFree(event.Sid);
    // Clears the freed pointers, so taking the same record again yields an empty copy and frees
    // nothing twice.
    std::memset(&event, 0, sizeof event);
    return copy;
}

std::string data_folder() {
    const char* root = std::getenv("KRX_ROOT");
    return std::string(root ? root : ".") + "/data/Tallog";
}

// Runs once per process, and the class object stays registered because the cookie is not kept.
void register_server_monikers() {
    static std::once_flag once;
    std::call_once(once, [] {
        ASSERT_TRUE(krx::testing::register_prog_id(u"ryn", CLSID_RynMoniker));
        com_ptr<IUnknown> factory;
        ASSERT_EQ(krx::com::class_object_of<CRynMoniker>(IID_IUnknown, factory.put_void()), S_OK);
        DWORD cookie = 0;
        ASSERT_EQ(CoRegisterClassObject(CLSID_RynMoniker, factory.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
    });
}

// Host "alpha" gives ryn:\\alpha\. The part before the colon is the ProgID by which parsing finds
// the class, so registration comes first.
com_ptr<IMoniker> server_moniker(const char16_t* host) {
    register_server_monikers();
    com_ptr<IBindCtx> context;
    EXPECT_EQ(CreateBindCtx(0, context.put()), S_OK);
    std::u16string name = std::u16string(u"ryn:\\\\") + host + u"\\";
    ULONG eaten = 0;
    com_ptr<IMoniker> moniker;
    EXPECT_EQ(MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put()), S_OK);
    return moniker;
}

SYSTEMTIME now() {
    SYSTEMTIME time;
    GetSystemTime(&time);
    return time;
}

// Waits for a strictly later time, so a time read afterwards cannot equal the given one.
void wait_past(const SYSTEMTIME& time) {
    while (!tallog::systemtime_greater(now(), time))
        Sleep(1);
}

LONG live_service_objects() {
#ifdef KRX_COM_COUNT_OBJECTS
    return krx::com::live_objects<tallog::CEventLogService>() +
           krx::com::live_objects<tallog::CEventLogView>() + krx::com::live_objects<tallog::CEnumEvent>();
#else
    // Without counting, the check in TearDown passes whatever is still alive.
    return 0;
#endif
}

void reset_environment() {
    namespace fs = std::filesystem;
    const char* root = std::getenv("KRX_ROOT");
    ASSERT_NE(root, nullptr);
    std::u16string install_path = krx::platform::to_utf16(std::string(root) + "/");
    krx::registry::_key key;
    key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
    // The size is in bytes and includes the terminator: a path of 5 characters takes 12.
    ASSERT_EQ(RegSetValueExW(key, u"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(install_path.c_str()),
                             static_cast<DWORD>(2 * (install_path.size() + 1))),
              ERROR_SUCCESS);
    fs::remove_all(data_folder()); // the service makes it again, as on a fresh installation
    HKEY class_key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::u16string(u"CLSID\\") + CLSID_EventLogService_text).c_str(), 0,
                      KEY_ALL_ACCESS, &class_key) == ERROR_SUCCESS) {
        RegDeleteValueW(class_key, u"Settings");
        RegCloseKey(class_key);
    }
}

void service_fixture::SetUp() {
    reset_environment();
    // A failed assertion in reset_environment returns only from that function, so SetUp has to
    // stop by itself.
    if (HasFatalFailure())
        return;
    ASSERT_EQ(create_service(m_service), S_OK);
    load(m_service.get());
}

void service_fixture::TearDown() {
    // Null if SetUp failed before creating the service.
    if (m_service) {
        m_service.as<IServiceDatabase>()->Unload();
        m_service.as<IServiceControl>()->Terminate();
        m_service.reset();
    }
    // Pending work may still hold objects, so counting before it is idle could report false leaks.
    EXPECT_TRUE(krx::pending_work_counter::wait_until_idle(60000));
    EXPECT_EQ(live_service_objects(), 0);
}

HRESULT service_fixture::create_service(com_ptr<IEventLogService2>& service) {
    HRESULT hr = tallog::CEventLogService::CreateInstance(service.put());
    if (FAILED(hr))
        return hr;
    auto site = make_object<fake_site>();
    EXPECT_EQ(service.as<IServiceControl>()->Initialize(site.get()), S_OK);
    return S_OK;
}

void service_fixture::load(IEventLogService2* service) {
    com_ptr<IServiceDatabase> database;
    ASSERT_EQ(service->QueryInterface(IID_IServiceDatabase, database.put_void()), S_OK);
    ASSERT_EQ(database->Load(), S_OK);
}

ULONG service_fixture::log(const GUID& kind, std::vector<BYTE> data, const char16_t* source,
                           IMoniker* moniker, SID* sid) {
    // A copy, because the call takes a writable string; a null source is still passed as null.
    std::u16string text = source ? source : u"";
    HRESULT hr = m_service->LogEvent(kind, static_cast<ULONG>(data.size()), data.data(),
                                     source ? text.data() : nullptr, moniker, sid);
    EXPECT_EQ(hr, S_OK);
    if (FAILED(hr))
        return 0;
    // The cast holds because create_service makes this class. The counter gives the event's own
    // number only if no other thread logs between the call and the lock.
    auto* object = static_cast<tallog::CEventLogService*>(m_service.get());
    tallog::CEventLogService::ObjectLock lock(object);
    m_last_instance = object->store().instance_counter();
    return m_last_instance;
}

// A short last batch arrives with S_FALSE and is still collected: five events in batches of two
// come as 2, 2 and 1. Any result other than S_OK ends the loop.
std::vector<event_copy> service_fixture::enumerate(IEnumEvent* enumerator, ULONG batch) {
    std::vector<event_copy> events;
    std::vector<_EVENT> records(batch);
    for (;;) {
        ULONG fetched = 0;
        HRESULT hr = enumerator->Next(batch, records.data(), &fetched);
        EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
        for (ULONG i = 0; i < fetched; ++i)
            events.push_back(take(records[i]));
        if (hr != S_OK)
            return events;
    }
}

std::vector<ULONG> service_fixture::instances(IEnumEvent* enumerator) {
    std::vector<ULONG> result;
    for (const event_copy& event : enumerate(enumerator))
        result.push_back(event.instance);
    return result;
}

event_copy service_fixture::get(ULONG instance) {
    // Zeroed so that take is harmless if the call fails and leaves the record untouched.
    _EVENT event{};
    EXPECT_EQ(m_service->GetEvent(instance, &event), S_OK);
    return take(event);
}

} // namespace tallog_test
