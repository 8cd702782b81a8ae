// The service object: logging and reading events, the log's own events, concurrency of LogEvent, the
// redundant update a standby applies, and modules' logging through the module glue.
#include "tallog_fixture.h"

#include <foundation/com/error.h>
#include <modulekit/log.h>
#include <win/oleauto.h>
#include <win/thread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>

namespace tallog_test {
namespace {

// Copies GetLengthSid bytes out before LocalFree releases the buffer that ConvertStringSidToSidW
// allocated, so the vector owns its own copy. S-1-22-1-1234 has two sub-authorities and gives 8 +
// 2 * 4 = 16 bytes.
std::vector<BYTE> sid_bytes(const char16_t* text) {
    PSID sid = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidW(text, &sid));
    std::vector<BYTE> bytes(static_cast<const BYTE*>(sid), static_cast<const BYTE*>(sid) + GetLengthSid(sid));
    LocalFree(sid);
    return bytes;
}

using event_log_service = service_fixture;

TEST_F(event_log_service, get_event_returns_what_log_event_stored) {
    com_ptr<IMoniker> source = server_moniker(u"alpha");
    std::vector<BYTE> sid = sid_bytes(u"S-1-22-1-1234");
    // The clock is read on both sides of the call, so the stored time can be checked against a
    // range instead of an exact value.
    SYSTEMTIME before = now();
    ULONG instance =
        log(kind_a, {1, 2, 3, 0, 255}, u"Modem 7", source.get(), reinterpret_cast<SID*>(sid.data()));
    SYSTEMTIME after = now();
    ASSERT_NE(instance, 0u);

    event_copy event = get(instance);
    EXPECT_EQ(event.instance, instance);
    EXPECT_TRUE(IsEqualGUID(event.kind, kind_a));
    EXPECT_EQ(event.data, (std::vector<BYTE>{1, 2, 3, 0, 255}));
    EXPECT_EQ(event.source, u"Modem 7");
    EXPECT_EQ(event.sid, sid);
    // Both comparisons accept equal times, so an event stamped in the same clock tick as either
    // reading still passes.
    EXPECT_TRUE(tallog::systemtime_not_after(before, event.time) &&
                tallog::systemtime_not_after(event.time, after));
    ASSERT_TRUE(event.moniker);
    // Monikers are compared by meaning, as the one read back need not be the same object. S_OK is
    // asked for exactly because IsEqual answers a mismatch with S_FALSE, which is a success code
    // too.
    EXPECT_EQ(event.moniker->IsEqual(source.get()), S_OK);

    // Without source, moniker and SID: nulls, and still a data block.
    event_copy bare = get(log(kind_b));
    // has_source tells a null source from an empty string; comparing the text alone could not.
    EXPECT_FALSE(bare.has_source);
    EXPECT_FALSE(bare.moniker);
    EXPECT_TRUE(bare.sid.empty());
    EXPECT_TRUE(bare.data.empty());
}

TEST_F(event_log_service, refuses_what_it_cannot_store) {
    // Large enough for the sizes 0xFFFF, 0xFFFE and 40000, so reading them stays inside the
    // buffer. 0x80000000 reaches far past its end, so that row relies on the size being refused
    // before the data is read.
    BYTE data[0x10000] = {};
    ULONG before = log(kind_a);

    // Two limits are told apart by their codes: a size above 0xFFFE is an invalid argument, while
    // 0xFFFE and 40000 pass that check and fail because a record cannot hold them.
    struct row {
        const char* name;
        ULONG size;
        HRESULT expected;
    } const rows[] = {
        {"above 0xFFFE", 0xFFFF, E_INVALIDARG},
        {"far above", 0x80000000u, E_INVALIDARG},
        {"0xFFFE, above what a record holds", 0xFFFE, E_UNEXPECTED},
        {"40,000 bytes", 40000, E_UNEXPECTED},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(m_service->LogEvent(kind_a, r.size, data, nullptr, nullptr, nullptr), r.expected);
    }
    _EVENT event{};
    // Numbering starts at 1, so 0 never names an event.
    EXPECT_EQ(m_service->GetEvent(0, &event), E_FAIL);
    // The distance of 1000 stays clear of numbers the four refused calls may have used up.
    EXPECT_EQ(m_service->GetEvent(before + 1000, &event), E_FAIL);
    EXPECT_EQ(event.Data, nullptr); // a failed GetEvent writes nothing

    // Nothing refused was stored; the next event follows the last stored one (refused numbers may be used
    // up, never reused).
    _ENUMEVENT everything{0, nullptr, {}, tallog::latest_systemtime};
    com_ptr<IEnumEvent> enumerator;
    ASSERT_EQ(m_service->EnumerateEvents(&everything, enumerator.put()), S_OK);
    std::vector<ULONG> stored = instances(enumerator.get());
    ASSERT_FALSE(stored.empty());
    // The last event listed is still the one logged before the refusals, so none of the four calls
    // left a record behind it.
    EXPECT_EQ(stored.back(), before);

    // Before Load and after Unload there is no store.
    auto database = m_service.as<IServiceDatabase>();
    ASSERT_EQ(database->Unload(), S_OK);
    // Size 0 is within the limits tested above, so E_UNEXPECTED here comes from the store being
    // closed, not from the data.
    EXPECT_EQ(m_service->LogEvent(kind_a, 0, data, nullptr, nullptr, nullptr), E_UNEXPECTED);
    ASSERT_EQ(database->Load(), S_OK);
}

TEST_F(event_log_service, records_its_own_events) {
    // A fresh folder: the start event is the first of all.
    event_copy started = get(1);
    EXPECT_TRUE(IsEqualGUID(started.kind, EVENTID_event_log_started));
    EXPECT_EQ(started.source, u"Server");
    EXPECT_TRUE(started.data.empty());
    EXPECT_FALSE(started.moniker);
    EXPECT_TRUE(started.sid.empty());

    auto redundancy = m_service.as<IServiceRedundancy>();
    // is_active is read from the implementation class, so the cast holds only while the fixture's
    // service really is a CEventLogService.
    auto* object = static_cast<tallog::CEventLogService*>(m_service.get());
    // The expected data is the reason as four bytes, lowest first: a manual switch gives 3, 0, 0,
    // 0. The kind tells activation from deactivation, and the reason is recorded the same way for
    // both.
    struct row {
        const char* name;
        bool activate;
        SERVICE_DEACTIVATE_REASON reason;
        GUID kind;
        std::vector<BYTE> data;
        bool active_after;
    } const rows[] = {
        {"manual switch",
         true,
         SERVICE_DEACTIVATE_MANUAL_SWITCH,
         EVENTID_server_activated,
         {3, 0, 0, 0},
         true},
        {"automatic switch",
         false,
         SERVICE_DEACTIVATE_AUTOMATIC_SWITCH,
         EVENTID_server_deactivated,
         {4, 0, 0, 0},
         false},
        {"backup", true, SERVICE_DEACTIVATE_BACKUP, EVENTID_server_activated, {1, 0, 0, 0}, true},
        {"shutdown", false, SERVICE_DEACTIVATE_SHUTDOWN, EVENTID_server_deactivated, {0, 0, 0, 0}, false},
    };
    // Starts at the start event's number. Each row must add exactly one event, so the four rows
    // are read back as 2 to 5; an extra or missing event shifts every later lookup.
    ULONG instance = 1;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(r.activate ? redundancy->Activate(r.reason) : redundancy->Deactivate(r.reason), S_OK);
        event_copy event = get(++instance);
        EXPECT_TRUE(IsEqualGUID(event.kind, r.kind));
        EXPECT_EQ(event.data, r.data);
        EXPECT_EQ(event.source, u"Server");
        EXPECT_EQ(object->is_active(), r.active_after);
    }

