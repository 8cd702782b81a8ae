// The two event records as the event log receives them: payload bytes, kinds, the source text cut at 255
// characters, and nothing written without an event log.
#include <event_records.h>

#include <foundation/io/errors.h>

#include <krx/com/ptr.h>
#include <modulekit/log.h>
#include <modulekit/testing/module_testing.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace mibdevice;
using krx::modulekit::testing::fake_event_log;
using krx::modulekit::testing::fake_object_service;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;
using bytes = std::vector<std::uint8_t>;

bytes le32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
            static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

bytes join(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

class event_records : public ::testing::Test {
protected:
    void SetUp() override {
        m_service->event_log = krx::com::com_ptr<IUnknown>(m_log->GetUnknown());
        m_site->object_service = krx::com::com_ptr<IUnknown>(m_service->GetUnknown());
        krx::log::attach(m_site.get());
    }
    void TearDown() override { krx::log::detach(); }

    krx::com::com_ptr<fake_event_log> m_log = make_object<fake_event_log>();
    krx::com::com_ptr<fake_object_service> m_service = make_object<fake_object_service>();
    krx::com::com_ptr<fake_site> m_site = make_object<fake_site>();
};

TEST_F(event_records, alarm_status_payloads) {
    const struct {
        std::int32_t old_count, new_count;
        std::optional<std::int32_t> status;
        bytes expected;
    } cases[] = {
        {0, -1, std::nullopt, join({le32(0), le32(2), le32(0), le32(-1), {0}})},
        {1, 1, 7, join({le32(0), le32(2), le32(1), le32(1), {1}, le32(7)})},
    };
    for (const auto& c : cases) {
        write_alarm_status_changed(nullptr, unit_qx520l, c.old_count, c.new_count, c.status, u"unit");
        ASSERT_FALSE(m_log->events.empty());
        EXPECT_TRUE(IsEqualGUID(m_log->events.back().kind, alarm_status_changed_event));
        EXPECT_EQ(m_log->events.back().data, c.expected);
    }
}

TEST_F(event_records, parameters_payloads_carry_one_entry_per_field) {
    const std::array<std::uint8_t, 4> old_number{5, 0, 0, 0};
    const std::array<std::uint8_t, 4> new_number{6, 0, 0, 0};
    const std::array<std::uint8_t, 6> text{'a', 'b', 0, 0, 0, 0};
    const change_entry changes[] = {{old_number, new_number}, {text, text}, {old_number, old_number}};
    write_parameters_changed(nullptr, 1, unit_qx520i, changes, u"modulator on unit");
    ASSERT_EQ(m_log->events.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(m_log->events[0].kind, parameters_changed_event));
    EXPECT_EQ(m_log->events[0].data, join({le32(1), le32(1), {1, 5, 0, 0, 0, 6, 0, 0, 0}, {0}, {0}}));

    // A converter's empty list: the header alone.
    write_parameters_changed(nullptr, 3, unit_qx520l, {}, u"up converter on unit");
    EXPECT_EQ(m_log->events.back().data, join({le32(3), le32(2)}));

    // A list beyond the buffer is refused.
    const std::vector<std::uint8_t> large(1100, 1);
    const std::vector<std::uint8_t> other(1100, 2);
    const change_entry too_much[] = {{large, other}};
    EXPECT_THROW(write_parameters_changed(nullptr, 0, unit_qx520l, too_much, u"unit"), io::overflow);
}

TEST_F(event_records, source_texts_are_cut_at_255_characters) {
    const std::u16string unit(300, u'u');
    EXPECT_EQ(event_source_text(unit), std::u16string(255, u'u'));
    const std::u16string_view unit_name = u"east";
    EXPECT_EQ(event_source_text(u"Modulator", &unit_name), u"Modulator on east");
    const std::u16string long_unit(260, u'x');
    const std::u16string_view long_name = long_unit;
    EXPECT_EQ(event_source_text(u"Demodulator", &long_name).size(), 255u);
}

TEST(event_records_without_log, write_nothing_and_do_not_fail) {
    krx::log::detach();
    EXPECT_NO_THROW(write_alarm_status_changed(nullptr, unit_qx520l, 0, -1, std::nullopt, u"unit"));
    EXPECT_NO_THROW(write_parameters_changed(nullptr, 0, unit_qx520l, {}, u"unit"));
}

} // namespace
