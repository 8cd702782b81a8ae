// Range sets filled through the search face of fake modems: which pairs of modems meet, and the owner
// references the sets hold.
#include <xolm/core/range_set.h>

#include <foundation/error.h>
#include <win/combaseapi.h>
#include <win/error.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using tarnwick::switching::IModemSearch;
using tarnwick::switching::range_set;
using ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// A slot provider that counts its references; lives on the test's stack.
class fake_provider final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    std::atomic<ULONG> references{1};
};

class fake_modem final : public IModemSearch {
public:
    fake_modem(BYTE network, fake_provider* provider, ranges visible)
        : m_network(network), m_provider(provider), m_visible(std::move(visible)) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown && iid != tarnwick::switching::IID_IModemSearch)
            return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<IModemSearch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    BYTE GetNetworkId() override { return m_network; }
    void GetKwsSlotProvider(IKwsSlotProvider** provider) override {
        m_provider->AddRef();
        *provider = reinterpret_cast<IKwsSlotProvider*>(static_cast<IUnknown*>(m_provider));
    }
    void CalcVisibility(KWS_FREQ_MAP* visibility) override {
        visibility->Count = static_cast<UINT>(m_visible.size());
        visibility->Items =
            static_cast<KWS_FREQ_RANGE*>(CoTaskMemAlloc(sizeof(KWS_FREQ_RANGE) * m_visible.size()));
        for (std::size_t i = 0; i < m_visible.size(); ++i)
            visibility->Items[i] = {m_visible[i].first, m_visible[i].second};
    }

private:
    BYTE m_network;
    fake_provider* m_provider;
    ranges m_visible;
};

TEST(range_set_test, two_modems_meet_on_one_network_and_provider_only) {
    constexpr std::int64_t g = 1'000'000'000;
    fake_provider satellite, other_satellite;
    const ranges mine{{10 * g, 11 * g}, {12 * g, 13 * g}};
    const struct {
        const char* name;
        BYTE network;
        fake_provider* provider;
        ranges visible;
        bool overlaps;
    } cases[] = {
        {"inside one range", 4, &satellite, {{10 * g + 5, 10 * g + 6}}, true},
        {"within the gap", 4, &satellite, {{11 * g + 1, 12 * g - 1}}, false},
        {"touching an end", 4, &satellite, {{13 * g, 14 * g}}, true},
        {"past the last range", 4, &satellite, {{13 * g + 1, 14 * g}}, false},
        {"nothing visible", 4, &satellite, {}, false},
        {"another network", 5, &satellite, {{10 * g, 13 * g}}, false},
        {"another provider", 4, &other_satellite, {{10 * g, 13 * g}}, false},
    };
    fake_modem modulator{4, &satellite, mine};
    range_set set;
    set.fill(&modulator);
    EXPECT_EQ(set.kind(), 4);
    EXPECT_EQ(set.owner(), static_cast<IUnknown*>(&satellite));
    ASSERT_EQ(set.ranges().Count, 2u);
    EXPECT_EQ(set.ranges().Items[1].Top, 13 * g);
    for (const auto& c : cases) {
        fake_modem other{c.network, c.provider, c.visible};
        EXPECT_EQ(set.overlaps(&other), c.overlaps) << c.name;
        EXPECT_EQ(set.ranges().Count, 2u) << c.name << ": the set's own ranges stay";
    }
    EXPECT_EQ(satellite.references, 2u) << "the set's reference only";
    EXPECT_EQ(other_satellite.references, 1u);
}

TEST(range_set_test, refilling_replaces_the_owner_and_destruction_releases_it) {
    fake_provider first, second;
    {
        fake_modem a{1, &first, {{1, 2}}};
        fake_modem b{2, &second, {}};
        range_set set;
        set.fill(&a);
        EXPECT_EQ(first.references, 2u);
        set.fill(&b);
        EXPECT_EQ(first.references, 1u);
        EXPECT_EQ(second.references, 2u);
        EXPECT_EQ(set.kind(), 2);
        EXPECT_EQ(set.ranges().Count, 0u);
    }
    EXPECT_EQ(second.references, 1u);
}

TEST(range_set_test, an_object_without_the_search_face_is_refused) {
    fake_provider not_a_modem;
    range_set set;
    EXPECT_THROW(set.fill(&not_a_modem), bad_pointer);
    EXPECT_THROW(set.fill(nullptr), bad_pointer);
    EXPECT_THROW((void)set.overlaps(&not_a_modem), bad_pointer);
}

} // namespace
