// The object service as the redundancy link's host: redundant updates through a module's site, the outgoing
// synchronisation and its stream, the daily synchronisation, the applier's calls and failure reports.
#include "fake_module.h"

#include <krx/testing/scratch.h>
#include <win/atlcom.h>
#include <win/ocidl.h>
#include <win/objidl.h>
#include <win/oleauto.h>
#include <win/synch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

using krx::com::com_ptr;
using namespace ryn::testing;
using lines = std::vector<std::string>;

namespace {

// TRUE hands the memory block to the stream, so it is freed together with the last reference.
com_ptr<IStream> memory_stream() {
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    return stream;
}

// A seek of zero from the end yields the size. The position must then go back to the start,
// because Read begins wherever the position stands.
std::vector<BYTE> content_of(IStream* stream) {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_END, &end), S_OK);
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::vector<BYTE> content(static_cast<std::size_t>(end.QuadPart));
    ULONG read = 0;
    if (!content.empty())
        stream->Read(content.data(), static_cast<ULONG>(content.size()), &read);
    return content;
}

// Reads a little-endian number by taking the highest byte first: the bytes 05 01 followed by six
// zeros give 0x0105, which is 261. at() throws when fewer than eight bytes are left.
std::uint64_t u64_at(const std::vector<BYTE>& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;)
        value = value << 8 | bytes.at(at + i);
    return value;
}

