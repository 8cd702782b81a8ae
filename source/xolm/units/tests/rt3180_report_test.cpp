// The walk of a unit's 'I' report from hand-written datagrams: which elements it hands on, the alarm groups
// it decodes, element 65's modulator flag (and 69 ignored without a modulator), and where a short datagram
// stops it.
#include <xolm/units/rt3180_report.h>

#include <xolm/units/rt3180_alarms.h>

#include <foundation/io/errors.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pel::rt3180;
using bytes = std::vector<std::uint8_t>;

struct recorder : report_handler {
    void mod_enabled_changed(bool enabled) override { calls += enabled ? "+mod " : "-mod "; }
    void modulator_status(std::span<const std::uint8_t> payload) override {
        calls += "69:" + std::to_string(payload.size()) + " ";
    }
    void demodulator_status(std::span<const std::uint8_t> payload) override {
        calls += "70:" + std::to_string(payload.size()) + " ";
    }
    std::string calls;
};

bytes report(std::uint8_t count, bytes elements) {
    const std::uint8_t header[] = {0x00, 'I', 0x00, 0x3A, 0x00, count};
    elements.insert(elements.begin(), std::begin(header), std::end(header));
    return elements;
}

TEST(rt3180_report, elements_are_handed_on_in_order) {
    const struct {
        const char* name;
        bytes datagram;
        bool mod_enabled_before, mod_enabled_after;
        std::string calls;
        bool registration, heartbeat, underflow;
        std::uint32_t unit_mask, demodulator_mask;
    } cases[] = {
        {"registration and heartbeat", report(2, {0, 0, 4, 0}), true, true, "", true, true, false, 0, 0},
        {"alarms", report(3, {66, 3, 0x01, 0x00, 0x10, 68, 2, 0x04, 0x40, 99, 1, 7}), true, true, "", false,
         false, false, 0x100001, 0x4004},
        {"receive-only unit ignores 69", report(3, {65, 1, 0x10, 69, 2, 1, 2, 70, 3, 1, 2, 3}), true, false,
         "-mod 70:3 ", false, false, false, 0, 0},
        {"modulator back", report(2, {65, 1, 0x00, 69, 2, 1, 2}), false, true, "+mod 69:2 ", false, false,
         false, 0, 0},
        {"element past the end keeps what came before", report(3, {4, 0, 66, 3, 0x01, 0, 0, 70, 5, 1}), true,
         true, "", false, true, true, 0x1, 0},
        {"fewer elements than counted", report(2, {4, 0}), true, true, "", false, true, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(is_report(c.datagram));
        parameter_cache cache;
        bool mod_enabled = c.mod_enabled_before;
        recorder handler;
        report_elements seen;
        bool underflow = false;
        try {
            walk_report(c.datagram, cache, mod_enabled, handler, seen);
        } catch (const io::underflow&) {
            underflow = true;
        }
        EXPECT_EQ(underflow, c.underflow);
        EXPECT_EQ(mod_enabled, c.mod_enabled_after);
        EXPECT_EQ(handler.calls, c.calls);
        EXPECT_EQ(seen.registration_asked, c.registration);
        EXPECT_EQ(seen.heartbeat, c.heartbeat);
        EXPECT_EQ(alarm_mask(cache.unit), c.unit_mask);
        EXPECT_EQ(alarm_mask(cache.demodulator), c.demodulator_mask);
    }
}

TEST(rt3180_report, only_0x00_I_is_a_report_and_a_truncated_header_underflows) {
    EXPECT_THROW(is_report(bytes{}), io::underflow);
    EXPECT_THROW(is_report(bytes{0x00}), io::underflow);
    EXPECT_FALSE(is_report(bytes{0x01}));
    EXPECT_FALSE(is_report(bytes{0x00, 'G'}));
    EXPECT_TRUE(is_report(bytes{0x00, 'I'}));
}

} // namespace
