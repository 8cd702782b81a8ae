#include <xolm/core/manager.h>
#include <xolm/core/settings.h>

#include <gtest/gtest.h>

#include <vector>

namespace settings = tarnwick::settings;

namespace {

// A manager that records the receiver restarts it is asked for.
class recording_manager : public tarnwick::manager {
public:
    recording_manager() { tarnwick::set_manager(this); }
    ~recording_manager() override { tarnwick::set_manager(nullptr); }
    void restart_receiver(std::uint16_t base_port) override { restarts.push_back(base_port); }

    std::vector<std::uint16_t> restarts;
};

// Runs first in this program, before any test changes a setting.
TEST(xolm_settings_test, start_at_their_initial_values) {
    EXPECT_EQ(settings::modem_failure_threshold(), 3u);
    EXPECT_EQ(settings::tx_flowcast_datarate(), 512u);
    EXPECT_EQ(settings::rx_flowcast_datarate(), 32u);
    EXPECT_EQ(settings::disconnect_timeout(), 120000u);
    EXPECT_EQ(settings::retry_timeout(), 3000u);
    EXPECT_EQ(settings::retry_count(), 3);
    EXPECT_EQ(settings::guardband(), 35.0);
    EXPECT_EQ(settings::mcm_tos_value(), 0);
    EXPECT_EQ(settings::base_port(), 49152);
    EXPECT_EQ(settings::local_address(), 0u);
    EXPECT_EQ(settings::tx_multicast_address(), 0xEF040506u);
    EXPECT_EQ(settings::rx_multicast_address(), 0xEF010203u);
    EXPECT_EQ(settings::krx_announcement_period(), 15000u);
    EXPECT_TRUE(settings::legacy_broadcast_multicommand_mode());
}

TEST(xolm_settings_test, guardband_truncates_towards_zero) {
    const struct {
        double set;
        double read;
    } rows[] = {{35.9, 35.0}, {0.99, 0.0}, {100.0, 100.0}, {-3.5, 0.0}, {1e12, 4294967295.0}};
    for (const auto& r : rows) {
        settings::set_guardband(r.set);
        EXPECT_EQ(settings::guardband(), r.read) << r.set;
    }
    settings::set_guardband(35);
}

TEST(xolm_settings_test, base_port_restarts_the_receiver_only_when_it_changes) {
    recording_manager manager;
    settings::set_base_port(settings::base_port());
    EXPECT_TRUE(manager.restarts.empty());
    settings::set_base_port(50000);
    settings::set_base_port(50000);
    EXPECT_EQ(settings::base_port(), 50000);
    EXPECT_EQ(manager.restarts, std::vector<std::uint16_t>{50000});
    settings::set_base_port(0xC000);
    EXPECT_EQ(manager.restarts, (std::vector<std::uint16_t>{50000, 0xC000}));
}

} // namespace
