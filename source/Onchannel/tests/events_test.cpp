// The module's events as the event log keeps them: the policy-changed event of SetPolicy and the switch
// events, one record per switch, read back from the event log service running in this process.
#include "tallog_fixture.h"

#include <manager.h>
#include <switch_event.h>

#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <modulekit/log.h>
#include <naming/subnet_moniker.h>
#include <krx/testing/ole_notimpl.h>

#include <vector>

namespace {

using namespace tallog_test;
using bytes = std::vector<BYTE>;
using onchannel::switch_channel_record;
using onchannel::switch_event;

// Builds an expected payload by hand, low byte first, independently of the writer under test. Each
// method appends and returns the same object, so a chain of calls reads in payload order.
struct field_bytes {
    bytes data;
    field_bytes& u8(std::uint8_t v) {
        data.push_back(v);
        return *this;
    }
    field_bytes& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    field_bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // The cast keeps the low 32 bits, which go first. 14000000000 is 0x342770C00, too large for 32
    // bits, and becomes 00 0C 77 42 03 00 00 00.
    field_bytes& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(v >> 32); }
    // One channel takes 52 bytes: 24 up to the old frequency, 22 from the old bit rate to the new
    // frequency, 6 for the new bit rate and power. The size checks below rely on this. Powers take
    // 16 bits in two's complement, so -300 is written as D4 FE.
    field_bytes& channel(const switch_channel_record& c) {
        u32(c.subnet_address).u32(c.subnet_mask).u32(c.old_type).u32(c.old_bandwidth).u64(c.old_frequency);
        u32(c.old_bit_rate).u16(c.old_power).u32(c.new_type).u32(c.new_bandwidth).u64(c.new_frequency);
        return u32(c.new_bit_rate).u16(c.new_power);
    }
    // An error entry is the code E_FAIL, the text's length in UTF-16 units, then the units without
    // a terminator. It takes 6 bytes plus 2 per unit, so an empty text still costs 6.
    field_bytes& failure(std::u16string_view text) {
        u32(0x80004005).u16(static_cast<std::uint16_t>(text.size()));
        for (char16_t c : text)
            u16(c);
        return *this;
    }
};

// Answers a query for ISubnetManager with its IPersist pointer, which is enough while the manager
// only asks for the interface and holds it. A test that makes the manager call an ISubnetManager
// method needs a class that implements it.
class stand_in_subnet_manager : public CComObjectRootEx<CComMultiThreadModel>,
                                public krx::testing::notimpl<IPersist> {
public:
    BEGIN_COM_MAP(stand_in_subnet_manager)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY_IID(IID_ISubnetManager, IPersist)
    END_COM_MAP()
};

const switch_channel_record first_channel{0xC0A80100, 0xFFFFFF00, 1,       1000000,     14000000000, 512000,
                                          -300,       3,          2000000, 14002000000, 1024000,     -250};
// Small numbers make a misplaced field easy to spot in a dump. The -2 has to fill a 64-bit field
// with its sign: FE, then seven bytes FF.
const switch_channel_record second_channel{0x0A000000, 0xFF000000, 2, 1, -2, 3, 4, 2, 5, 6, 7, 8};

// Runs a real manager against the fixture's event log service, so the tests read back what was
// stored and not what was sent.
class onchannel_events : public service_fixture {
protected:
    void SetUp() override {
        service_fixture::SetUp();
        auto provider = make_object<fake_object_service>();
        provider->event_log = com_ptr<IUnknown>(static_cast<IUnknown*>(m_service.get()));
        provider->add(CLSID_SubnetManager, static_cast<IPersist*>(m_subnets.get()));
        m_site->object_service = static_cast<IServiceProvider*>(provider.get());
        m_manager = make_object<onchannel::COnchannelManager>();
        ASSERT_EQ(m_manager->Initialize(m_site.get()), S_OK);
        ASSERT_EQ(m_manager->Load(), S_OK);
        ASSERT_EQ(m_manager->Bind(nullptr), S_OK);
        // Taken last, so that anything logged while the manager was brought up is not counted by
        // logged().
        m_first = count_events();
    }
    void TearDown() override {
        // Null when SetUp stopped before the manager was made; TearDown runs even then. The
        // manager is unbound, terminated and released before the base fixture takes down the log
        // service it was given.
        if (m_manager) {
            m_manager->Unbind();
            m_manager->Terminate();
        }
        m_manager = nullptr;
        m_site = nullptr;
        service_fixture::TearDown();
    }

    // The events logged since SetUp.
    std::vector<event_copy> logged() {
        std::vector<event_copy> events;
        // Instance numbers run on from the counter: with m_first 2 and a counter of 5, the events
        // 3, 4 and 5 are fetched.
        for (ULONG instance = m_first + 1; instance <= count_events(); ++instance)
            events.push_back(get(instance));
        return events;
    }

    ULONG count_events();

    com_ptr<fake_site> m_site = make_object<fake_site>();
    com_ptr<stand_in_subnet_manager> m_subnets = make_object<stand_in_subnet_manager>();
    com_ptr<onchannel::COnchannelManager> m_manager;
    ULONG m_first = 0;
};

// Reads the store's counter under the service object's lock, which is held until the return value
// has been computed.
ULONG onchannel_events::count_events() {
    auto* object = static_cast<tallog::CEventLogService*>(m_service.get());
    tallog::CEventLogService::ObjectLock lock(object);
    return object->store().instance_counter();
}