    // Stop clears the active flag; the other steps record nothing.
    ASSERT_EQ(redundancy->Activate(SERVICE_DEACTIVATE_MANUAL_SWITCH), S_OK);
    // Counts the activation just made, number 6, without reading it. The later checks depend on
    // this count being exact.
    ++instance;
    auto control = m_service.as<IServiceControl>();
    EXPECT_EQ(control->Bind(nullptr), S_OK);
    EXPECT_EQ(control->Connect(), S_OK);
    EXPECT_EQ(control->Start(), S_OK);
    EXPECT_EQ(control->Update(), S_OK);
    EXPECT_EQ(control->Stop(), S_OK);
    // The flag was set by the activation above, so finding it clear shows that Stop did it.
    EXPECT_FALSE(object->is_active());
    EXPECT_EQ(control->Disconnect(), S_OK);
    EXPECT_EQ(control->Unbind(), S_OK);

    // The segment files are no part of a backup: the stream stays empty.
    auto database = m_service.as<IServiceDatabase>();
    com_ptr<IStream> backup;
    // TRUE makes the stream free its memory block when the last reference is released.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, backup.put()), S_OK);
    EXPECT_EQ(database->Backup(1, backup.get()), S_OK);
    EXPECT_EQ(database->Save(), S_OK);
    ULARGE_INTEGER end{};
    LARGE_INTEGER zero{};
    // Seeking zero bytes from the end reports the stream's length in end.
    ASSERT_EQ(backup->Seek(zero, STREAM_SEEK_END, &end), S_OK);
    EXPECT_EQ(end.QuadPart, 0u);
    _EVENT event{};
    // Number 7 must still be free: the control steps, Backup and Save since the activation have
    // recorded nothing.
    EXPECT_EQ(m_service->GetEvent(instance + 1, &event), E_FAIL);

