// Calls between two real processes: this test and krxremoting_peer, over the Unix socket of the peer.
#include "raw_peer.h"
#include "test_objects.h"

#include <krx/com/detail/activator.h>
#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/remoting/remoting.h>
#include <krx/testing/eventually.h>
#include <krx/testing/peer_process.h>
#include <win/message.h>
#include <win/ocidl.h>
#include <win/security.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using krx::com::com_ptr;
using krx::remoting::testing::raw_peer;
using krx::remoting::testing::recording_sink;
using krx::testing::eventually;
using krx::testing::peer_process;

namespace {

constexpr HRESULT server_unavailable = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);

// The peer program: "server" prints its endpoint and serves until its input ends; "client" holds objects
// of a server until it is killed.
constexpr const char* peer_program = "krxremoting_peer";

// EchoScalars of the object with its other arguments set aside: the call's result, value doubled in *twice.
HRESULT echo_twice(ITestArgs* args, LONG value, LONG* twice) {
    BYTE oa;
    USHORT ob;
    ULONG oc;
    ULONGLONG od;
    HRESULT oe;
    BOOL of;
    *twice = value;
    return args->EchoScalars(1, 2, 3, 4, 5, 6, &oa, &ob, &oc, &od, &oe, &of, twice);
}

// Runs task(i) for each i below count as overlapped tasks of this thread.
void run_tasks(std::size_t count, const std::function<void(std::size_t)>& task) {
    std::size_t started = 0;
    krx::remoting::run_overlapped(count, [&]() -> std::function<void()> {
        if (started == count)
            return {};
        const std::size_t i = started++;
        return [&task, i] { task(i); };
    });
}

com_ptr<ITestServer> connect_server(const std::string& endpoint) {
    com_ptr<IClassFactory> factory;
    com_ptr<ITestServer> server;
    HRESULT hr =
        krx::remoting::get_class_object(endpoint, CLSID_TestServer, IID_IClassFactory, factory.put_void());
    EXPECT_EQ(hr, S_OK);
    if (factory) {
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestServer, server.put_void()), S_OK);
    }
    return server;
}

class remoting_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test_interfaces_register_interfaces();
        krx::remoting::testing::register_test_monikers();
        s_server = new peer_process(peer_program, {"server"});
        s_endpoint = new std::string(s_server->read_line());
    }
    static void TearDownTestSuite() {
        // A clean exit of the server also lets a sanitizer build check it for leaks.
        EXPECT_EQ(s_server->finish(), 0);
        delete s_server;
        delete s_endpoint;
    }
    void SetUp() override {
        ASSERT_FALSE(s_endpoint->empty());
        m_server = connect_server(*s_endpoint);
        ASSERT_TRUE(m_server);
        ASSERT_EQ(m_server->NewObject(m_args.put()), S_OK);
        ASSERT_TRUE(m_args);
    }

    static peer_process* s_server;
    static std::string* s_endpoint;
    com_ptr<ITestServer> m_server;
    com_ptr<ITestArgs> m_args;
};

peer_process* remoting_test::s_server = nullptr;
std::string* remoting_test::s_endpoint = nullptr;

TEST_F(remoting_test, scalars_round_trip_at_their_limits) {
    struct row {
        BYTE a;
        SHORT b;
        LONG c;
        LONGLONG d;
        HRESULT e;
        BOOL f;
        LONG twice;
    };
    const row rows[] = {
        {0, 0, 0, 0, S_OK, FALSE, 0},
        {0xFF, -1, -1, -1, E_FAIL, TRUE, -21},
        {0x80, INT16_MIN, INT32_MIN, INT64_MIN, static_cast<HRESULT>(0x80070005), 2, 0x3FFFFFFF},
        {0x7F, INT16_MAX, INT32_MAX, INT64_MAX, 0x7FFFFFFF, -1, 12345},
    };
    for (const auto& r : rows) {
        BYTE oa = 1;
        USHORT ob = 1;
        ULONG oc = 1;
        ULONGLONG od = 1;
        HRESULT oe = 1;
        BOOL of = 1;
        LONG twice = r.twice;
        ASSERT_EQ(m_args->EchoScalars(r.a, r.b, r.c, r.d, r.e, r.f, &oa, &ob, &oc, &od, &oe, &of, &twice),
                  S_OK);
        EXPECT_EQ(oa, r.a);
        EXPECT_EQ(ob, static_cast<USHORT>(r.b));
        EXPECT_EQ(oc, static_cast<ULONG>(r.c));
        EXPECT_EQ(od, static_cast<ULONGLONG>(r.d));
        EXPECT_EQ(oe, r.e);
        EXPECT_EQ(of, r.f);
        EXPECT_EQ(twice, static_cast<LONG>(static_cast<ULONG>(r.twice) * 2));
    }
    // A null output pointer never leaves the process.
    EXPECT_EQ(
        m_args->EchoScalars(1, 2, 3, 4, 5, 6, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        E_POINTER);
}

TEST_F(remoting_test, guids_and_null_pointers_round_trip) {
    const GUID value = krx::guid("01234567-89AB-CDEF-FEDC-BA9876543210");
    GUID copy{}, riid_copy{};
    BOOL had = FALSE;
    ASSERT_EQ(m_args->EchoGuid(IID_ITestSink, value, &value, &copy, &riid_copy, &had), S_OK);
    EXPECT_TRUE(IsEqualGUID(copy, value));
    EXPECT_TRUE(IsEqualGUID(riid_copy, IID_ITestSink));
    EXPECT_TRUE(had);
    ASSERT_EQ(m_args->EchoGuid(IID_ITestArgs, value, nullptr, &copy, &riid_copy, &had), S_OK);
    EXPECT_FALSE(had);
}

TEST_F(remoting_test, texts_round_trip_with_null_kept_apart_from_empty) {
    const std::u16string with_null(u"a\0b\u00e9\U0001F600", 6);
    struct row {
        const char16_t* bstr;
        UINT bstr_length;
        const char16_t* wide;
    };
    const row rows[] = {
        {with_null.data(), 6, u"wide \u00e9 text"},
        {u"", 0, u""},
        {nullptr, 0, nullptr},
    };
    for (const auto& r : rows) {
        BSTR in = r.bstr ? SysAllocStringLen(r.bstr, r.bstr_length) : nullptr;
        BSTR text = nullptr;
        LPWSTR wide = nullptr;
        ASSERT_EQ(m_args->EchoText(in, r.wide, &text, &wide), S_OK);
        if (r.bstr) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::u16string(text, SysStringLen(text)), std::u16string(r.bstr, r.bstr_length));
        } else {
            EXPECT_EQ(text, nullptr);
        }
        if (r.wide) {
            ASSERT_NE(wide, nullptr);
            EXPECT_EQ(std::u16string(wide), std::u16string(r.wide));
        } else {
            EXPECT_EQ(wide, nullptr);
        }
        SysFreeString(in);
        SysFreeString(text);
        CoTaskMemFree(wide);
    }
}

TEST_F(remoting_test, sids_travel_sized_by_their_sub_authorities) {
    for (const char16_t* text :
         {u"S-1-1-0", u"S-1-5-32-544", u"S-1-22-1-1000", u"S-1-5-21-1-2-3-4-5-6-7-8-9-10-11-12-13-14"}) {
        PSID sid = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidW(text, &sid)) << krx::platform::to_utf8(text);
        PSID copy = nullptr;
        ASSERT_EQ(m_args->EchoSid(sid, &copy), S_OK);
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(EqualSid(sid, copy)) << krx::platform::to_utf8(text);
        LocalFree(sid);
        CoTaskMemFree(copy);
    }
    PSID copy = reinterpret_cast<PSID>(1);
    EXPECT_EQ(m_args->EchoSid(nullptr, &copy), S_FALSE);
    EXPECT_EQ(copy, nullptr);
}

TEST_F(remoting_test, fixed_and_counted_arrays_round_trip) {
    for (ULONG count : {0u, 1u, 1000u}) {
        LONG fixed[3] = {1, -2, 40};
        std::vector<LONG> values(count);
        LONG expected = 0;
        for (ULONG i = 0; i < count; ++i) {
            values[i] = static_cast<LONG>(i * 7) - 3;
            expected += values[i];
        }
        LONG sums[2] = {};
        std::vector<LONG> doubled(count, -1);
        ULONG made = 0;
        GUID* items = nullptr;
        ASSERT_EQ(m_args->EchoArrays(fixed, count, values.data(), sums, doubled.data(), &made, &items), S_OK);
        EXPECT_EQ(sums[0], 39);
        EXPECT_EQ(sums[1], expected);
        for (ULONG i = 0; i < count; ++i)
            ASSERT_EQ(doubled[i], values[i] * 2);
        ASSERT_EQ(made, count + 1);
        ASSERT_NE(items, nullptr);
        for (ULONG i = 0; i < made; ++i)
            ASSERT_EQ(items[i].Data1, i);
        CoTaskMemFree(items);
    }
}

TEST_F(remoting_test, a_call_or_a_reply_beyond_one_message_fails_and_the_connection_goes_on) {
    // The reply of 3.5 million values (each doubled, and one GUID made for each) exceeds a message; so do
    // the inputs of 17 million.
    for (ULONG count : {3'500'000u, 17'000'000u}) {
        SCOPED_TRACE(count);
        LONG fixed[3] = {};
        std::vector<LONG> values(count, 1);
        LONG sums[2] = {};
        std::vector<LONG> doubled(count, 0);
        ULONG made = 0;
        GUID* items = nullptr;
        EXPECT_EQ(m_args->EchoArrays(fixed, count, values.data(), sums, doubled.data(), &made, &items),
                  E_OUTOFMEMORY);
        EXPECT_EQ(items, nullptr);
    }
    LONG fixed[3] = {};
    LONG value = 5;
    LONG sums[2] = {};
    LONG doubled = 0;
    ULONG made = 0;
    GUID* items = nullptr;
    ASSERT_EQ(m_args->EchoArrays(fixed, 1, &value, sums, &doubled, &made, &items), S_OK);
    EXPECT_EQ(doubled, 10);
    CoTaskMemFree(items);
}