TEST_F(onchannel_events, set_policy_logs_the_record_it_was_given) {
    BYTE extra[] = {9, 8, 7};
    IBS_APPLICATION_POLICY items[] = {{4, 1, 64000, 128000}};
    IBS_POLICY record{};
    record.Extra = {3, extra};
    record.Excess = 48000;
    record.Minimum = 64000;
    record.Maximum = 1544000;
    record.EnableLoad = 1;
    record.EnablePelp = 0;
    // Neither 0 nor 1, to show that the event carries the enable as given and does not reduce it
    // to a flag.
    record.EnableManual = 2;
    record.EnableScheduled = 1;
    record.ApplicationCount = 1;
    record.Applications = items;
    ASSERT_EQ(m_manager->SetPolicy(&record), S_OK);

    const auto events = logged();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(events[0].kind, onchannel::policy_changed_event));
    EXPECT_EQ(events[0].source, u"Onchannel Manager");
    field_bytes expected;
    // The payload is the extra bytes behind their length, three rates, four enables, then the item
    // count and 16 bytes per item: 4 + 3 + 28 + 4 + 16 = 55 bytes. An item's type is one byte
    // followed by three zeros.
    expected.u32(3).u8(9).u8(8).u8(7);
    expected.u32(48000).u32(64000).u32(1544000).u32(1).u32(0).u32(2).u32(1);
    expected.u32(1).u8(4).u8(0).u8(0).u8(0).u32(1).u32(64000).u32(128000);
    EXPECT_EQ(events[0].data, expected.data);

    // A refused record logs nothing.
    record.Minimum = 0;
    EXPECT_EQ(m_manager->SetPolicy(&record), DISP_E_EXCEPTION);
    EXPECT_EQ(logged().size(), 1u);
}

// A switch_event posts when it is destroyed, so each case has a block of its own and the blocks'
// order is the order of the records checked below.
TEST_F(onchannel_events, one_record_per_switch_posted_when_it_ends) {
    const switch_channel_record one[] = {first_channel};
    const switch_channel_record two[] = {first_channel, second_channel};
    {
        // Completed: phases rewrite the record, the last one stays.
        switch_event event;
        event.phase(1, two);
        event.phase(2, one);
        event.phase(3, one);
        EXPECT_TRUE(logged().empty());
    }
    {
        // Failed in the execute phase.
        switch_event event;
        event.phase(1, two);
        event.phase(2, two);
        event.add_error(generic_error(u"The modulator did not answer."));
    }
    {
        // Failed while it was set up.
        switch_event event;
        event.add_error(generic_error(u"One of the involved channel is in a failed status"));
    }
    {
        switch_event event;
        event.phase(1, one);
        // The suppressed event posts nothing, which is why five blocks leave four records.
        event.suppress();
    }
    // 25 channels make 8 + 25 x 52 + 4 = 1312 bytes.
    const std::vector<switch_channel_record> many(25, second_channel);
    {
        // Past the 1,024 bytes of other events.
        switch_event event;
        event.phase(3, many);
    }

    const auto events = logged();
    ASSERT_EQ(events.size(), 4u);
    for (const auto& e : events) {
        EXPECT_TRUE(IsEqualGUID(e.kind, onchannel::switch_event_kind));
        EXPECT_EQ(e.source, u"Onchannel Manager");
    }
    field_bytes completed;
    // Phase, channel count, channels, then a zero where an error entry's code would stand, which
    // ends the list: 4 + 4 + 52 + 4 = 64 bytes.
    completed.u32(3).u32(1).channel(first_channel).u32(0);
    EXPECT_EQ(events[0].data, completed.data);
    EXPECT_EQ(events[0].data.size(), 64u);

    field_bytes failed;
    failed.u32(2).u32(2).channel(first_channel).channel(second_channel);
    failed.failure(u"The modulator did not answer.").u32(0);
    EXPECT_EQ(events[1].data, failed.data);

    field_bytes set_up;
    // With no phase reached the record starts with 0 and has no channel count: the error entry
    // follows at once.
    set_up.u32(0).failure(u"One of the involved channel is in a failed status").u32(0);
    EXPECT_EQ(events[2].data, set_up.data);

    field_bytes large;
    large.u32(3).u32(25);
    for (const switch_channel_record& c : many)
        large.channel(c);
    large.u32(0);
    EXPECT_EQ(events[3].data.size(), 8u + 25u * 52u + 4u);
    EXPECT_EQ(events[3].data, large.data);
}

TEST(switch_event_writer, a_record_that_would_not_fit_is_refused_and_kept_as_it_was) {
    // No event log attached here: nothing is posted.
    std::vector<switch_channel_record> channels(39, first_channel); // 8 + 39 x 52 = 2036 bytes
    switch_event event;
    event.phase(1, channels);
    EXPECT_EQ(event.bytes().size(), 2036u);
    channels.push_back(second_channel);
    // A fortieth channel would make 2088 bytes. The call throws before it touches the record, so
    // the size and the phase number in the first byte are still those of phase 1.
    EXPECT_THROW(event.phase(2, channels), io::overflow);
    EXPECT_EQ(event.bytes().size(), 2036u);
    EXPECT_EQ(event.bytes()[0], 1);
    // An error entry that no longer fits is left out; the end mark still has its place.
    event.add_error(generic_error(u"A long description of what failed."));
    // The text has 34 units, so its entry would need 6 + 68 = 74 bytes. Unlike phase, add_error
    // does not throw when there is no room.
    EXPECT_EQ(event.bytes().size(), 2036u);
    event.add_error(generic_error(u""));
    // The 6 bytes of an entry without text still fit. bytes() does not count the 4-byte end mark,
    // which would bring the record to 2046.
    EXPECT_EQ(event.bytes().size(), 2042u);
}

} // namespace