    // A restore opens the store again and records another start; the numbering goes on.
    ASSERT_EQ(database->Unload(), S_OK);
    // Restore succeeds without a stream, since the events stay in the segment files and not in a
    // backup. The start event it records then takes number 7.
    ASSERT_EQ(database->Restore(1, nullptr), S_OK);
    event_copy restarted = get(++instance);
    EXPECT_TRUE(IsEqualGUID(restarted.kind, EVENTID_event_log_started));
}

TEST_F(event_log_service, concurrent_log_events_get_consecutive_instances_in_order) {
    constexpr int per_thread = 50;
    // The event logged here marks the boundary: the threads' events must begin at the number right
    // after it.
    ULONG first = log(kind_c) + 1;
    auto writer = [&](BYTE id) {
        for (int i = 0; i < per_thread; ++i) {
            // The thread's id, then its loop count in two bytes, low byte first, so that each
            // event tells who logged it and in what order.
            BYTE data[3] = {id, static_cast<BYTE>(i), static_cast<BYTE>(i >> 8)};
            EXPECT_EQ(m_service->LogEvent(kind_a, sizeof data, data, nullptr, nullptr, nullptr), S_OK);
        }
    };
    std::thread one(writer, BYTE{1});
    std::thread two(writer, BYTE{2});
    one.join();
    two.join();

    _ENUMEVENT everything{0, nullptr, {}, tallog::latest_systemtime};
    com_ptr<IEnumEvent> enumerator;
    ASSERT_EQ(m_service->EnumerateEvents(&everything, enumerator.put()), S_OK);
    std::vector<event_copy> events = enumerate(enumerator.get());
    std::map<BYTE, int> next_of_thread;
    ULONG expected = first;
    for (const event_copy& event : events) {
        // Skips the service's start event and the marker event, whose data does not have the
        // three-byte layout read below.
        if (event.instance < first)
            continue;
        // Stored in Instance order, without gaps, and each thread's events in the order it logged them.
        ASSERT_EQ(event.instance, expected++);
        // Must stop the test on a mismatch, because the next lines index data[0] to data[2].
        ASSERT_EQ(event.data.size(), 3u);
        int sequence = event.data[1] | event.data[2] << 8;
        // A thread id not seen before starts at 0 in the map, so each thread's first event must
        // carry 0 and every later one the next number.
        EXPECT_EQ(sequence, next_of_thread[event.data[0]]++);
    }
    // The loop would also pass on a list that ended early; the total of 100 shows that no event is
    // missing at the end.
    EXPECT_EQ(expected - first, 2u * per_thread);
}

