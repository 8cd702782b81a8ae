// The console's module: the lock count, the shutdown watcher that ends the process once the count falls
// to zero, and the releases deferred to the next idle moment.
#include <tarnview/module.h>

#include <krx/testing/eventually.h>
#include <win/error.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

// An object that notes its last release in a shared log.
class noted final : public IUnknown {
public:
    noted(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override {
        const ULONG left = --m_count;
        if (left == 0) {
            m_log.push_back(m_name);
            if (on_last)
                on_last();
            delete this;
        }
        return left;
    }
    std::function<void()> on_last;

private:
    ULONG m_count = 1;
    std::vector<std::string>& m_log;
    std::string m_name;
};

TEST(console_module, the_watcher_ends_the_process_only_on_a_fall_to_zero) {
    tarnview::module module;
    std::atomic<int> quits{0};
    ASSERT_TRUE(module.start_watcher([&] { ++quits; }));
    EXPECT_FALSE(module.start_watcher([] {})) << "one watcher at a time";
    // Started by hand with no client: it serves until a first object came and went.
    EXPECT_EQ(quits.load(), 0);
    module.lock();
    module.lock();
    EXPECT_EQ(module.unlock(), 1);
    EXPECT_EQ(quits.load(), 0);
    EXPECT_EQ(module.unlock(), 0);
    EXPECT_TRUE(krx::testing::eventually([&] { return quits.load() == 1; }));
    module.join_watcher();
    EXPECT_EQ(quits.load(), 1);
}

TEST(console_module, a_module_that_goes_stops_a_waiting_watcher_without_quitting) {
    std::atomic<int> quits{0};
    {
        tarnview::module module;
        ASSERT_TRUE(module.start_watcher([&] { ++quits; }));
        module.lock();
    }
    EXPECT_EQ(quits.load(), 0);
}

TEST(console_module, deferred_releases_run_in_order_and_later_ones_wait_for_the_next_round) {
    std::vector<std::string> log;
    tarnview::module module;
    auto* first = new noted(log, "first");
    auto* second = new noted(log, "second");
    auto* third = new noted(log, "third");
    // The second's release defers another, as a frame closing its child would.
    second->on_last = [&] { module.defer_release(new noted(log, "late")); };
    module.defer_release(first);
    module.defer_release(second);
    module.defer_release(third);
    module.defer_release(nullptr);
    EXPECT_TRUE(module.has_deferred());
    EXPECT_TRUE(log.empty());
    module.release_deferred();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_TRUE(module.has_deferred());
    module.release_deferred();
    EXPECT_EQ(log.back(), "late");
    EXPECT_FALSE(module.has_deferred());
}

} // namespace