// Polls until check holds; a wait that should succeed, so its limit is generous.
template <class Check>
bool eventually(Check check) {
    // The steady clock ignores changes to the system time, which could otherwise cut the wait
    // short or stretch it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// An event sink that keeps the two kinds of failure report and ignores the other events. Reports
// arrive on work item threads while the test thread reads them, hence the lock around the list.
class sync_failures : public CComObjectRootEx<CComMultiThreadModel>, public IObjectServiceEvents {
public:
    BEGIN_COM_MAP(sync_failures)
    COM_INTERFACE_ENTRY(IObjectServiceEvents)
    END_COM_MAP()

    HRESULT OnDataChanged(RYN_DATA*) override { return S_OK; }
    HRESULT OnStatusChanged(RYN_STATUS*) override { return S_OK; }
    HRESULT OnRecvSyncFailed(ULONG source, LPWSTR error) override { return note(u"recv", source, error); }
    HRESULT OnSendSyncFailed(ULONG destination, LPWSTR error) override {
        return note(u"send", destination, error);
    }

    // The defaulted comparisons go by kind, then address, then error, so a sorted list has "recv"
    // before "send".
    struct call {
        std::u16string kind;
        ULONG address;
        std::u16string error;
        bool operator==(const call&) const = default;
        auto operator<=>(const call&) const = default;
    };
    // Returns a copy made under the lock, so the caller can sort it while further reports come in.
    std::vector<call> calls() {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

private:
    // The text is copied into a string of its own, so nothing depends on the caller's buffer after
    // the return. A null error is kept as an empty text.
    HRESULT note(const char16_t* kind, ULONG address, LPWSTR error) {
        std::lock_guard guard(m_lock);
        m_calls.push_back({kind, address, error ? error : u""});
        return S_OK;
    }
    std::mutex m_lock;
    std::vector<call> m_calls;
};

class synchronisation : public ::testing::Test {
protected:
    // The recorded module calls are not part of the fixture, so lines of an earlier test would
    // otherwise show up in this one.
    void SetUp() override { clear_calls(); }

    // The service's own entry for a module serves as that module's site. When no class matches,
    // the failure is recorded and a null pointer goes back to the test.
    com_ptr<IServiceSite> site_of(server& s, char letter) {
        com_ptr<IServiceSite> site;
        for (const auto& candidate : s->modules())
            if (IsEqualCLSID(candidate->clsid(), fake_clsid(letter)))
                site = candidate.get();
        EXPECT_TRUE(site);
        return site;
    }

    krx::testing::scratch_dir m_folder{"ryn-sync"};
};

// The cases share one server and depend on their order: the first needs a standby, the second
// activates the server, and the rest rely on it staying active. The size limit is tested on both
// sides, with 1358 bytes accepted and 1359 refused.
TEST_F(synchronisation, a_site_sends_updates_only_while_active_and_never_one_too_large_for_a_message) {
    fake_modules modules{fake("A")};
    server s(m_folder.path());
    s.load("A");
    com_ptr<IServiceSite> site = site_of(s, 'A');
    // Longer than the largest size tried, so the refusal of 1359 bytes is about the message and
    // not about reading past the buffer.
    std::vector<BYTE> data(1400, 0x5A);
    const std::u16string not_active = u"unexpected source of redundant updates while not active!";

    struct {
        bool activate_first;
        ULONG size;
        bool null_data;
        HRESULT expected; // S_OK, E_POINTER, or any failure with a text
        std::u16string text;
    } const cases[] = {
        {false, 3, false, E_FAIL, not_active}, {true, 3, false, S_OK, {}},
        {false, 0, false, S_OK, {}},           {false, 1358, false, S_OK, {}},
        {false, 1359, false, E_FAIL, {}},      {false, 2, true, E_POINTER, {}},
    };
    for (const auto& c : cases) {
        if (c.activate_first)
            s->activate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
        // Taken after the activation, so that only the update itself can account for a difference.
        const std::uint64_t before = s->link().sequence();
        // Clears the thread's error object; a text found after the call must then come from this
        // call and not from an earlier case.
        SetErrorInfo(0, nullptr);
        const HRESULT hr = site->SendRedundantUpdate(c.size, c.null_data ? nullptr : data.data());
        if (c.expected == S_OK) {
            EXPECT_EQ(hr, S_OK) << c.size;
            // An empty update takes a number as well, as the case of size 0 shows.
            EXPECT_EQ(s->link().sequence(), before + 1) << c.size;
            continue;
        }
        if (c.expected == E_POINTER) {
            EXPECT_EQ(hr, E_POINTER);
        } else {
            EXPECT_TRUE(FAILED(hr)) << c.size;
            const std::u16string text = error_text();
            if (c.text.empty())
                EXPECT_FALSE(text.empty()) << "a refusal says why";
            else
                EXPECT_EQ(text, c.text);
        }
        EXPECT_EQ(s->link().sequence(), before) << "a refused update is not numbered";
    }
}

// Checks the order first through write_synchronisation with a callback, then through Synchronize.
// The first call writes the current number without using it up, which is why both parts compare
// with the same sequence.
TEST_F(synchronisation, of_an_active_server_backs_up_around_a_reset_marker_numbered_like_the_stream) {
    fake_modules modules{fake("A").with_data("abc")};
    server s(m_folder.path());
    s.load("A");
    s->activate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
    BYTE update = 7;
    ASSERT_EQ(site_of(s, 'A')->SendRedundantUpdate(1, &update), S_OK);
    const std::uint64_t sequence = s->link().sequence();
    clear_calls();

    com_ptr<IStream> stream = memory_stream();
    std::vector<std::uint64_t> written;
    s->write_synchronisation(stream.get(), [&](std::uint64_t number) {
        written.push_back(number);
        // Inside the flow: the modules are still down.
        EXPECT_EQ(calls(), (lines{"A deactivate 1", "A stop", "A backup 1"}));
    });

    EXPECT_EQ(written, std::vector<std::uint64_t>{sequence});
    const std::vector<BYTE> content = content_of(stream.get());
    ASSERT_GE(content.size(), 9u);
    // The stream opens with its number in eight bytes; the byte at offset 8 follows directly, so
    // nine bytes are the least that can be checked.
    EXPECT_EQ(u64_at(content, 0), sequence);
    EXPECT_EQ(content[8], 0x00) << "a synchronisation carries the system data";
    EXPECT_EQ(calls(), (lines{"A deactivate 1", "A stop", "A backup 1", "A start", "A activate 1"}));

    // Synchronize itself: the queue starts again at the stream's number with the reset marker.
    ASSERT_EQ(s.service()->Synchronize(), S_OK);
    const ryn::update_counters counters = s->link().counters();
    // If the stream carried number 5, the marker is number 5 too and the counter then stands at 6,
    // the number for the next update.
    EXPECT_EQ(counters.sequence, sequence + 1) << "the marker takes the stream's number";
    // The update sent before the synchronisation no longer counts: its effect is already in the
    // backup, and the marker is alone in the queue.
    EXPECT_EQ(counters.queued, 1u);
    EXPECT_EQ(s->link().local_state(), ryn::server_state::active);
}

// The refusal comes after the backup, so A is asked for its data once. It sees no deactivate,
// stop, start or activate, since a standby's modules are not taken down for a backup.
TEST_F(synchronisation, of_a_standby_fails_with_its_text_and_leaves_the_modules_running_as_they_were) {
    fake_modules modules{fake("A")};
    server s(m_folder.path());
    s.load("A");
    const std::uint64_t sequence = s->link().sequence();

    EXPECT_TRUE(FAILED(s.service()->Synchronize()));
    EXPECT_EQ(error_text(), u"unexpected source of redundant updates while not active!");
    EXPECT_EQ(calls(), (lines{"A backup 1"}));
    EXPECT_EQ(s->link().sequence(), sequence);
    EXPECT_EQ(s->link().local_state(), ryn::server_state::standby);
}

TEST_F(synchronisation, the_daily_timer_queues_synchronize_only_on_an_active_server_with_auto_synchronize) {
    fake_modules modules{fake("A")};
    server s(m_folder.path());
    s.load("A");
    // Settings are read, changed and written back whole, so the fields not named here keep their
    // values.
    ryn::redundancy_settings settings = s->link().settings();
    settings.auto_synchronize = true;
    settings.sync_hour = 3;
    s->link().write_settings(settings);

    // A standby: the timer fires without a synchronisation.
    ASSERT_EQ(s->OnTimer(ryn::daily_synchronisation_timer), S_OK);
    s->activate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
    // Read after the activation and before the timer call, so the one step up can be put down to
    // the synchronisation.
    const std::uint64_t sequence = s->link().sequence();
    clear_calls();

    // Calling OnTimer directly avoids waiting for the hour. It only queues the work, so S_OK says
    // nothing yet about the result and the checks below have to poll.
    ASSERT_EQ(s->OnTimer(ryn::daily_synchronisation_timer), S_OK);
    EXPECT_TRUE(eventually([&] { return s->link().sequence() == sequence + 1; }));
    // The new number does not prove that A is running again, so the five module calls are awaited
    // separately before they are compared.
    EXPECT_TRUE(eventually([&] { return calls().size() == 5; }));
    EXPECT_EQ(calls(), (lines{"A deactivate 1", "A stop", "A backup 1", "A start", "A activate 1"}));
    s->deactivate_server(SERVICE_DEACTIVATE_MANUAL_SWITCH);
}

// Three updates go out, but only A's arrives: B is loaded without redundancy and Q is not loaded.
// The exact list of records at the end also shows that the two dropped updates leave no record.
TEST_F(synchronisation, the_host_applies_updates_to_their_module_and_reports_failed_transfers) {
    fake_modules modules{fake("A"), fake("B").without_redundancy()};
    server s(m_folder.path());
    s.load("AB");
    CComObject<sync_failures>* made = nullptr;
    ASSERT_EQ(CComObject<sync_failures>::CreateInstance(&made), S_OK);
    // CreateInstance returns an object with a reference count of zero, so a holder is needed
    // before the sink is passed to anyone else.
    com_ptr<CComObject<sync_failures>> sink(made);
    DWORD cookie = 0;
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(s->FindConnectionPoint(IID_IObjectServiceEvents, point.put()), S_OK);
    ASSERT_EQ(point->Advise(sink->GetUnknown(), &cookie), S_OK);

    const std::byte data[] = {std::byte{1}, std::byte{2}};
    s->apply_redundant_update(fake_clsid('A'), data);
    s->apply_redundant_update(fake_clsid('B'), data);
    s->apply_redundant_update(fake_clsid('Q'), data);
    EXPECT_EQ(calls(), (lines{"A apply"}));

    const std::u16string long_text(1500, u'x');
    s->synchronisation_failed(ryn::sync_direction::outgoing, u"10.231.0.2", u"refused");
    s->synchronisation_failed(ryn::sync_direction::incoming, u"192.168.1.20", long_text);
    // Deliveries run on other threads; reading the sink before they end could miss a report.
    ASSERT_EQ(WaitForSingleObject(ryn::event_work_done_event(), 30000), WAIT_OBJECT_0);
    // Each event is delivered by its own work item, so the two may arrive in either order.
    using call = sync_failures::call;
    std::vector<call> delivered = sink->calls();
    std::sort(delivered.begin(), delivered.end());
    // The first part of the dotted address becomes the highest byte: 10, 231, 0, 2 gives
    // 0x0AE70002. The event carries only the first 1024 characters of the long text, while the
    // record below keeps all 1500.
    EXPECT_EQ(delivered, (std::vector<call>{{u"recv", 0xC0A80114, long_text.substr(0, 1024)},
                                            {u"send", 0x0AE70002, u"refused"}}));
    EXPECT_EQ(s.records(),
              (std::vector<std::u16string>{
                  u"Outgoing synchronization failed.\nDestination: 10.231.0.2\nError: refused",
                  u"Incoming synchronization failed.\nSource: 192.168.1.20\nError: " + long_text}));
    // Ends the subscription while both sides still exist, so the service does not keep the sink
    // beyond the test.
    point->Unadvise(cookie);
}

} // namespace