// Writers at once share flushes and one of them publishes for the others: each caller still finds its own
// event readable as soon as LogEvent returns.
TEST_F(event_log_service, each_of_eight_callers_reads_its_event_once_log_event_returned) {
    constexpr int callers = 8;
    constexpr int each = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t) {
        // t is captured by value because the loop goes on changing it while the threads already
        // run; the rest is shared by reference and outlives them through the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                // The pair of thread and loop count occurs once in the whole test, so a match can
                // only be the event this caller has just logged.
                BYTE data[2] = {static_cast<BYTE>(t), static_cast<BYTE>(i)};
                if (m_service->LogEvent(kind_b, sizeof data, data, nullptr, nullptr, nullptr) != S_OK) {
                    ++failures;
                    continue;
                }
                // The enumerator is made anew after LogEvent returned, with no wait or retry, so
                // an event published late counts as a failure.
                _ENUMEVENT everything{0, nullptr, {}, tallog::latest_systemtime};
                com_ptr<IEnumEvent> enumerator;
                if (m_service->EnumerateEvents(&everything, enumerator.put()) != S_OK) {
                    ++failures;
                    continue;
                }
                const std::vector<event_copy> events = enumerate(enumerator.get());
                if (std::none_of(events.begin(), events.end(), [&](const event_copy& e) {
                        return e.data == std::vector<BYTE>(data, data + 2);
                    }))
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}

