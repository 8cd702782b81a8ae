// Work items: posted from any thread, run on the thread that called InitPanekit when it pumps.
#include <panekit/panekit.h>

#include <krx/ui/testing/pump.h>

#include <foundation/error.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct item {
    int poster;
    int sequence;
    std::vector<item>* ran;
    std::thread::id ran_on{};
};

HRESULT run(void* context) {
    auto* it = static_cast<item*>(context);
    it->ran_on = std::this_thread::get_id();
    it->ran->push_back(*it);
    delete it;
    return S_OK;
}

TEST(panekit_work_items, before_InitPanekit_a_post_is_refused) {
    EXPECT_EQ(PostUserWorkItem(run, nullptr), E_UNEXPECTED);
}

TEST(panekit_work_items, items_from_four_threads_run_once_each_on_the_initialising_thread_in_order) {
    ASSERT_EQ(InitPanekit(), S_OK);
    constexpr int posters = 4, per_poster = 250;
    std::vector<item> ran;
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back([&, p] {
            for (int s = 0; s < per_poster; ++s)
                ASSERT_EQ(PostUserWorkItem(run, new item{p, s, &ran}), S_OK);
        });
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return ran.size() == posters * per_poster; }));
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(krx::ui::testing::pump(), 0u); // nothing more
    std::vector<int> next(posters, 0);
    for (const item& it : ran) {
        EXPECT_EQ(it.ran_on, std::this_thread::get_id());
        EXPECT_EQ(it.sequence, next[it.poster]++) << "poster " << it.poster;
    }
    for (int p = 0; p < posters; ++p)
        EXPECT_EQ(next[p], per_poster);
}

TEST(panekit_work_items, an_item_that_throws_does_not_stop_the_later_ones) {
    ASSERT_EQ(InitPanekit(), S_OK);
    static int later = 0;
    ASSERT_EQ(PostUserWorkItem([](void*) -> HRESULT { throw not_expected(); }, nullptr), S_OK);
    ASSERT_EQ(PostUserWorkItem(
                  [](void*) -> HRESULT {
                      ++later;
                      return E_FAIL; // ignored
                  },
                  nullptr),
              S_OK);
    EXPECT_TRUE(krx::ui::testing::pump_until([] { return later == 1; }));
}

} // namespace