// Requests and replies larger than the sockets hold cross on one connection while small calls go between
// them: whatever thread waits to send, the connection goes on being read on both sides.
TEST_F(remoting_test, large_calls_on_several_threads_cross_each_other_and_small_calls) {
    constexpr ULONG count = 400'000; // 1.6 MB in, 8 MB out
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            std::vector<LONG> values(count, 3);
            std::vector<LONG> doubled(count);
            for (int round = 0; round < 3; ++round) {
                LONG fixed[3] = {};
                LONG sums[2] = {};
                ULONG made = 0;
                GUID* items = nullptr;
                if (m_args->EchoArrays(fixed, count, values.data(), sums, doubled.data(), &made, &items) !=
                        S_OK ||
                    doubled.back() != 6 || made != count + 1)
                    ++failures;
                CoTaskMemFree(items);
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                LONG live = 0;
                if (m_server->LiveObjects(&live) != S_OK)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// The requests of tasks run at once go out together; a large one goes at once, after those gathered before
// it, and gathered ones go out once they pass 64 KB. Each task's size: the values of an EchoArrays, or 0 for
// a small call.
TEST_F(remoting_test, overlapped_tasks_gather_small_requests_and_send_large_ones_at_once) {
    struct case_row {
        std::vector<ULONG> sizes;
        std::uint64_t writes;
    };
    const case_row cases[] = {
        {{0, 0, 10'000, 0, 3'000}, 3}, // 40 KB goes alone after the two before it; 12 KB is gathered
        {{3'500, 3'500, 3'500, 3'500, 3'500, 0}, 2}, // five of 14 KB pass the bound
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.writes);
        const std::size_t tasks = row.sizes.size();
        std::vector<HRESULT> results(tasks, E_FAIL);
        std::vector<bool> right(tasks, false);
        const std::uint64_t calls = krx::remoting::calls_sent();
        const std::uint64_t writes = krx::remoting::writes_made();
        run_tasks(tasks, [&](std::size_t i) {
            const ULONG count = row.sizes[i];
            if (count == 0) {
                LONG live = 0;
                results[i] = m_server->LiveObjects(&live);
                right[i] = live > 0;
                return;
            }
            std::vector<LONG> values(count, 5);
            std::vector<LONG> doubled(count);
            LONG fixed[3] = {};
            LONG sums[2] = {};
            ULONG made = 0;
            GUID* items = nullptr;
            results[i] = m_args->EchoArrays(fixed, count, values.data(), sums, doubled.data(), &made, &items);
            right[i] = doubled.front() == 10 && doubled.back() == 10 && made == count + 1;
            CoTaskMemFree(items);
        });
        EXPECT_EQ(krx::remoting::calls_sent() - calls, tasks);
        EXPECT_EQ(krx::remoting::writes_made() - writes, row.writes);
        EXPECT_EQ(results, std::vector<HRESULT>(tasks, S_OK));
        EXPECT_EQ(right, std::vector<bool>(tasks, true));
    }
}

TEST_F(remoting_test, objects_released_beside_calls_in_one_write_are_freed) {
    // Each task drops its own object, then calls: the releases go out with the calls, and the owner frees
    // every object whichever thread reads them.
    constexpr std::size_t tasks = 8;
    LONG before = 0;
    ASSERT_EQ(m_server->LiveObjects(&before), S_OK);
    std::vector<com_ptr<ITestArgs>> objects(tasks);
    for (auto& object : objects)
        ASSERT_EQ(m_server->NewObject(object.put()), S_OK);
    LONG made = 0;
    ASSERT_EQ(m_server->LiveObjects(&made), S_OK);
    ASSERT_EQ(made, before + static_cast<LONG>(tasks));
    std::vector<HRESULT> results(tasks, E_FAIL);
    run_tasks(tasks, [&](std::size_t i) {
        objects[i].reset();
        LONG twice = 0;
        results[i] = echo_twice(m_args.get(), static_cast<LONG>(i), &twice);
    });
    EXPECT_EQ(results, std::vector<HRESULT>(tasks, S_OK));
    LONG live = 0;
    EXPECT_TRUE(eventually([&] { return SUCCEEDED(m_server->LiveObjects(&live)) && live == before; }))
        << live << " objects live, " << before << " before";
}

TEST_F(remoting_test, records_with_task_memory_members_round_trip) {
    PSID owner = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-32-544", &owner));
    TEST_ITEM items[2] = {{7, IID_ITestSink}, {8, IID_ITestArgs}};
    TEST_RECORD record{};
    record.number = -5;
    record.name = const_cast<LPWSTR>(u"name");
    record.note = SysAllocString(u"note");
    record.owner = owner;
    record.kind = IID_ITestServer;
    record.tag[0] = 1, record.tag[3] = 4;
    record.count = 2;
    record.items = items;

    TEST_RECORD copy{};
    BOOL had = FALSE;
    ASSERT_EQ(m_args->EchoRecord(&record, &copy, &had), S_OK);
    EXPECT_TRUE(had);
    EXPECT_EQ(copy.number, -5);
    EXPECT_EQ(std::u16string(copy.name), u"name");
    EXPECT_EQ(std::u16string(copy.note), u"note");
    EXPECT_TRUE(copy.owner && EqualSid(copy.owner, owner));
    EXPECT_TRUE(IsEqualGUID(copy.kind, IID_ITestServer));
    EXPECT_EQ(copy.tag[0], 1);
    EXPECT_EQ(copy.tag[3], 4);
    ASSERT_EQ(copy.count, 2u);
    EXPECT_EQ(copy.items[1].id, 8u);
    EXPECT_TRUE(IsEqualGUID(copy.items[1].kind, IID_ITestArgs));
    krx::remoting::release(copy);
    SysFreeString(record.note);
    LocalFree(owner);

    EXPECT_EQ(m_args->EchoRecord(nullptr, &copy, &had), S_OK);
    EXPECT_FALSE(had);

    // A counted member of no elements arrives as it went, both ways: an allocated empty block as one, null
    // as null.
    TEST_ITEM* empty_block = static_cast<TEST_ITEM*>(CoTaskMemAlloc(0));
    ASSERT_NE(empty_block, nullptr);
    for (TEST_ITEM* sent : {empty_block, static_cast<TEST_ITEM*>(nullptr)}) {
        TEST_RECORD empty{};
        empty.items = sent;
        TEST_RECORD back{};
        ASSERT_EQ(m_args->EchoRecord(&empty, &back, &had), S_OK);
        EXPECT_EQ(back.count, 0u);
        EXPECT_EQ(back.items != nullptr, sent != nullptr);
        krx::remoting::release(back);
    }
    CoTaskMemFree(empty_block);

    // An array of records made by the callee.
    for (ULONG wanted : {0u, 5u}) {
        ULONG count = 99;
        TEST_RECORD* records = nullptr;
        ASSERT_EQ(m_args->GetRecords(wanted, &count, &records), S_OK);
        ASSERT_EQ(count, wanted);
        EXPECT_EQ(records == nullptr, wanted == 0);
        for (ULONG i = 0; i < count; ++i) {
            EXPECT_EQ(records[i].number, static_cast<LONG>(i));
            EXPECT_EQ(std::u16string(records[i].name), i % 2 ? u"odd" : u"even");
            ASSERT_EQ(records[i].count, i);
            for (ULONG k = 0; k < i; ++k)
                EXPECT_EQ(records[i].items[k].id, k);
            krx::remoting::release(records[i]);
        }
        CoTaskMemFree(records);
    }
}

// A moniker of the test item class, or a generic composite of several.
com_ptr<IMoniker> item_monikers(const std::vector<std::pair<const char16_t*, CLSID>>& items) {
    com_ptr<IMoniker> whole;
    for (auto& [item, clsid] : items) {
        com_ptr<IMoniker> element =
            com_ptr<IMoniker>::attach(krx::remoting::testing::make_item_moniker(item, clsid));
        com_ptr<IMoniker> joined;
        EXPECT_EQ(CreateGenericComposite(whole.get(), element.get(), joined.put()), S_OK);
        whole = joined;
    }
    return whole;
}

const CLSID unknown_moniker_class = krx::guid("6B1C39A0-54E2-4F0B-9A51-2F3C2E7D1BFF");

TEST_F(remoting_test, monikers_travel_by_value_and_come_back_as_new_monikers) {
    com_ptr<ITestValues> values;
    ASSERT_EQ(m_server->Values(values.put()), S_OK);
    struct row {
        std::vector<std::pair<const char16_t*, CLSID>> items;
        std::u16string display_name;
    };
    const row rows[] = {
        {{{u"alpha", CLSID_TestItemMoniker}}, u"!alpha"},
        {{{u"", CLSID_TestItemMoniker}}, u"!"},
        {{{u"alpha", CLSID_TestItemMoniker},
          {u"beta", CLSID_TestItemMoniker},
          {u"gamma", CLSID_TestItemMoniker}},
         u"!alpha!beta!gamma"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(krx::platform::to_utf8(r.display_name));
        com_ptr<IMoniker> original = item_monikers(r.items);
        com_ptr<IMoniker> copy;
        LPWSTR name = nullptr;
        ASSERT_EQ(values->EchoMoniker(original.get(), copy.put(), &name), S_OK);
        EXPECT_EQ(std::u16string(name ? name : u"(null)"), r.display_name) << "as the other process sees it";
        CoTaskMemFree(name);
        ASSERT_TRUE(copy);
        EXPECT_NE(copy.get(), original.get()) << "a new moniker, not a reference to the original";
        EXPECT_EQ(copy->IsEqual(original.get()), S_OK);
        DWORD kind = 0;
        copy->IsSystemMoniker(&kind);
        EXPECT_EQ(kind, r.items.size() > 1 ? MKSYS_GENERICCOMPOSITE : MKSYS_NONE);
    }
    com_ptr<IMoniker> none;
    LPWSTR name = nullptr;
    EXPECT_EQ(values->EchoMoniker(nullptr, none.put(), &name), S_FALSE);
    EXPECT_FALSE(none);
    EXPECT_EQ(name, nullptr);
}

TEST_F(remoting_test, a_moniker_of_a_class_the_receiver_cannot_make_fails_the_call_only) {
    com_ptr<ITestValues> values;
    ASSERT_EQ(m_server->Values(values.put()), S_OK);
    const std::vector<std::pair<const char16_t*, CLSID>> cases[] = {
        {{u"alone", unknown_moniker_class}},
        {{u"known", CLSID_TestItemMoniker},
         {u"unknown", unknown_moniker_class},
         {u"known", CLSID_TestItemMoniker}},
    };
    for (const auto& items : cases) {
        com_ptr<IMoniker> copy;
        LPWSTR name = nullptr;
        EXPECT_EQ(values->EchoMoniker(item_monikers(items).get(), copy.put(), &name), REGDB_E_CLASSNOTREG);
        EXPECT_FALSE(copy);
        EXPECT_EQ(name, nullptr);
    }
    LONG count = 0;
    EXPECT_EQ(m_server->LiveObjects(&count), S_OK) << "the connection still serves";
}

TEST_F(remoting_test, records_carry_monikers_and_interface_pointers) {
    com_ptr<ITestValues> values;
    ASSERT_EQ(m_server->Values(values.put()), S_OK);
    com_ptr<IMoniker> single = item_monikers({{u"one", CLSID_TestItemMoniker}});
    com_ptr<IMoniker> pair =
        item_monikers({{u"two", CLSID_TestItemMoniker}, {u"three", CLSID_TestItemMoniker}});
    IMoniker* list[] = {single.get(), nullptr, pair.get()};
    TEST_HOLDER holder{single.get(), 3, list, m_args.get()};
    TEST_HOLDER copy{};
    ASSERT_EQ(values->EchoHolder(&holder, &copy), S_OK);
    ASSERT_TRUE(copy.moniker);
    EXPECT_EQ(copy.moniker->IsEqual(single.get()), S_OK);
    ASSERT_EQ(copy.count, 3u);
    ASSERT_TRUE(copy.monikers[0] && copy.monikers[2]);
    EXPECT_EQ(copy.monikers[0]->IsEqual(single.get()), S_OK);
    EXPECT_EQ(copy.monikers[1], nullptr);
    EXPECT_EQ(copy.monikers[2]->IsEqual(pair.get()), S_OK);
    com_ptr<IUnknown> identity;
    ASSERT_EQ(m_args->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
    EXPECT_EQ(copy.object, identity.get()) << "one proxy per remote object";
    krx::remoting::release(copy);
    EXPECT_EQ(copy.moniker, nullptr);
    EXPECT_EQ(copy.object, nullptr);
}

// A stream of the server holding text reversed (a stream of its test values); null when it cannot be had.
com_ptr<IStream> server_stream_of(ITestServer& server, const std::string& text) {
    com_ptr<ITestValues> values;
    com_ptr<IStream> mine;
    com_ptr<IStream> theirs;
    if (server.Values(values.put()) != S_OK || CreateStreamOnHGlobal(nullptr, TRUE, mine.put()) != S_OK ||
        mine->Write(text.data(), static_cast<ULONG>(text.size()), nullptr) != S_OK ||
        values->Reverse(mine.get(), theirs.put()) != S_OK)
        return {};
    return theirs;
}

TEST_F(remoting_test, streams_are_read_written_and_sought_across_in_both_directions) {
    com_ptr<ITestValues> values;
    ASSERT_EQ(m_server->Values(values.put()), S_OK);
    // Far more than one chunk of the reader, and not a multiple of it.
    const std::size_t size = 3 * 1024 * 1024 + 123;
    std::vector<BYTE> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<BYTE>((i * 7) ^ (i >> 9));
    com_ptr<IStream> mine;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, mine.put()), S_OK);
    ASSERT_EQ(mine->Write(data.data(), static_cast<ULONG>(size), nullptr), S_OK);

    // The server reads this process's stream, and writes to it.
    com_ptr<IStream> reversed;
    ASSERT_EQ(values->Reverse(mine.get(), reversed.put()), S_OK);
    ASSERT_TRUE(reversed);
    STATSTG stat{};
    ASSERT_EQ(mine->Stat(&stat, STATFLAG_NONAME), S_OK);
    ASSERT_EQ(stat.cbSize.QuadPart, size + 4);
    LARGE_INTEGER back{};
    back.QuadPart = -4;
    char marker[5] = {};
    ASSERT_EQ(mine->Seek(back, STREAM_SEEK_END, nullptr), S_OK);
    ASSERT_EQ(mine->Read(marker, 4, nullptr), S_OK);
    EXPECT_STREQ(marker, "done");

    // This process reads the server's stream in chunks, seeks in it, and asks its size.
    std::vector<BYTE> got;
    std::vector<BYTE> chunk(100000);
    for (;;) {
        ULONG read = 0;
        ASSERT_EQ(reversed->Read(chunk.data(), static_cast<ULONG>(chunk.size()), &read), S_OK);
        if (read == 0)
            break;
        got.insert(got.end(), chunk.begin(), chunk.begin() + read);
    }
    ASSERT_EQ(got.size(), size);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.rbegin()));
    ASSERT_EQ(reversed->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, size);
    EXPECT_EQ(stat.pwcsName, nullptr);
    back.QuadPart = -10;
    ULARGE_INTEGER position{};
    ASSERT_EQ(reversed->Seek(back, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, size - 10);
    BYTE tail[16] = {};
    ULONG read = 0;
    ASSERT_EQ(reversed->Read(tail, sizeof tail, &read), S_OK);
    ASSERT_EQ(read, 10u) << "only what is left";
    EXPECT_TRUE(std::equal(tail, tail + 10, data.rend() - 10));
    LARGE_INTEGER before_start{};
    before_start.QuadPart = -1;
    EXPECT_EQ(reversed->Seek(before_start, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);

    // Writes across, a clone of the server's stream, and copying from it into this process's stream.
    ULARGE_INTEGER small{};
    small.QuadPart = 8;
    ASSERT_EQ(reversed->SetSize(small), S_OK);
    ASSERT_EQ(reversed->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    ULONG written = 0;
    ASSERT_EQ(reversed->Write("abcd", 4, &written), S_OK);
    EXPECT_EQ(written, 4u);
    com_ptr<IStream> clone;
    ASSERT_EQ(reversed->Clone(clone.put()), S_OK);
    ASSERT_EQ(clone->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    com_ptr<IStream> target;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, target.put()), S_OK);
    ULARGE_INTEGER copied_read{}, copied_written{};
    ASSERT_EQ(clone->CopyTo(target.get(), small, &copied_read, &copied_written), S_OK);
    EXPECT_EQ(copied_read.QuadPart, 8u);
    EXPECT_EQ(copied_written.QuadPart, 8u);
    char head[9] = {};
    ASSERT_EQ(target->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(target->Read(head, 8, nullptr), S_OK);
    EXPECT_EQ(std::string(head, 4), "abcd");
    EXPECT_TRUE(std::equal(head + 4, head + 8, data.rbegin() + 4));
}

// Large pieces of changing sizes cross one after another, both ways: each arrives whole with its own bytes,
// whatever the size of the message before it (larger, smaller, or beyond what is kept between messages).
TEST_F(remoting_test, large_pieces_of_changing_sizes_cross_a_stream_whole) {
    com_ptr<IStream> theirs = server_stream_of(*m_server, "x");
    ASSERT_TRUE(theirs);
    ASSERT_EQ(theirs->SetSize(ULARGE_INTEGER{}), S_OK);
    ASSERT_EQ(theirs->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);

    const std::size_t sizes[] = {300'000, 70'000, 1'200'000, 65'537, 5'000'000, 200'000, 16'385, 900'000};
    std::vector<BYTE> all;
    for (std::size_t k = 0; k < std::size(sizes); ++k) {
        SCOPED_TRACE(sizes[k]);
        std::vector<BYTE> piece(sizes[k]);
        for (std::size_t i = 0; i < piece.size(); ++i)
            piece[i] = static_cast<BYTE>(k * 37 + i * 11 + (i >> 10));
        ULONG written = 0;
        ASSERT_EQ(theirs->Write(piece.data(), static_cast<ULONG>(piece.size()), &written), S_OK);
        EXPECT_EQ(written, piece.size());
        all.insert(all.end(), piece.begin(), piece.end());
    }
    STATSTG stat{};
    ASSERT_EQ(theirs->Stat(&stat, STATFLAG_NONAME), S_OK);
    ASSERT_EQ(stat.cbSize.QuadPart, all.size());

    // Read back in the sizes in reverse order, each read a reply of its own.
    ASSERT_EQ(theirs->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
    std::size_t at = 0;
    for (std::size_t k = std::size(sizes); k-- > 0;) {
        SCOPED_TRACE(sizes[k]);
        const std::size_t size = std::min(sizes[k], all.size() - at);
        std::vector<BYTE> got(size, 0xEE);
        ULONG read = 0;
        ASSERT_EQ(theirs->Read(got.data(), static_cast<ULONG>(size), &read), S_OK);
        ASSERT_EQ(read, size);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + static_cast<std::ptrdiff_t>(at)));
        at += size;
    }
    EXPECT_EQ(at, all.size());
}

// An empty buffer crosses as a valid pointer, and the stream on the other side writes and reads nothing.
TEST_F(remoting_test, zero_byte_writes_and_reads_cross_to_a_stream_in_both_directions) {
    com_ptr<IStream> reversed = server_stream_of(*m_server, "xyz");
    ASSERT_TRUE(reversed);
    for (const void* pointer : {static_cast<const void*>(nullptr), static_cast<const void*>("x")}) {
        ULONG written = 7;
        EXPECT_EQ(reversed->Write(pointer, 0, &written), S_OK);
        EXPECT_EQ(written, 0u);
        ULONG read = 7;
        char byte = 0;
        EXPECT_EQ(reversed->Read(pointer ? &byte : nullptr, 0, &read), S_OK);
        EXPECT_EQ(read, 0u);
    }
    STATSTG stat{};
    ASSERT_EQ(reversed->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 3u);
}

TEST_F(remoting_test, a_bind_context_is_used_across_by_reference) {
    com_ptr<ITestValues> values;
    ASSERT_EQ(m_server->Values(values.put()), S_OK);
    com_ptr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    BIND_OPTS options{sizeof(BIND_OPTS), 0, STGM_WRITE, 0};
    ASSERT_EQ(context->SetBindOptions(&options), S_OK);
    ASSERT_EQ(context->RegisterObjectParam(u"args", m_args.get()), S_OK);

    DWORD mode = 99;
    com_ptr<IUnknown> parameter;
    ASSERT_EQ(values->UseBindContext(context.get(), u"args", &mode, parameter.put()), S_OK);
    EXPECT_EQ(mode, STGM_WRITE);
    EXPECT_TRUE(parameter.is_same_object(m_args.get())) << "our own proxy of the object, through the server";
    com_ptr<IUnknown> registered;
    ASSERT_EQ(context->GetObjectParam(u"values", registered.put()), S_OK);
    EXPECT_TRUE(registered.is_same_object(values.get()));
    parameter.reset();
    EXPECT_EQ(values->UseBindContext(context.get(), u"missing", &mode, parameter.put()), E_FAIL);
}

TEST_F(remoting_test, an_output_marked_for_failure_comes_back_with_the_failure) {
    com_ptr<ITestValues> values;
    ASSERT_EQ(m_server->Values(values.put()), S_OK);
    BYTE buffer[300] = {};
    ULONG needed = 0;
    EXPECT_EQ(values->Fill(300, buffer, 10, &needed), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(needed, 300u);
    needed = 0;
    ASSERT_EQ(values->Fill(300, buffer, 300, &needed), S_OK);
    EXPECT_EQ(needed, 300u);
    EXPECT_EQ(buffer[299], 299 & 0xFF);
}

TEST_F(remoting_test, failure_and_its_error_text_travel_back) {
    EXPECT_EQ(m_args->Fail(E_ACCESSDENIED, u"the remote refused"), E_ACCESSDENIED);
    com_ptr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    BSTR text = nullptr;
    info->GetDescription(&text);
    EXPECT_EQ(std::u16string(text ? text : u""), u"the remote refused");
    SysFreeString(text);

    // A call that sets no error information leaves none behind.
    EXPECT_EQ(m_args->Fail(S_FALSE, nullptr), S_FALSE);
    info.reset();
    EXPECT_EQ(GetErrorInfo(0, info.put()), S_FALSE);
}

TEST_F(remoting_test, references_that_come_home_are_the_original_objects) {
    // The server's own object comes back to it as itself, not as a proxy of a proxy.
    BOOL own = FALSE;
    ASSERT_EQ(m_server->IsOwnObject(m_args.get(), &own), S_OK);
    EXPECT_TRUE(own);

    // One proxy per remote object: the server's object sent back out is the proxy we hold.
    com_ptr<ITestArgs> again;
    ASSERT_EQ(m_server->Bounce(IID_ITestArgs, m_args.get(), again.put_void()), S_OK);
    EXPECT_EQ(again.get(), m_args.get());

    // Our sink sent to the server and back is our sink.
    com_ptr<ITestSink> sink = com_ptr<ITestSink>::attach(recording_sink::make());
    com_ptr<ITestSink> back;
    ASSERT_EQ(m_server->Bounce(IID_ITestSink, sink.get(), back.put_void()), S_OK);
    EXPECT_EQ(back.get(), sink.get());
    back.reset();
    // A null interface pointer stays null both ways.
    ASSERT_EQ(m_server->Bounce(IID_ITestSink, nullptr, back.put_void()), S_FALSE);
    EXPECT_FALSE(back);

    // A second interface of the remote object is asked of the owner once, and shares the identity.
    com_ptr<ITestArgs2> derived = m_args.as<ITestArgs2>();
    ASSERT_TRUE(derived);
    EXPECT_TRUE(derived.is_same_object(m_args.get()));
    LONG twice = 0;
    EXPECT_EQ(echo_twice(derived.get(), 4, &twice), S_OK);
    EXPECT_EQ(twice, 8);
    com_ptr<ITestServer> wrong;
    EXPECT_EQ(m_args->QueryInterface(IID_ITestServer, wrong.put_void()), E_NOINTERFACE);
}

// The proxies of one server share its endpoint's text: each goes in any order while the others still name
// the server rightly when sent home, and proxies made after all went name it again.
TEST_F(remoting_test, proxies_of_one_server_name_it_rightly_whichever_goes_first) {
    com_ptr<ITestArgs> first, second;
    ASSERT_EQ(m_server->NewObject(first.put()), S_OK);
    ASSERT_EQ(m_server->NewObject(second.put()), S_OK);
    const auto comes_home = [&](ITestArgs* object) {
        BOOL own = FALSE;
        return m_server->IsOwnObject(object, &own) == S_OK && own;
    };
    first.reset();
    EXPECT_TRUE(comes_home(second.get()));
    m_args.reset();
    EXPECT_TRUE(comes_home(second.get()));
    LONG twice = 0;
    EXPECT_EQ(m_server->Relay(second.get(), 21, &twice), S_OK);
    EXPECT_EQ(twice, 42);

    // Every proxy of the server gone, then new ones.
    second.reset();
    m_server.reset();
    m_server = connect_server(*s_endpoint);
    ASSERT_TRUE(m_server);
    com_ptr<ITestArgs> again;
    ASSERT_EQ(m_server->NewObject(again.put()), S_OK);
    EXPECT_TRUE(comes_home(again.get()));
    EXPECT_EQ(m_server->Relay(again.get(), 5, &twice), S_OK);
    EXPECT_EQ(twice, 10);
}

// What asking object for iid answers, and how many calls it sent.
std::pair<HRESULT, std::uint64_t> ask(IUnknown* object, REFIID iid) {
    const std::uint64_t before = krx::remoting::calls_sent();
    com_ptr<IUnknown> got;
    const HRESULT hr = object->QueryInterface(iid, got.put_void());
    return {hr, krx::remoting::calls_sent() - before};
}

TEST_F(remoting_test, a_refused_interface_is_answered_by_the_proxy_as_long_as_the_proxy_lives) {
    using answer = std::pair<HRESULT, std::uint64_t>;
    // The owner refuses once; a granted interface is still asked of it, once.
    EXPECT_EQ(ask(m_args.get(), IID_ITestServer), answer(E_NOINTERFACE, 1));
    EXPECT_EQ(ask(m_args.get(), IID_ITestServer), answer(E_NOINTERFACE, 0));
    EXPECT_EQ(ask(m_args.get(), IID_ITestArgs2), answer(S_OK, 1));
    EXPECT_EQ(ask(m_args.get(), IID_ITestArgs2), answer(S_OK, 0));
    EXPECT_EQ(ask(m_args.get(), IID_ITestValues), answer(E_NOINTERFACE, 1));
    // Every interface proxy of the object shares what its owner refused.
    com_ptr<ITestArgs2> derived = m_args.as<ITestArgs2>();
    ASSERT_TRUE(derived);
    EXPECT_EQ(ask(derived.get(), IID_ITestServer), answer(E_NOINTERFACE, 0));
    // Without the object at its owner a refusal still answers locally; an interface not asked yet goes to
    // the owner, and its failure is not taken for a refusal.
    ASSERT_EQ(m_server->Disconnect(m_args.get()), S_OK);
    EXPECT_EQ(ask(m_args.get(), IID_ITestValues), answer(E_NOINTERFACE, 0));
    EXPECT_EQ(ask(m_args.get(), IID_ITestSink), answer(RPC_E_DISCONNECTED, 1));
    EXPECT_EQ(ask(m_args.get(), IID_ITestSink), answer(RPC_E_DISCONNECTED, 1));

    // The refusals go with the proxy: the server's class object, which lives as long as the server, asked
    // again through a new proxy asks its owner again.
    for (int round = 0; round < 2; ++round) {
        com_ptr<IClassFactory> factory;
        ASSERT_EQ(krx::remoting::get_class_object(*s_endpoint, CLSID_TestServer, IID_IClassFactory,
                                                  factory.put_void()),
                  S_OK);
        EXPECT_EQ(ask(factory.get(), IID_ITestServer), answer(E_NOINTERFACE, 1)) << "round " << round;
        EXPECT_EQ(ask(factory.get(), IID_ITestServer), answer(E_NOINTERFACE, 0)) << "round " << round;
    }
}

TEST_F(remoting_test, refusals_and_grants_of_one_object_past_its_first_few_stay_apart) {
    using answer = std::pair<HRESULT, std::uint64_t>;
    com_ptr<ITestArgs> object;
    ASSERT_EQ(m_server->NewObject(object.put()), S_OK);
    // Refused and granted interfaces interleaved, more of them than the first block of an object's list.
    const std::pair<IID, HRESULT> cases[] = {
        {IID_ITestServer, E_NOINTERFACE},   {IID_ITestArgs2, S_OK},         {IID_ITestValues, E_NOINTERFACE},
        {IID_IClassFactory, E_NOINTERFACE}, {IID_ITestSink, E_NOINTERFACE}, {IID_IStream, E_NOINTERFACE},
        {IID_IEnumUnknown, E_NOINTERFACE},  {IID_ITestArgs, S_OK},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(ask(object.get(), cases[k].first).first, cases[k].second) << "case " << k;
    // Each is answered locally now, the same way.
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(ask(object.get(), cases[k].first), answer(cases[k].second, 0)) << "case " << k;
    // The granted interface still reaches the object.
    com_ptr<ITestArgs2> derived = object.as<ITestArgs2>();
    ASSERT_TRUE(derived);
    LONG twice = 0;
    EXPECT_EQ(echo_twice(derived.get(), 4, &twice), S_OK);
    EXPECT_EQ(twice, 8);
}

TEST_F(remoting_test, interfaces_asked_together_are_answered_later_without_a_call) {
    using answer = std::pair<HRESULT, std::uint64_t>;
    const IID asked[] = {IID_ITestArgs2, IID_ITestServer, IID_ITestValues, IID_ITestArgs2, IID_IUnknown};
    std::uint64_t before = krx::remoting::calls_sent();
    krx::remoting::prefetch_interfaces(m_args.get(), asked, std::size(asked));
    EXPECT_EQ(krx::remoting::calls_sent() - before, 1u);
    EXPECT_EQ(ask(m_args.get(), IID_ITestArgs2), answer(S_OK, 0));
    EXPECT_EQ(ask(m_args.get(), IID_ITestServer), answer(E_NOINTERFACE, 0));
    EXPECT_EQ(ask(m_args.get(), IID_ITestValues), answer(E_NOINTERFACE, 0));
    com_ptr<ITestArgs2> derived = m_args.as<ITestArgs2>();
    ASSERT_TRUE(derived);
    EXPECT_TRUE(derived.is_same_object(m_args.get()));
    LONG twice = 0;
    EXPECT_EQ(echo_twice(derived.get(), 21, &twice), S_OK);
    EXPECT_EQ(twice, 42);
    // Everything asked is answered already; an interface not asked still goes to the owner.
    before = krx::remoting::calls_sent();
    krx::remoting::prefetch_interfaces(m_args.get(), asked, std::size(asked));
    EXPECT_EQ(krx::remoting::calls_sent() - before, 0u);
    EXPECT_EQ(ask(m_args.get(), IID_ITestSink), answer(E_NOINTERFACE, 1));

    // An object of this process is not asked.
    com_ptr<ITestSink> sink = com_ptr<ITestSink>::attach(recording_sink::make());
    before = krx::remoting::calls_sent();
    krx::remoting::prefetch_interfaces(sink.get(), asked, std::size(asked));
    EXPECT_EQ(krx::remoting::calls_sent() - before, 0u);

    // A failed call teaches nothing: each interface is asked again on its own.
    com_ptr<ITestArgs> gone;
    ASSERT_EQ(m_server->NewObject(gone.put()), S_OK);
    ASSERT_EQ(m_server->Disconnect(gone.get()), S_OK);
    before = krx::remoting::calls_sent();
    krx::remoting::prefetch_interfaces(gone.get(), asked, std::size(asked));
    EXPECT_EQ(krx::remoting::calls_sent() - before, 1u);
    EXPECT_EQ(ask(gone.get(), IID_ITestArgs2), answer(RPC_E_DISCONNECTED, 1));
    EXPECT_EQ(ask(gone.get(), IID_ITestServer), answer(RPC_E_DISCONNECTED, 1));

    // An interface named many times is asked once.
    std::vector<IID> many(40, IID_ITestServer);
    many.back() = IID_ITestArgs2;
    com_ptr<ITestArgs> fresh;
    ASSERT_EQ(m_server->NewObject(fresh.put()), S_OK);
    before = krx::remoting::calls_sent();
    krx::remoting::prefetch_interfaces(fresh.get(), many.data(), many.size());
    EXPECT_EQ(krx::remoting::calls_sent() - before, 1u);
    EXPECT_EQ(ask(fresh.get(), IID_ITestArgs2), answer(S_OK, 0));
    EXPECT_EQ(ask(fresh.get(), IID_ITestServer), answer(E_NOINTERFACE, 0));
}

// An interface proxy nobody holds is freed; asked again it is made anew without a word to the owner, whose
// references stay as they were.
TEST_F(remoting_test, an_interface_proxy_released_to_zero_is_made_again_without_a_word_to_the_owner) {
    using answer = std::pair<HRESULT, std::uint64_t>;
    com_ptr<ITestArgs> object;
    ASSERT_EQ(m_server->NewObject(object.put()), S_OK);
    LONG live = 0;
    ASSERT_EQ(m_server->LiveObjects(&live), S_OK);
    // Asked together, the interfaces are known without making their proxies.
    const std::size_t held = krx::remoting::interface_proxy_count();
    const IID asked[] = {IID_ITestArgs2, IID_ITestServer};
    krx::remoting::prefetch_interfaces(object.get(), asked, std::size(asked));
    EXPECT_EQ(krx::remoting::interface_proxy_count(), held);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::uint64_t calls = krx::remoting::calls_sent();
        const std::uint64_t writes = krx::remoting::writes_made();
        com_ptr<ITestArgs2> derived;
        ASSERT_EQ(object->QueryInterface(IID_ITestArgs2, derived.put_void()), S_OK);
        EXPECT_EQ(krx::remoting::interface_proxy_count(), held + 1);
        EXPECT_EQ(krx::remoting::calls_sent() - calls, 0u);
        EXPECT_TRUE(derived.is_same_object(object.get()));
        // A second reference goes through the same proxy.
        com_ptr<ITestArgs2> again = object.as<ITestArgs2>();
        EXPECT_EQ(again.get(), derived.get());
        again.reset();
        EXPECT_EQ(krx::remoting::interface_proxy_count(), held + 1);
        derived.reset();
        EXPECT_EQ(krx::remoting::interface_proxy_count(), held);
        EXPECT_EQ(krx::remoting::calls_sent() - calls, 0u);
        EXPECT_EQ(krx::remoting::writes_made() - writes, 0u);
        EXPECT_EQ(ask(object.get(), IID_ITestServer), answer(E_NOINTERFACE, 0));
    }
    // The proxy made again calls the object, which the owner still keeps for us alone.
    com_ptr<ITestArgs2> derived = object.as<ITestArgs2>();
    ASSERT_TRUE(derived);
    LONG twice = 0;
    EXPECT_EQ(echo_twice(derived.get(), 21, &twice), S_OK);
    EXPECT_EQ(twice, 42);
    LONG still = 0;
    ASSERT_EQ(m_server->LiveObjects(&still), S_OK);
    EXPECT_EQ(still, live);
    derived.reset();
    object.reset();
    EXPECT_TRUE(eventually([&] { return SUCCEEDED(m_server->LiveObjects(&still)) && still == live - 1; }))
        << still << " objects live, " << live << " with it";
}

// Threads that take and drop the same interface at once never share a freed proxy.
TEST_F(remoting_test, threads_taking_and_dropping_one_interface_proxy_at_once_keep_it_sound) {
    com_ptr<ITestArgs> object;
    ASSERT_EQ(m_server->NewObject(object.put()), S_OK);
    ASSERT_TRUE(object.as<ITestArgs2>());
    const std::size_t held = krx::remoting::interface_proxy_count();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ITestArgs2* derived = nullptr;
                if (FAILED(object->QueryInterface(IID_ITestArgs2, reinterpret_cast<void**>(&derived))) ||
                    !derived) {
                    ++failures;
                    continue;
                }
                IUnknown* identity = nullptr;
                if (FAILED(derived->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) ||
                    identity != object.as<IUnknown>().get())
                    ++failures;
                if (identity)
                    identity->Release();
                derived->Release();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(krx::remoting::interface_proxy_count(), held);
}

// count objects the server makes, as one reply of its enumerator brought them.
std::vector<com_ptr<IUnknown>> objects_in_one_reply(ITestServer* server, ULONG count) {
    std::vector<com_ptr<IUnknown>> held;
    com_ptr<IEnumUnknown> objects;
    if (FAILED(server->NewObjects(count, objects.put())))
        return held;
    std::vector<IUnknown*> got(count);
    ULONG fetched = 0;
    if (objects->Next(count, got.data(), &fetched) != S_OK)
        fetched = 0;
    for (ULONG i = 0; i < fetched; ++i)
        held.push_back(com_ptr<IUnknown>::attach(got[i]));
    return held;
}

TEST_F(remoting_test, objects_that_came_in_one_reply_are_asked_their_interfaces_together) {
    using answer = std::pair<HRESULT, std::uint64_t>;
    const IID asked[] = {IID_ITestArgs2, IID_ITestServer, IID_ITestValues};
    std::vector<com_ptr<IUnknown>> first = objects_in_one_reply(m_server.get(), 5);
    std::vector<com_ptr<IUnknown>> second = objects_in_one_reply(m_server.get(), 2);
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), 2u);
    // One object gone at its owner answers for itself, and its failure is not taken for a refusal.
    ASSERT_EQ(m_server->Disconnect(first[4].get()), S_OK);
    std::uint64_t before = krx::remoting::calls_sent();
    krx::remoting::prefetch_interfaces(first[2].get(), asked, std::size(asked));
    EXPECT_EQ(krx::remoting::calls_sent() - before, 1u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ask(first[i].get(), IID_ITestArgs2), answer(S_OK, 0));
        EXPECT_EQ(ask(first[i].get(), IID_ITestServer), answer(E_NOINTERFACE, 0));
        EXPECT_EQ(ask(first[i].get(), IID_ITestValues), answer(E_NOINTERFACE, 0));
        EXPECT_EQ(ask(first[i].get(), IID_ITestSink), answer(E_NOINTERFACE, 1)); // not asked
        before = krx::remoting::calls_sent();
        krx::remoting::prefetch_interfaces(first[i].get(), asked, std::size(asked));
        EXPECT_EQ(krx::remoting::calls_sent() - before, 0u);
    }
    EXPECT_EQ(ask(first[4].get(), IID_ITestArgs2), answer(RPC_E_DISCONNECTED, 1));
    // The proxies made so answer calls.
    com_ptr<ITestArgs2> derived = first[3].as<ITestArgs2>();
    ASSERT_TRUE(derived);
    LONG twice = 4;
    EXPECT_EQ(m_server->Relay(derived.get(), 4, &twice), S_OK);
    EXPECT_EQ(twice, 8);
    // Another reply's objects were not asked with them.
    for (const auto& object : second)
        EXPECT_EQ(ask(object.get(), IID_ITestArgs2), answer(S_OK, 1));

    // At most 64 objects are asked at once: a larger batch is asked in groups of 64.
    std::vector<com_ptr<IUnknown>> many = objects_in_one_reply(m_server.get(), 70);
    ASSERT_EQ(many.size(), 70u);
    before = krx::remoting::calls_sent();
    krx::remoting::prefetch_interfaces(many[0].get(), asked, std::size(asked));
    EXPECT_EQ(krx::remoting::calls_sent() - before, 1u);
    EXPECT_EQ(ask(many[63].get(), IID_ITestServer), answer(E_NOINTERFACE, 0));
    EXPECT_EQ(ask(many[64].get(), IID_ITestServer), answer(E_NOINTERFACE, 1));
}

TEST_F(remoting_test, a_sink_handed_to_a_connection_point_comes_with_the_points_events_interface) {
    // The server asks the object for ITestSink as a connection point does: with the sink named in an
    // advising scope for it, that takes no call back.
    enum class scope { none, on_the_sink, on_another_object, for_another_interface };
    struct row {
        const char* what;
        scope kind;
        bool is_sink;
        HRESULT answer;
        std::uint64_t calls;
    };
    const row rows[] = {
        {"no advising", scope::none, true, S_OK, 1},
        {"advising the sink", scope::on_the_sink, true, S_OK, 0},
        {"advising another object", scope::on_another_object, true, S_OK, 1},
        {"advising it for another interface", scope::for_another_interface, true, S_OK, 1},
        {"advising an object that is no sink", scope::on_the_sink, false, E_NOINTERFACE, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        com_ptr<IUnknown> object =
            r.is_sink ? com_ptr<IUnknown>::attach(recording_sink::make())
                      : com_ptr<IUnknown>::attach(krx::remoting::testing::make_args_object());
        com_ptr<IUnknown> other = com_ptr<IUnknown>::attach(recording_sink::make());
        std::optional<krx::com::advising> advising;
        if (r.kind == scope::on_the_sink)
            advising.emplace(object.get(), IID_ITestSink);
        else if (r.kind == scope::on_another_object)
            advising.emplace(other.get(), IID_ITestSink);
        else if (r.kind == scope::for_another_interface)
            advising.emplace(object.get(), IID_ITestValues);
        HRESULT answer = E_FAIL;
        ULONGLONG calls = 99;
        ASSERT_EQ(m_server->TakeSink(object.get(), &answer, &calls), S_OK);
        EXPECT_EQ(answer, r.answer);
        EXPECT_EQ(calls, r.calls);
    }
}

TEST_F(remoting_test, proxies_are_told_from_objects_of_this_process) {
    EXPECT_TRUE(krx::remoting::is_proxy(m_args.get()));
    com_ptr<ITestArgs2> derived = m_args.as<ITestArgs2>();
    ASSERT_TRUE(derived);
    EXPECT_TRUE(krx::remoting::is_proxy(derived.get()));
    // Our sink, also once it came home from the server.
    com_ptr<ITestSink> sink = com_ptr<ITestSink>::attach(recording_sink::make());
    EXPECT_FALSE(krx::remoting::is_proxy(sink.get()));
    com_ptr<ITestSink> back;
    ASSERT_EQ(m_server->Bounce(IID_ITestSink, sink.get(), back.put_void()), S_OK);
    EXPECT_FALSE(krx::remoting::is_proxy(back.get()));
    EXPECT_FALSE(krx::remoting::is_proxy(nullptr));
}

TEST_F(remoting_test, the_server_sees_the_client_user_as_caller) {
    com_ptr<ITestArgs2> derived = m_args.as<ITestArgs2>();
    ASSERT_TRUE(derived);
    LPWSTR sid = nullptr;
    ASSERT_EQ(derived->CallerSid(&sid), S_OK);
    EXPECT_EQ(krx::platform::to_utf8(sid), "S-1-22-1-" + std::to_string(::getuid()));
    CoTaskMemFree(sid);
}

TEST_F(remoting_test, a_sink_is_called_back_on_the_waiting_thread_during_the_call) {
    com_ptr<recording_sink> sink = com_ptr<recording_sink>::attach(recording_sink::make());
    // The callback calls the server again, which the server's waiting thread serves in turn.
    sink->set_during_event(m_server.get());
    ASSERT_EQ(m_server->CallSink(sink.get(), 7), S_OK);
    auto events = sink->wait_for(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value, 7);
    EXPECT_EQ(events[0].text, u"during");
    EXPECT_EQ(events[0].thread, std::this_thread::get_id());
    EXPECT_EQ(sink->during_event_result(), S_OK);
}

TEST_F(remoting_test, an_advised_sink_is_called_after_the_call) {
    com_ptr<recording_sink> sink = com_ptr<recording_sink>::attach(recording_sink::make());
    ASSERT_EQ(m_server->Advise(sink.get()), S_OK);
    ASSERT_EQ(m_server->FireLater(5), S_OK);
    auto events = sink->wait_for(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value, 5);
    EXPECT_EQ(events[0].text, u"later");
    EXPECT_NE(events[0].thread, std::this_thread::get_id());
    ASSERT_EQ(m_server->Advise(nullptr), S_OK);
    // Once the server let it go, nothing of ours is held there.
    EXPECT_TRUE(eventually([] { return krx::remoting::exported_object_count() == 0; }));
}

TEST_F(remoting_test, a_disconnected_object_fails_its_callers) {
    ASSERT_EQ(m_server->Disconnect(m_args.get()), S_OK);
    LONG sums[2];
    LONG fixed[3] = {};
    ULONG made = 0;
    GUID* items = nullptr;
    EXPECT_EQ(m_args->EchoArrays(fixed, 0, nullptr, sums, nullptr, &made, &items), RPC_E_DISCONNECTED);
    EXPECT_EQ(items, nullptr);
    // The rest of the connection is unaffected.
    LONG live = 0;
    EXPECT_EQ(m_server->LiveObjects(&live), S_OK);
}

TEST_F(remoting_test, a_killed_client_releases_everything_it_held) {
    LONG before = 0;
    m_args.reset();
    ASSERT_TRUE(eventually([&] { return SUCCEEDED(m_server->LiveObjects(&before)) && before == 3 + 1; }))
        << "the class objects and our server object, got " << before;
    {
        peer_process client(peer_program, {"client", *s_endpoint});
        ASSERT_EQ(client.read_line(), "holding");
        LONG during = 0;
        ASSERT_EQ(m_server->LiveObjects(&during), S_OK);
        EXPECT_EQ(during, before + 4); // its server object and three args objects
        client.kill();
    }
    LONG after = -1;
    EXPECT_TRUE(eventually([&] { return SUCCEEDED(m_server->LiveObjects(&after)) && after == before; }))
        << after << " objects live, " << before << " before the client";
}

TEST_F(remoting_test, a_reference_passed_on_connects_its_receiver_to_the_owner) {
    LONG before = 0;
    ASSERT_EQ(m_server->LiveObjects(&before), S_OK);
    peer_process third(peer_program, {"server"});
    std::string third_endpoint = third.read_line();
    ASSERT_FALSE(third_endpoint.empty());
    com_ptr<ITestServer> relay = connect_server(third_endpoint);
    ASSERT_TRUE(relay);

    // The third process calls the object in its owner.
    LONG twice = 0;
    ASSERT_EQ(relay->Relay(m_args.get(), 21, &twice), S_OK);
    EXPECT_EQ(twice, 42);
    // Passed back to us by the third process, it is still our one proxy of the object.
    com_ptr<ITestArgs> back;
    ASSERT_EQ(relay->Bounce(IID_ITestArgs, m_args.get(), back.put_void()), S_OK);
    EXPECT_EQ(back.get(), m_args.get());
    back.reset();
    relay.reset();

    // Once we and the third process let it go, the owner releases it.
    m_args.reset();
    EXPECT_EQ(third.finish(), 0);
    LONG after = -1;
    EXPECT_TRUE(eventually([&] { return SUCCEEDED(m_server->LiveObjects(&after)) && after == before - 1; }))
        << after << " objects live, " << before << " before";
}

TEST(remoting_lifetime, a_call_after_the_server_died_fails_fast) {
    test_interfaces_register_interfaces();
    peer_process server(peer_program, {"server"});
    std::string endpoint = server.read_line();
    ASSERT_FALSE(endpoint.empty());
    com_ptr<ITestServer> proxy = connect_server(endpoint);
    ASSERT_TRUE(proxy);
    LONG live = 0;
    ASSERT_EQ(proxy->LiveObjects(&live), S_OK);
    server.kill();
    // Whether the end was seen before the call or during it, the caller gets the same answer.
    EXPECT_EQ(proxy->LiveObjects(&live), server_unavailable);
    EXPECT_EQ(proxy->LiveObjects(&live), server_unavailable);
    com_ptr<IClassFactory> factory;
    EXPECT_EQ(
        krx::remoting::get_class_object(endpoint, CLSID_TestServer, IID_IClassFactory, factory.put_void()),
        server_unavailable);
    EXPECT_EQ(krx::remoting::get_class_object(krx::remoting::endpoint_path_of(999999999), CLSID_TestServer,
                                              IID_IClassFactory, factory.put_void()),
              server_unavailable);
}

// A call into a process that stopped answering, given up from another thread (as the event sink watchdog
// gives up an overdue event call): it returns at once, and the reply the process sends once it goes on is
// passed over, not taken for a fault of the connection.
TEST(remoting_lifetime, a_call_given_up_returns_at_once_and_its_late_reply_is_passed_over) {
    test_interfaces_register_interfaces();
    krx::com::detail::install_server_connector();
    peer_process server(peer_program, {"server"});
    const std::string endpoint = server.read_line();
    ASSERT_FALSE(endpoint.empty());
    com_ptr<ITestServer> proxy = connect_server(endpoint);
    ASSERT_TRUE(proxy);
    LONG live = 0;
    ASSERT_EQ(proxy->LiveObjects(&live), S_OK);
    EXPECT_FALSE(krx::com::detail::cancel_outgoing_call(std::this_thread::get_id())) << "no call to give up";

    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    // The stop takes effect once every thread of the process has stopped.
    const auto stopped = [&] {
        const std::filesystem::path tasks = "/proc/" + std::to_string(server.pid()) + "/task";
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const std::size_t end = line.rfind(')');
            if (end == std::string::npos || end + 2 >= line.size() || line[end + 2] != 'T')
                return false;
        }
        return !error;
    };
    ASSERT_TRUE(eventually(stopped));
    std::promise<HRESULT> answered;
    std::future<HRESULT> answer = answered.get_future();
    std::promise<std::thread::id> started;
    std::thread caller([&] {
        started.set_value(std::this_thread::get_id());
        LONG count = 0;
        answered.set_value(proxy->LiveObjects(&count));
    });
    const std::thread::id calling = started.get_future().get();
    // Once the thread waits in its call, the call is given up.
    EXPECT_TRUE(eventually([&] { return krx::com::detail::cancel_outgoing_call(calling); }));
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(answer.get(), RPC_E_CALL_CANCELED);
    caller.join();

    ASSERT_EQ(::kill(server.pid(), SIGCONT), 0);
    // The late reply comes before this call's: the connection goes on.
    EXPECT_EQ(proxy->LiveObjects(&live), S_OK);
    EXPECT_EQ(proxy->LiveObjects(&live), S_OK);
    proxy.reset();
    EXPECT_EQ(server.finish(), 0);
}

// Run in a child whose KRX_ROOT is deep: a server of that root serves it, and the exit code tells.
[[noreturn]] void call_a_server_under_the_root(const std::string& root) {
    test_interfaces_register_interfaces();
    peer_process server(peer_program, {"server"});
    const std::string endpoint = server.read_line();
    if (endpoint.size() <= 120 || endpoint.rfind(root, 0) != 0) {
        std::fprintf(stderr, "unexpected endpoint %s\n", endpoint.c_str());
        std::_Exit(2);
    }
    com_ptr<ITestServer> proxy = connect_server(endpoint);
    LONG live = -1;
    const bool called = proxy && proxy->LiveObjects(&live) == S_OK;
    proxy.reset();
    const int end = server.finish();
    std::fprintf(stderr, "called %d, server ended with %d\n", called, end);
    std::exit(called && end == 0 ? 0 : 1);
}

TEST(remoting_sockets, processes_under_a_root_longer_than_a_socket_address_holds_reach_each_other) {
    // A socket address holds 107 bytes of path; the sockets of this root lie well beyond that.
    const std::string own_root = std::getenv("KRX_ROOT");
    const std::string deep_root = own_root + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::setenv("KRX_ROOT", deep_root.c_str(), 1);
    EXPECT_EXIT(call_a_server_under_the_root(deep_root), ::testing::ExitedWithCode(0), "");
    ::setenv("KRX_ROOT", own_root.c_str(), 1);
}

TEST_F(remoting_test, a_class_the_server_does_not_register_is_not_found) {
    com_ptr<IClassFactory> factory;
    EXPECT_EQ(
        krx::remoting::get_class_object(*s_endpoint, IID_ITestSink, IID_IClassFactory, factory.put_void()),
        REGDB_E_CLASSNOTREG);
}

TEST_F(remoting_test, a_malformed_message_closes_only_its_connection) {
    using bytes = raw_peer::bytes;
    auto echo_arrays = [](std::uint32_t count, std::uint32_t wire_count, std::size_t values) {
        bytes args;
        for (int i = 0; i < 3; ++i)
            raw_peer::u32(args, 1);
        raw_peer::u32(args, count);
        raw_peer::u32(args, wire_count);
        for (std::size_t i = 0; i < values; ++i)
            raw_peer::u32(args, 2);
        return args;
    };
    bytes scalars_and_one_more(28, 0);
    bytes sid_too_long = {16};
    sid_too_long.resize(8 + 64, 0);
    bytes text_too_long;
    raw_peer::u32(text_too_long, 0x7FFFFFFF);
    raw_peer::u32(text_too_long, 0xFFFFFFFF);
    // The process's QueryInterface of several interfaces at once (slot 5 of object 0): the object, the
    // count, that many IIDs.
    auto interfaces_asked = [](std::uint64_t oid, std::uint32_t count, std::size_t iids) {
        bytes args;
        raw_peer::u64(args, oid);
        raw_peer::u32(args, count);
        for (std::size_t i = 0; i < iids; ++i)
            raw_peer::guid(args, IID_ITestArgs2);
        return raw_peer::request(0, IID_IUnknown, 5, args);
    };

    // The same of several objects (slot 6): the count of object ids, the ids (the object, then ids it
    // does not hold), the count of IIDs, that many IIDs.
    auto objects_asked = [](std::uint64_t oid, std::uint32_t objects, std::uint32_t count, std::size_t iids) {
        bytes args;
        raw_peer::u32(args, objects);
        for (std::uint32_t i = 0; i < objects; ++i)
            raw_peer::u64(args, i == 0 ? oid : oid + 1000 + i);
        raw_peer::u32(args, count);
        for (std::size_t i = 0; i < iids; ++i)
            raw_peer::guid(args, i == 0 ? IID_ITestArgs2 : IID_ITestServer);
        return raw_peer::request(0, IID_IUnknown, 6, args);
    };

    // A moniker value: kind 1 (saved) or 2 (a composite of that one element).
    auto saved_moniker = [](std::uint8_t kind, std::uint32_t size) {
        bytes b{kind};
        if (kind == 2)
            raw_peer::u32(b, 1);
        raw_peer::guid(b, CLSID_TestItemMoniker);
        raw_peer::u32(b, size);
        b.resize(b.size() + size, 0);
        return b;
    };

    struct row {
        const char* what;
        bool greet;
        std::function<bytes(std::uint64_t oid)> message;
    };
    const row rows[] = {
        {"a request before the greeting", false,
         [](std::uint64_t) { return raw_peer::request(0, GUID{}, 0, {}); }},
        {"a length beyond the limit", true,
         [](std::uint64_t) {
             return bytes{0xFF, 0xFF, 0xFF, 0x7F, 2};
         }},
        {"a zero length", true,
         [](std::uint64_t) {
             return bytes{0, 0, 0, 0};
         }},
        {"an unknown message type", true, [](std::uint64_t) { return raw_peer::frame(9, {}); }},
        {"a second greeting", true, [](std::uint64_t) { return raw_peer::hello(); }},
        {"a reply to no call", true, [](std::uint64_t) { return raw_peer::frame(3, bytes(16, 0)); }},
        {"a release with trailing bytes", true,
         [](std::uint64_t) { return raw_peer::frame(4, bytes(13, 0)); }},
        {"a slot the interface does not have", true,
         [](std::uint64_t oid) { return raw_peer::request(oid, IID_ITestArgs, 40, {}); }},
        {"an array count beyond the bytes", true,
         [&](std::uint64_t oid) {
             return raw_peer::request(oid, IID_ITestArgs, 7, echo_arrays(5, 0x40000000, 0));
         }},
        {"an array count other than its size argument", true,
         [&](std::uint64_t oid) { return raw_peer::request(oid, IID_ITestArgs, 7, echo_arrays(3, 2, 2)); }},
        {"a text length beyond the bytes", true,
         [&](std::uint64_t oid) { return raw_peer::request(oid, IID_ITestArgs, 5, text_too_long); }},
        {"a SID of sixteen sub-authorities", true,
         [&](std::uint64_t oid) { return raw_peer::request(oid, IID_ITestArgs, 6, sid_too_long); }},
        {"bytes after the last argument", true,
         [&](std::uint64_t oid) { return raw_peer::request(oid, IID_ITestArgs, 3, scalars_and_one_more); }},
        {"a moniker of an unknown kind", true,
         [&](std::uint64_t oid) { return raw_peer::request(oid, IID_ITestValues, 3, {3}); }},
        {"a saved moniker beyond its bound", true,
         [&](std::uint64_t oid) {
             return raw_peer::request(oid, IID_ITestValues, 3, saved_moniker(1, (1u << 20) + 1));
         }},
        {"a composite of one moniker", true,
         [&](std::uint64_t oid) { return raw_peer::request(oid, IID_ITestValues, 3, saved_moniker(2, 4)); }},
        {"no interfaces asked at once", true, [&](std::uint64_t oid) { return interfaces_asked(oid, 0, 0); }},
        {"17 interfaces asked at once", true,
         [&](std::uint64_t oid) { return interfaces_asked(oid, 17, 17); }},
        {"more interfaces asked at once than the bytes hold", true,
         [&](std::uint64_t oid) { return interfaces_asked(oid, 3, 2); }},
        {"no objects asked at once", true, [&](std::uint64_t oid) { return objects_asked(oid, 0, 1, 1); }},
        {"65 objects asked at once", true, [&](std::uint64_t oid) { return objects_asked(oid, 65, 1, 1); }},
        {"no interfaces asked of objects", true,
         [&](std::uint64_t oid) { return objects_asked(oid, 2, 0, 0); }},
        {"17 interfaces asked of objects", true,
         [&](std::uint64_t oid) { return objects_asked(oid, 2, 17, 17); }},
        {"more objects asked than the bytes hold", true,
         [&](std::uint64_t oid) {
             bytes args;
             raw_peer::u32(args, 3);
             raw_peer::u64(args, oid);
             return raw_peer::request(0, IID_IUnknown, 6, args);
         }},
        {"more interfaces asked of objects than the bytes hold", true,
         [&](std::uint64_t oid) { return objects_asked(oid, 2, 3, 2); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        raw_peer raw(*s_endpoint);
        ASSERT_TRUE(raw.connected());
        std::uint64_t oid = 0;
        if (r.greet) {
            bool values = std::string(r.what).find("moniker") != std::string::npos;
            oid = values ? raw.open_class_object(CLSID_TestValues, IID_ITestValues)
                         : raw.open_class_object(CLSID_TestArgs, IID_ITestArgs);
            ASSERT_NE(oid, 0u);
        }
        ASSERT_TRUE(raw.send(r.message(oid)));
        EXPECT_TRUE(raw.closed_by_server());
    }

    // The same bytes, well formed, are answered.
    raw_peer raw(*s_endpoint);
    std::uint64_t oid = raw.open_class_object(CLSID_TestArgs, IID_ITestArgs);
    ASSERT_NE(oid, 0u);
    ASSERT_TRUE(raw.send(raw_peer::request(oid, IID_ITestArgs, 7, echo_arrays(2, 2, 2))));
    bytes reply = raw.receive();
    ASSERT_GE(reply.size(), 13u);
    EXPECT_EQ(reply[0], 3);
    EXPECT_EQ(reply[9] | reply[10] << 8 | reply[11] << 16 | reply[12] << 24, 0);
    // 16 interfaces at once: S_OK, no error text, the count and an answer each (S_OK: the class object
    // is an ITestArgs2 object).
    ASSERT_TRUE(raw.send(interfaces_asked(oid, 16, 16)));
    reply = raw.receive();
    ASSERT_EQ(reply.size(), 13u + 4 + 4 + 16 * 4);
    EXPECT_EQ(reply[9] | reply[10] << 8 | reply[11] << 16 | reply[12] << 24, 0);
    EXPECT_EQ(reply[17], 16);
    EXPECT_EQ(std::count(reply.begin() + 21, reply.end(), 0), 16 * 4);
    // Two interfaces of two objects, the second one not held: per object the count and an answer each,
    // S_OK and E_NOINTERFACE for the class object, RPC_E_DISCONNECTED for the other.
    ASSERT_TRUE(raw.send(objects_asked(oid, 2, 2, 2)));
    reply = raw.receive();
    ASSERT_EQ(reply.size(), 13u + 4 + 4 + 2 * (4 + 2 * 4));
    EXPECT_EQ(raw_peer::le32(reply, 9), 0u);
    EXPECT_EQ(raw_peer::le32(reply, 17), 2u);
    const std::uint32_t answers[] = {2, 0, 0x80004002, 2, 0x80010108, 0x80010108};
    for (std::size_t i = 0; i < std::size(answers); ++i)
        EXPECT_EQ(raw_peer::le32(reply, 21 + 4 * i), answers[i]) << i;

    // Our own connection went on through all of it.
    LONG live = 0;
    EXPECT_EQ(m_server->LiveObjects(&live), S_OK);
}

TEST_F(remoting_test, requests_are_answered_however_their_bytes_arrive) {
    using bytes = raw_peer::bytes;
    // EchoArrays: three fixed values, a count of two and its two values.
    bytes args;
    for (std::uint32_t value : {1u, 1u, 1u, 2u, 2u, 2u, 2u})
        raw_peer::u32(args, value);
    struct row {
        const char* what;
        std::size_t piece; // the bytes of each write; 0: all in one
    };
    const row rows[] = {
        {"two requests in one write", 0},
        {"a byte at a time", 1},
        {"pieces that cut the length, the header and the next request", 7},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        raw_peer raw(*s_endpoint);
        ASSERT_TRUE(raw.connected());
        const std::uint64_t oid = raw.open_class_object(CLSID_TestArgs, IID_ITestArgs);
        ASSERT_NE(oid, 0u);
        bytes stream = raw_peer::request(101, 0x56, oid, IID_ITestArgs, 7, args);
        const bytes second = raw_peer::request(102, 0x57, oid, IID_ITestArgs, 7, args);
        stream.insert(stream.end(), second.begin(), second.end());
        const std::size_t piece = r.piece ? r.piece : stream.size();
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            const std::size_t end = std::min(stream.size(), at + piece);
            ASSERT_TRUE(raw.send(bytes(stream.begin() + at, stream.begin() + end)));
            // Each piece arrives alone: the server reads it before the next is sent.
            if (end < stream.size())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::set<std::uint64_t> answered;
        for (int i = 0; i < 2; ++i) {
            std::uint64_t call_id = 0;
            std::uint32_t hr = 1;
            ASSERT_TRUE(raw.next_reply(call_id, hr));
            EXPECT_EQ(hr, 0u);
            answered.insert(call_id);
        }
        EXPECT_EQ(answered, (std::set<std::uint64_t>{101, 102}));
    }
}

TEST_F(remoting_test, a_peer_reaches_only_the_objects_it_was_given_and_names_only_its_own_process) {
    using bytes = raw_peer::bytes;
    raw_peer holder(*s_endpoint);
    const std::uint64_t oid = holder.open_class_object(CLSID_TestArgs, IID_ITestArgs);
    ASSERT_NE(oid, 0u);

    // Another process that guesses the id: a call, a QueryInterface and more references are all refused.
    bytes scalars(27, 0); // EchoScalars' inputs
    bytes query;
    raw_peer::u64(query, oid);
    raw_peer::guid(query, IID_IUnknown);
    bytes more;
    raw_peer::u64(more, oid);
    raw_peer::u32(more, 1);
    const bytes refused[] = {raw_peer::request(oid, IID_ITestArgs, 3, scalars),
                             raw_peer::request(0, GUID{}, 1, query), raw_peer::request(0, GUID{}, 2, more)};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // One bit per refusal seen.
        int seen = 0;
        raw_peer guesser(*s_endpoint);
        if (guesser.send(raw_peer::hello())) {
            for (int i = 0; i < 3; ++i) {
                if (guesser.send(refused[i]) &&
                    guesser.next_result() == static_cast<std::uint32_t>(RPC_E_DISCONNECTED))
                    seen |= 1 << i;
            }
        }
        ::_exit(seen);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7) << "call, QueryInterface, more references";
    // The holder is served.
    ASSERT_TRUE(holder.send(raw_peer::request(oid, IID_ITestArgs, 3, scalars)));
    EXPECT_EQ(holder.next_result(), 0u);

    // A local peer that greets with the endpoint of another process is closed.
    raw_peer impostor(*s_endpoint);
    ASSERT_TRUE(impostor.send(raw_peer::hello(*s_endpoint)));
    EXPECT_TRUE(impostor.closed_by_server());
}

TEST_F(remoting_test, an_object_held_over_several_connections_serves_each_until_its_own_references_go) {
    using bytes = raw_peer::bytes;
    const bytes scalars(27, 0); // EchoScalars' inputs
    // The server's class object, held over three connections of its own.
    std::vector<std::unique_ptr<raw_peer>> peers;
    std::uint64_t oid = 0;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(std::make_unique<raw_peer>(*s_endpoint));
        const std::uint64_t got = peers.back()->open_class_object(CLSID_TestArgs, IID_ITestArgs);
        ASSERT_NE(got, 0u);
        if (oid == 0)
            oid = got;
        ASSERT_EQ(got, oid) << "one object over every connection";
    }
    // Each gives its references back in turn, the middle one first. The connections are of one process:
    // every one of them is served while any holds a reference, none once the last is given back.
    int holding = 3;
    for (const int gone : {1, 0, 2}) {
        bytes release;
        raw_peer::u64(release, oid);
        raw_peer::u32(release, 0xFFFFFFFFu);
        ASSERT_TRUE(peers[gone]->send(raw_peer::frame(4, release)));
        --holding;
        // Its own call comes after its release on the same connection, the others' after that reply.
        for (const int i : {gone, (gone + 1) % 3, (gone + 2) % 3}) {
            ASSERT_TRUE(peers[i]->send(raw_peer::request(oid, IID_ITestArgs, 3, scalars)));
            EXPECT_EQ(peers[i]->next_result(),
                      holding > 0 ? 0u : static_cast<std::uint32_t>(RPC_E_DISCONNECTED))
                << "peer " << i << " after " << gone << " gave its references back";
        }
    }
}

TEST(remoting_references, another_user_takes_over_no_reference_it_was_not_handed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to call as another user";
    using bytes = raw_peer::bytes;
    constexpr uid_t nobody = 65534;
    test_interfaces_register_interfaces();
    peer_process server(peer_program, {"server", "every-user"});
    const std::string endpoint = server.read_line();
    ASSERT_FALSE(endpoint.empty());

    // This process holds objects of the server through proxies, and one through bytes of its own.
    com_ptr<ITestServer> proxy = connect_server(endpoint);
    ASSERT_TRUE(proxy);
    com_ptr<ITestArgs> args;
    ASSERT_EQ(proxy->NewObject(args.put()), S_OK);
    raw_peer holder(endpoint);
    const std::uint64_t held = holder.open_class_object(CLSID_TestArgs, IID_ITestArgs);
    ASSERT_NE(held, 0u);
    // A reference the holder sets aside for a process other than the guesser: its token serves no one else.
    const bytes handed_token(16, 0x5A);
    bytes hand_on;
    raw_peer::u64(hand_on, held);
    hand_on.insert(hand_on.end(), handed_token.begin(), handed_token.end());
    const std::string receiver = krx::remoting::endpoint_path_of(1);
    raw_peer::u32(hand_on, static_cast<std::uint32_t>(receiver.size()));
    hand_on.insert(hand_on.end(), receiver.begin(), receiver.end());
    ASSERT_TRUE(holder.send(raw_peer::request(0, GUID{}, 4, hand_on)));
    EXPECT_EQ(holder.next_result(), 0u);

    // The guesser, another user, knows our endpoint and tries the small object ids: it asks for our
    // references by naming us, by a guessed token and by the token handed to another, then calls each id.
    constexpr std::uint64_t ids = 8;
    const std::string victim = krx::remoting::endpoint_path();
    std::vector<bytes> takes;
    for (std::uint64_t oid = 1; oid <= ids; ++oid) {
        bytes named;
        raw_peer::u64(named, oid);
        raw_peer::u32(named, static_cast<std::uint32_t>(victim.size()));
        named.insert(named.end(), victim.begin(), victim.end());
        bytes guessed;
        raw_peer::u64(guessed, oid);
        guessed.resize(guessed.size() + 16, 0);
        bytes other;
        raw_peer::u64(other, oid);
        other.insert(other.end(), handed_token.begin(), handed_token.end());
        for (int again = 0; again < 3; ++again)
            takes.push_back(raw_peer::request(0, GUID{}, 3, named));
        takes.push_back(raw_peer::request(0, GUID{}, 3, guessed));
        takes.push_back(raw_peer::request(0, GUID{}, 3, other));
    }
    const std::string folder = std::filesystem::path(endpoint).parent_path().string();
    const std::string socket_name = std::filesystem::path(endpoint).filename().string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(100);
        // Each try on a connection of its own: a malformed one closes only its own.
        for (const bytes& take : takes) {
            raw_peer guesser(socket_name);
            if (guesser.send(raw_peer::hello()) && guesser.send(take))
                guesser.next_result();
        }
        // One exit bit per object id reached.
        int reached = 0;
        const bytes scalars(27, 0); // EchoScalars' inputs
        for (std::uint64_t oid = 1; oid <= ids; ++oid) {
            raw_peer caller(socket_name);
            if (!caller.connected() || !caller.send(raw_peer::hello()))
                ::_exit(101);
            caller.send(raw_peer::request(oid, IID_ITestArgs, 3, scalars));
            const std::uint32_t hr = caller.next_result();
            if (hr != static_cast<std::uint32_t>(RPC_E_DISCONNECTED))
                reached |= 1 << (oid - 1);
        }
        ::_exit(reached);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits of the object ids the other user reached";

    // Our own calls are still served.
    LONG twice = 0;
    EXPECT_EQ(echo_twice(args.get(), 4, &twice), S_OK);
    LONG live = 0;
    EXPECT_EQ(proxy->LiveObjects(&live), S_OK);
    ASSERT_TRUE(holder.send(raw_peer::request(held, IID_ITestArgs, 3, bytes(27, 0))));
    EXPECT_EQ(holder.next_result(), 0u);
}

// The caller's SID in a reply of CallerSid: type, call id, HRESULT, null error text, then the counted text.
std::string caller_sid_of_reply(const raw_peer::bytes& m) {
    constexpr std::size_t at = 1 + 8 + 4 + 4;
    if (m.size() < at + 4)
        return {};
    const std::size_t n = raw_peer::le32(m, at);
    if (n == 0xFFFFFFFF || m.size() < at + 4 + 2 * n)
        return {};
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += static_cast<char>(m[at + 4 + 2 * i]);
    return text;
}

TEST(remoting_callers, two_users_calling_at_once_each_see_themselves) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to call as another user";
    constexpr uid_t nobody = 65534;
    constexpr int calls = 300;
    test_interfaces_register_interfaces();
    peer_process server(peer_program, {"server", "every-user"});
    const std::string endpoint = server.read_line();
    ASSERT_FALSE(endpoint.empty());
    com_ptr<ITestServer> proxy = connect_server(endpoint);
    ASSERT_TRUE(proxy);
    com_ptr<ITestArgs> args;
    ASSERT_EQ(proxy->NewObject(args.put()), S_OK);
    com_ptr<ITestArgs2> mine = args.as<ITestArgs2>();
    ASSERT_TRUE(mine);

    const std::string folder = std::filesystem::path(endpoint).parent_path().string();
    const std::string socket_name = std::filesystem::path(endpoint).filename().string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(100);
        raw_peer caller(socket_name);
        const std::uint64_t oid = caller.open_class_object(CLSID_TestArgs, IID_ITestArgs);
        if (oid == 0)
            ::_exit(101);
        // The count of calls that saw another caller than this user.
        int wrong = 0;
        for (int i = 1; i <= calls; ++i) {
            std::uint64_t call_id = 0;
            std::uint32_t hr = 1;
            raw_peer::bytes reply;
            if (!caller.send(raw_peer::request(i, 0x66, oid, IID_ITestArgs2, 11)) ||
                !caller.next_reply(call_id, hr, &reply))
                ::_exit(102);
            if (hr != 0 || caller_sid_of_reply(reply) != "S-1-22-1-" + std::to_string(nobody))
                ++wrong;
        }
        ::_exit(wrong > 99 ? 99 : wrong);
    }
    const std::string own = "S-1-22-1-" + std::to_string(::getuid());
    int wrong = 0;
    for (int i = 0; i < calls; ++i) {
        LPWSTR sid = nullptr;
        if (mine->CallerSid(&sid) != S_OK || sid == nullptr || krx::platform::to_utf8(sid) != own)
            ++wrong;
        CoTaskMemFree(sid);
    }
    EXPECT_EQ(wrong, 0) << "calls of this user that saw another caller";
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "calls of the other user that saw another caller (100 and up: failed)";
}

} // namespace