// Builds the payload that a standby applies.
std::vector<BYTE> redundant_payload(const GUID& kind, const std::u16string& moniker,
                                    const std::u16string& source, const std::vector<BYTE>& sid,
                                    const std::vector<BYTE>& data) {
    // Layout: the 16 bytes of the kind, moniker text, source text, SID, data. Texts carry a 16-bit
    // count of characters, SID and data a 32-bit count of bytes, lowest byte first. With "(none)",
    // "Peer", no SID and two data bytes that is 16 + 14 + 10 + 4 + 6 = 50 bytes.
    std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(&kind), reinterpret_cast<const BYTE*>(&kind) + 16);
    auto u16 = [&](std::size_t v) {
        bytes.push_back(static_cast<BYTE>(v));
        bytes.push_back(static_cast<BYTE>(v >> 8));
    };
    auto u32 = [&](std::size_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    auto text = [&](const std::u16string& t) {
        // Counts UTF-16 units, not bytes, and writes no terminator: "Peer" becomes 4, 0 and then
        // eight bytes. An empty text is just the two zero count bytes.
        u16(t.size());
        for (char16_t c : t)
            u16(c);
    };
    text(moniker);
    text(source);
    u32(sid.size());
    bytes.insert(bytes.end(), sid.begin(), sid.end());
    u32(data.size());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

TEST_F(event_log_service, applies_redundant_updates) {
    // Making the update's bind context needs the server's object service.
    auto provider = make_object<fake_object_service>();
    auto site = make_object<fake_site>();
    site->object_service = static_cast<IServiceProvider*>(provider.get());
    // The site must lead to the object service before the first update arrives, as applying one
    // fails without it.
    ASSERT_EQ(m_service.as<IServiceControl>()->Initialize(site.get()), S_OK);
    register_server_monikers();
    auto redundancy = m_service.as<IServiceRedundancy>();
    std::vector<BYTE> sid = sid_bytes(u"S-1-22-1-77");

    // An empty text and any text that begins with "(none)" must store no moniker, even with other
    // characters after it; other text is turned into a moniker.
    struct row {
        const char* name;
        std::u16string moniker;
        const char16_t* moniker_host; // the host of the stored moniker; null for none
    } const rows[] = {
        {"no moniker", u"", nullptr},
        {"(none)", u"(none)", nullptr},
        {"(none) with more text", u"(none) left over", nullptr},
        {"a server moniker", u"ryn:\\\\beta\\", u"beta"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<BYTE> payload = redundant_payload(kind_b, r.moniker, u"Peer", sid, {9, 8, 7});
        ASSERT_EQ(redundancy->ApplyRedundantUpdate(static_cast<ULONG>(payload.size()), payload.data()), S_OK);
        auto* object = static_cast<tallog::CEventLogService*>(m_service.get());
        ULONG instance;
        {
            tallog::CEventLogService::ObjectLock lock(object);
            // The update does not return a number, so the event is found through the counter,
            // which holds the last number given out. It is read under the object's lock, as the
            // service's state is shared between threads.
            instance = object->store().instance_counter();
        }
        event_copy event = get(instance);
        EXPECT_TRUE(IsEqualGUID(event.kind, kind_b));
        EXPECT_EQ(event.source, u"Peer");
        EXPECT_EQ(event.sid, sid);
        EXPECT_EQ(event.data, (std::vector<BYTE>{9, 8, 7}));
        if (r.moniker_host) {
            ASSERT_TRUE(event.moniker);
            EXPECT_EQ(event.moniker->IsEqual(server_moniker(r.moniker_host).get()), S_OK);
        } else {
            EXPECT_FALSE(event.moniker);
        }
    }

    // Damaged payloads fail and store nothing.
    std::vector<BYTE> good = redundant_payload(kind_b, u"(none)", u"Peer", {}, {1, 2});
    std::vector<BYTE> long_moniker = redundant_payload(kind_b, std::u16string(260, u'x'), u"Peer", {}, {});
    // Three bytes are less than the eight of a SID's fixed part, and the second byte claims two
    // sub-authorities, which would need 16 bytes in all.
    std::vector<BYTE> bad_sid = redundant_payload(kind_b, u"", u"Peer", {1, 2, 3}, {});
    // A cut payload keeps its original counts: the first row still announces two data bytes but
    // holds one, and the second ends 10 bytes into the 16 of the kind. A null text_start means
    // that the error text is not checked.
    struct bad_row {
        const char* name;
        std::vector<BYTE> payload;
        HRESULT expected;
        const char16_t* text_start;
    } const bad_rows[] = {
        {"cut in the data", std::vector<BYTE>(good.begin(), good.end() - 1), DISP_E_EXCEPTION,
         u"An underflow occured, "},
        {"cut in the kind", std::vector<BYTE>(good.begin(), good.begin() + 10), DISP_E_EXCEPTION,
         u"An underflow occured, "},
        {"a moniker text of 260", long_moniker, DISP_E_EXCEPTION, u"An overflow occured, "},
        {"a SID that is not one", bad_sid, HRESULT_FROM_WIN32(ERROR_INVALID_SID), nullptr},
    };
    ULONG last = m_last_instance;
    {
        auto* object = static_cast<tallog::CEventLogService*>(m_service.get());
        tallog::CEventLogService::ObjectLock lock(object);
        // Taken after the good updates, so that the lookup at the end covers the damaged ones
        // alone.
        last = object->store().instance_counter();
    }
    for (const bad_row& r : bad_rows) {
        SCOPED_TRACE(r.name);
        // The row is const; the copy gives the call a pointer to bytes it may write.
        std::vector<BYTE> payload = r.payload;
        EXPECT_EQ(redundancy->ApplyRedundantUpdate(static_cast<ULONG>(payload.size()), payload.data()),
                  r.expected);
        if (r.text_start) {
            // Finding the text at position 0 means the description starts with it; whatever
            // follows is left open.
            EXPECT_EQ(error_description().rfind(r.text_start, 0), 0u);
        }
    }
    _EVENT event{};
    EXPECT_EQ(m_service->GetEvent(last + 1, &event), E_FAIL);
}

TEST_F(event_log_service, answers_its_interfaces_and_the_methods_it_does_not_implement) {
    CLSID clsid{};
    EXPECT_EQ(m_service.as<IPersist>()->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_EventLogService));
    // A null pointer is answered with E_FAIL here, not with the E_POINTER more usual in COM.
    EXPECT_EQ(m_service.as<IPersist>()->GetClassID(nullptr), E_FAIL);

    // Gives the clearing and compacting calls below an event they could damage; it is read back
    // afterwards to show that they changed nothing.
    ULONG instance = log(kind_a, {1});
    GUID kinds[1] = {kind_a};
    SYSTEMTIME time = now();
    ULONG count = 0;
    EXPECT_EQ(m_service->ClearEvents(1, kinds), E_NOTIMPL);
    EXPECT_EQ(m_service->ClearEventsBefore(1, kinds, &time), E_NOTIMPL);
    EXPECT_EQ(m_service->CompactEvent(instance), E_NOTIMPL);
    EXPECT_EQ(m_service->CountEvents(nullptr, &count), E_NOTIMPL);
    EXPECT_EQ(get(instance).data, std::vector<BYTE>{1});

    // Each view is its own object.
    com_ptr<IEventLogView> first;
    com_ptr<IEventLogView> second;
    ASSERT_EQ(m_service->QueryConduitView(first.put()), S_OK);
    ASSERT_EQ(m_service->QueryConduitView(second.put()), S_OK);
    // COM guarantees one fixed pointer per object for IUnknown alone, so identity is compared
    // through it and not through the view interfaces.
    EXPECT_NE(first.as<IUnknown>().get(), second.as<IUnknown>().get());

    // Without a site the moniker cannot be had.
    com_ptr<IMoniker> moniker;
    // Terminate makes the service let go of its site, which GetMoniker needs, hence E_POINTER.
    ASSERT_EQ(m_service.as<IServiceControl>()->Terminate(), S_OK);
    EXPECT_EQ(m_service.as<IMonikerSource>()->GetMoniker(moniker.put()), E_POINTER);
    auto site = make_object<fake_site>();
    ASSERT_EQ(m_service.as<IServiceControl>()->Initialize(site.get()), S_OK);
}

TEST_F(event_log_service, modules_log_through_the_module_glue) {
    auto provider = make_object<fake_object_service>();
    // The glue finds the event log through the site's object service, so the provider must hold
    // the service before attach is called.
    provider->event_log = m_service.as<IUnknown>();
    auto site = make_object<fake_site>();
    site->object_service = static_cast<IServiceProvider*>(provider.get());

    krx::log::attach(site.get());
    // Stops the test on null, because the pointer is dereferenced just below.
    ASSERT_NE(krx::log::event_log(), nullptr);
    BYTE data[2] = {0x12, 0x34};
    char16_t source[] = u"Modem";
    EXPECT_EQ(krx::log::event_log()->LogEvent(kind_c, sizeof data, data, source, nullptr, nullptr), S_OK);
    // The glue lets go first, and then the provider drops its own reference to the service.
    krx::log::detach();
    provider->event_log.reset();

    auto* object = static_cast<tallog::CEventLogService*>(m_service.get());
    ULONG instance;
    {
        tallog::CEventLogService::ObjectLock lock(object);
        // LogEvent returns only an HRESULT, so the number of the event is taken from the counter,
        // under the object's lock.
        instance = object->store().instance_counter();
    }
    event_copy event = get(instance);
    EXPECT_TRUE(IsEqualGUID(event.kind, kind_c));
    EXPECT_EQ(event.data, (std::vector<BYTE>{0x12, 0x34}));
    EXPECT_EQ(event.source, u"Modem");
}

} // namespace
} // namespace tallog_test
