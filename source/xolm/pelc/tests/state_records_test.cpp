#include "state_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

TEST(state_records, extra_blocks_are_copied_apart) {
    std::vector<BYTE> bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<BYTE>(i * 7);
    KWS_EXTRA source{300, static_cast<BYTE*>(pelc::task_alloc(300, false))};
    std::memcpy(source.Data, bytes.data(), 300);
    KWS_EXTRA copy{};
    EXPECT_EQ(pelc::copy_blob(source, copy), 300u);
    ASSERT_NE(copy.Data, nullptr);
    EXPECT_NE(copy.Data, source.Data);
    EXPECT_EQ(copy.Size, 300u);
    pelc::free_extra(source);
    EXPECT_EQ(source.Data, nullptr);
    EXPECT_EQ(std::memcmp(copy.Data, bytes.data(), 300), 0);
    pelc::free_extra(copy);

    // Size 0 gives no data, whatever the source's pointer.
    BYTE stray = 1;
    const KWS_EXTRA empty{0, &stray};
    KWS_EXTRA target{5, &stray};
    EXPECT_EQ(pelc::copy_blob(empty, target), 0u);
    EXPECT_EQ(target.Size, 0u);
    EXPECT_EQ(target.Data, nullptr);

    auto* zeroed = static_cast<BYTE*>(pelc::task_alloc(16, true));
    EXPECT_EQ(std::count(zeroed, zeroed + 16, 0), 16);
    CoTaskMemFree(zeroed);
}

TEST(state_records, records_copied_cleared_freed) {
    KWS_DEMOD_STATE source{};
    source.Validity = 0x7F;
    source.Frequency = 1450000000;
    source.Bandwidth = 512000;
    source.BitRate = 1024000;
    source.EbN0 = -1;
    source.Parked = 1;
    source.Shared = 3;
    const BYTE extra[] = {1, 2, 3};
    source.Extra = {3, const_cast<BYTE*>(extra)};
    KWS_DEMOD_STATE copy{};
    pelc::copy_state(source, copy);
    EXPECT_EQ(copy.Frequency, source.Frequency);
    EXPECT_EQ(copy.EbN0, -1);
    EXPECT_EQ(copy.Parked, 1);
    EXPECT_EQ(copy.Shared, 3);
    ASSERT_EQ(copy.Extra.Size, 3u);
    EXPECT_NE(copy.Extra.Data, extra);
    EXPECT_EQ(copy.Extra.Data[2], 3);
    pelc::free_state(copy);
    pelc::free_state(copy); // freed once; the second does nothing
    pelc::clear_state(copy);
    EXPECT_EQ(copy.Frequency, 0);
    EXPECT_EQ(copy.Extra.Data, nullptr);
    pelc::free_state(copy);

    KWS_MOD_STATE mod{};
    mod.Power = -125;
    mod.Enable = 1;
    KWS_MOD_STATE mod_copy{};
    pelc::copy_state(mod, mod_copy);
    EXPECT_EQ(mod_copy.Power, -125);
    EXPECT_EQ(mod_copy.Extra.Data, nullptr);
}
