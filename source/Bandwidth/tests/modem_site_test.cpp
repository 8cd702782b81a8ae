// Modulator and demodulator sites on a stand-in converter: the IF/RF translations, visibility, the capped
// transmit power, the carriers the modems' states place them on with their figures, and the antenna and
// modem links between them; a stress run of state events against view replacements and removals.
#include "inventory_fixture.h"
#include "modem_sites.h"
#include "satellite.h"
#include "up_converter.h"

#include <test_modems/fake_modems.h>
#include <krx/testing/ole_notimpl.h>

#include <atomic>
#include <thread>

namespace bandwidth_test {
namespace {

using bandwidth::CDemodulatorSite;
using bandwidth::CModulatorSite;
using bandwidth::module_lock;
using bandwidth::testing::fake_demodulator;
using bandwidth::testing::fake_modulator;
using bandwidth::testing::make_fake_demodulator;
using bandwidth::testing::make_fake_modulator;
using krx::modulekit::testing::make_object;

constexpr std::int64_t MHz = 1000000;
// The 64-bit type matters: 14 GHz does not fit in a 32-bit integer, and the tables multiply these
// constants directly.
constexpr std::int64_t GHz = 1000 * MHz;

// Stands for an antenna: only its identity matters to the links.
class test_antenna : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IPersist> {
public:
    // ATL takes the object's IUnknown from the first entry of the map, so one interface is needed
    // even though nobody calls its methods.
    BEGIN_COM_MAP(test_antenna)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
};

// The range covers the transmit side only. A converter that receives near 11.7 GHz has to replace
// it, as the fixture does for the down-converter, or nothing would be visible to it.
bandwidth::rf::antenna_picture wide_antenna() {
    bandwidth::rf::antenna_picture picture;
    picture.visibility.push_back({13 * GHz, 15 * GHz});
    return picture;
}

// A converter as its sites see it: steps, power limit, an antenna on a satellite.
class test_converter : public bandwidth::site_host {
public:
    bandwidth::CSatellite* host_satellite() const override { return satellite; }
    IUnknown* host_antenna() const override { return antenna.get(); }
    void* host_interface() override { return nullptr; }

    // A new view for every site, as a converter's WriteData gives.
    void publish() {
        // A new object is filled each time instead of changing the last one, because sites and
        // reader threads may still hold the previous view. It is complete before any site sees it,
        // and it is shared as const from then on.
        auto view = std::make_shared<bandwidth::site_view>();
        view->picture.converter = steps;
        view->picture.power_limit = power_limit;
        // This copies the ranges, so a later change to antenna_ranges stays unseen until the next
        // publish.
        view->picture.antenna = std::make_shared<const bandwidth::rf::antenna_picture>(antenna_ranges);
        if (satellite) {
            // The plan is picked up here, so a test that writes or creates a transponder publishes
            // again before it expects the sites to use it.
            view->picture.plan = satellite->plan();
            view->provider = com_ptr<IKwsSlotProvider>(static_cast<IKwsSlotProvider*>(satellite));
        }
        // Kept for sites inserted later, which get this same view in insert. It is null until the
        // first publish, so the fixture publishes both converters before any test inserts a modem.
        current = view;
        for (auto& site : modulators)
            site->set_view(view);
        for (auto& site : demodulators)
            site->set_view(view);
    }

    // Builds the site under the module lock and gives it host, modem and view before attach, which
    // comes last because placing the modem needs all three. The returned pointer is a second
    // reference: a site a test still holds outlives remove_all, but is then detached.
    com_ptr<CModulatorSite> insert(fake_modulator* modem) {
        auto site = make_object<CModulatorSite>();
        module_lock lock;
        site->set_host(this);
        site->set_modem(modem, nullptr);
        site->set_view(current);
        modulators.push_back(site);
        site->attach();
        return site;
    }
    // The same steps in the same order as for a modulator; only the list the site joins differs.
    com_ptr<CDemodulatorSite> insert(fake_demodulator* modem) {
        auto site = make_object<CDemodulatorSite>();
        module_lock lock;
        site->set_host(this);
        site->set_modem(modem, nullptr);
        site->set_view(current);
        demodulators.push_back(site);
        site->attach();
        return site;
    }
    // Detaches each site before its list lets go of it, since a test or a modem may hold further
    // references and dropping the list alone would not end the site's work. It takes the module
    // lock itself, and calling it with no sites does nothing, so TearDown can call it after a test
    // already has.
    void remove_all() {
        module_lock lock;
        for (auto& site : modulators)
            site->detach();
        for (auto& site : demodulators)
            site->detach();
        modulators.clear();
        demodulators.clear();
    }

    // In order: inversion, IF reference, RF reference and window width. The window lies evenly
    // about the IF reference, so 70 MHz with 72 MHz gives 34 to 106 MHz, which is 13.964 to 14.036
    // GHz when not inverted.
    bandwidth::rf::converter_steps steps{0, 70 * MHz, 14 * GHz, 72 * MHz};
    std::int16_t power_limit = 1000;
    bandwidth::rf::antenna_picture antenna_ranges = wide_antenna();
    // Not owned. The fixture declares its satellite pointer before its converters, so the
    // converters are destroyed first.
    bandwidth::CSatellite* satellite = nullptr;
    com_ptr<test_antenna> antenna = make_object<test_antenna>();
    std::shared_ptr<const bandwidth::site_view> current;
    std::vector<com_ptr<CModulatorSite>> modulators;
    std::vector<com_ptr<CDemodulatorSite>> demodulators;
};

// Gives a state that puts a modulator on a carrier: it is enabled, and Validity marks both the
// frequency and Enable as usable. Fields not set here stay zero.
KWS_MOD_STATE on_air(std::int64_t intermediate, INT bandwidth = 2 * MHz) {
    KWS_MOD_STATE state{};
    state.Validity = 0x13;
    state.Frequency = intermediate;
    state.Bandwidth = bandwidth;
    state.Enable = 1;
    return state;
}

// Works on its own copy of the state, so a table row can change one property of on_air and leave
// the rest as it was.
KWS_MOD_STATE with(KWS_MOD_STATE state, INT validity, INT enable) {
    state.Validity = validity;
    state.Enable = enable;
    return state;
}

// Parked stays zero, so the demodulator counts as tuned; the placement test sets it by hand to
// take the modem off its carrier.
KWS_DEMOD_STATE tuned(std::int64_t intermediate, SHORT ebno, INT bandwidth = 2 * MHz) {
    KWS_DEMOD_STATE state{};
    state.Validity = 0x63;
    state.Frequency = intermediate;
    state.Bandwidth = bandwidth;
    state.EbN0 = ebno;
    return state;
}

// A satellite with one transponder [14.0 GHz, 14.5 GHz) (own translation 0, the satellite's 2.3 GHz) and an
// up- and a down-converter on one antenna: IF 70 MHz is 14.0 GHz transmit and 11.7 GHz receive.
class modem_sites : public inventory {
protected:
    void SetUp() override {
        inventory::SetUp();
        satellite = make_satellite(u"sat");
        transponder = make_transponder(satellite.get(), RANGE{14 * GHz, 14500 * MHz});
        up.satellite = static_cast<bandwidth::CSatellite*>(satellite.get());
        down.satellite = up.satellite;
        down.steps = {0, 70 * MHz, 11700 * MHz, 72 * MHz};
        // Both converters report the same antenna object, and links are told apart by the
        // antenna's identity, so a modulator and a demodulator on one carrier meet on one antenna
        // link.
        down.antenna = up.antenna;
        // Replaces the default range, which starts at 13 GHz and would leave the receive window
        // around 11.7 GHz outside.
        down.antenna_ranges.visibility = {{11 * GHz, 13 * GHz}};
        up.publish();
        down.publish();
    }
    // The sites are detached while their modems and the satellite still exist, since detaching
    // takes the modems off the satellite's carriers.
    void TearDown() override {
        up.remove_all();
        down.remove_all();
        bandwidth::testing::forget_all_fakes();
        inventory::TearDown();
    }

    // Reads the satellite's carriers afresh at each call, so a test sees the effect of the last
    // state change without holding carrier objects that may since have ended.
    std::vector<CARRIERDATA> carriers() {
        com_ptr<IEnumUnknown> items;
        EXPECT_EQ(satellite->EnumCarriers(items.put()), S_OK);
        std::vector<CARRIERDATA> result;
        for (;;) {
            com_ptr<IUnknown> item;
            // Next gives S_OK only when it delivers the full number asked for, so with one item at
            // a time any other result is the end of the list.
            if (items->Next(1, item.put(), nullptr) != S_OK)
                return result;
            com_ptr<ICarrier> carrier;
            item->QueryInterface(IID_ICarrier, carrier.put_void());
            CARRIERDATA data{};
            EXPECT_EQ(carrier->ReadData(&data), S_OK);
            result.push_back(data);
        }
    }
    // The modem links of all the satellite's antenna links.
    std::size_t modem_links() {
        com_ptr<IEnumUnknown> links;
        EXPECT_EQ(satellite->EnumAntennaLinks(links.put()), S_OK);
        std::size_t count = 0;
        // The step resets the pointer so that each round hands Next an empty one and the previous
        // link's reference is not lost.
        for (com_ptr<IUnknown> link; links->Next(1, link.put(), nullptr) == S_OK; link.reset()) {
            com_ptr<IContainer> container;
            EXPECT_EQ(link->QueryInterface(IID_IContainer, container.put_void()), S_OK);
            LONG contained = 0;
            EXPECT_EQ(container->ContainedCount(&contained), S_OK);
            count += static_cast<std::size_t>(contained);
        }
        return count;
    }

    com_ptr<ISatellite> satellite;
    com_ptr<ITransponder> transponder;
    test_converter up;
    test_converter down;
};

// Each case publishes its inversion, translates one way, then takes the result back to the IF it
// came from. Inversion mirrors the offset from the reference: 70.5 MHz is 0.5 MHz above 70 MHz, so
// the up-converter gives 14.0005 GHz normally and 13.9995 GHz inverted. That second value lies
// below the transponder and is still S_OK, because the transmit side needs no transponder to
// translate; the receive side does, to find its translation.
TEST_F(modem_sites, translate_between_if_and_transmit_rf_through_the_converter_and_the_satellite) {
    auto modulator = make_fake_modulator(0);
    auto demodulator = make_fake_demodulator(0);
    auto mod_site = up.insert(modulator.get());
    auto demod_site = down.insert(demodulator.get());
    const struct {
        const char* what;
        std::int32_t inversion;
        bool demodulator;
        std::int64_t intermediate;
        HRESULT result;
        std::int64_t transmit;
    } cases[] = {
        {"up, not inverted", 0, false, 70500000, S_OK, 14000500000},
        {"up, inverted", 1, false, 70500000, S_OK, 13999500000},
        {"down: receive 11.7005 GHz + 2.3 GHz", 0, true, 70500000, S_OK, 14000500000},
        {"down, inverted", 1, true, 69500000, S_OK, 14000500000},
        // Receive 11.6995 GHz is transmit 13.9995 GHz, below the transponder.
        {"down, outside every transponder", 0, true, 69500000, DISP_E_EXCEPTION, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_converter& converter = c.demodulator ? down : up;
        converter.steps.inversion = c.inversion;
        converter.publish();
        // The cast goes through each site's own interface, which settles the path to IKwsModemSite
        // and gives both branches one type.
        IKwsModemSite* site =
            c.demodulator ? static_cast<IKwsModemSite*>(static_cast<IKwsDemodulatorSite*>(demod_site.get()))
                          : static_cast<IKwsModemSite*>(static_cast<IKwsModulatorSite*>(mod_site.get()));
        LONGLONG transmit = 0;
        ASSERT_EQ(site->IfToTxRf(c.intermediate, &transmit), c.result);
        // A failed translation leaves no frequency to take back.
        if (FAILED(c.result))
            continue;
        EXPECT_EQ(transmit, c.transmit);
        LONGLONG back = 0;
        ASSERT_EQ(site->TxRfToIf(transmit, &back), S_OK);
        EXPECT_EQ(back, c.intermediate);
    }
}

// The transponder is rewritten with its own 2 GHz translation in place of 0, so the satellite's
// 2.3 GHz no longer applies. The resulting IF lies far outside the 34 to 106 MHz window, which
// shows that translation is not limited to the window. Exactly 14.5 GHz is refused, as a
// transponder's range excludes its top.
TEST_F(modem_sites, a_transponders_own_translation_wins_and_its_top_is_outside) {
    TRANSPONDERDATA data{const_cast<LPWSTR>(u"t1"), RANGE{14 * GHz, 14500 * MHz}, 2 * GHz, 0};
    ASSERT_EQ(transponder->WriteData(&data), S_OK);
    down.publish();
    auto demod_site = down.insert(make_fake_demodulator(0).get());
    LONGLONG intermediate = 0;
    // Transmit 14.0005 GHz is received at 12.0005 GHz: IF 370.5 MHz.
    ASSERT_EQ(demod_site->TxRfToIf(14000500000, &intermediate), S_OK);
    EXPECT_EQ(intermediate, 370500000);
    EXPECT_EQ(demod_site->TxRfToIf(14500 * MHz, &intermediate), DISP_E_EXCEPTION);
    EXPECT_EQ(krx::modulekit::testing::error_description(),
              u"Cannot translate a frequency that does not fall within a transponder.");
}

TEST_F(modem_sites, the_transmit_power_is_capped_at_the_up_converters_limit) {
    // Two transponders whose gain attenuations differ by 300.
    TRANSPONDERDATA second{const_cast<LPWSTR>(u"t2"), RANGE{14500 * MHz, 14600 * MHz}, 0, -50};
    com_ptr<ITransponder> made;
    ASSERT_EQ(satellite->CreateTransponder(&second, made.put()), S_OK);
    up.publish();
    auto modulator = make_fake_modulator(0);
    auto site = up.insert(modulator.get());
    const struct {
        SHORT old_power, adjustment, limit;
        std::int64_t from, to;
        HRESULT result;
        SHORT power;
    } cases[] = {
        {100, 20, 1000, 14100 * MHz, 14550 * MHz, S_OK, 100 + 20 + (-50) - (-350)},
        {100, 20, 300, 14100 * MHz, 14550 * MHz, S_OK, 300},
        {-900, 0, -200, 14100 * MHz, 14100 * MHz, S_OK, -900},
        {100, 0, 1000, 14100 * MHz, 14700 * MHz, DISP_E_EXCEPTION, 0},
    };
    for (const auto& c : cases) {
        up.power_limit = c.limit;
        up.publish();
        modulator->set_adjustment(c.adjustment);
        KWS_POWER_STATE from{{}, 0, c.from}, to{{}, 0, c.to};
        // The starting value is one no row expects, so the check below also proves that a failed
        // call leaves the output alone.
        SHORT power = 12345;
        ASSERT_EQ(site->CalcTxPower(&from, c.old_power, &to, &power), c.result) << c.limit;
        EXPECT_EQ(power, SUCCEEDED(c.result) ? c.power : 12345);
    }
}

// What is visible is the modem's limits cut by the converter's IF window, translated to RF, cut
// again by the transponders and the antenna's ranges, less its restrictions. Limits of 200 to 300
// MHz miss the window and give no range. 50 to 90 MHz becomes 13.98 to 14.02 GHz, and the
// transponder cuts the lower end to 14.0. 0 to 1 GHz is first cut to 106 MHz, hence the top of
// 14.036 GHz.
TEST_F(modem_sites, visibility_follows_the_window_the_transponders_and_the_antenna) {
    auto modulator = make_fake_modulator(0);
    auto site = up.insert(modulator.get());
    up.antenna_ranges.restrictions = {{14100 * MHz, 14200 * MHz}};
    up.publish();
    const struct {
        KWS_FREQ_LIMITS limits;
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    } cases[] = {
        {{200 * MHz, 300 * MHz, 0}, {}},
        {{50 * MHz, 90 * MHz, 0}, {{14 * GHz, 14020 * MHz}}},
        {{0, 1 * GHz, 0}, {{14 * GHz, 14036 * MHz}}},
    };
    for (const auto& c : cases) {
        modulator->set_limits(c.limits);
        KWS_FREQ_MAP map{};
        ASSERT_EQ(site->CalcVisibility(&map), S_OK);
        std::vector<std::pair<std::int64_t, std::int64_t>> got;
        for (UINT i = 0; i < map.Count; ++i)
            got.emplace_back(map.Items[i].Base, map.Items[i].Top);
        EXPECT_EQ(got, c.ranges);
        // The caller frees the array; CoTaskMemFree accepts null, so an empty map needs no case of
        // its own.
        CoTaskMemFree(map.Items);
    }
    // The antenna's restriction cuts a wide window in two.
    up.steps = {0, 70 * MHz, 14150 * MHz, 400 * MHz};
    up.publish();
    KWS_FREQ_MAP map{};
    ASSERT_EQ(site->CalcVisibility(&map), S_OK);
    ASSERT_EQ(map.Count, 2u);
    EXPECT_EQ(map.Items[0].Top, 14100 * MHz);
    EXPECT_EQ(map.Items[1].Base, 14200 * MHz);
    CoTaskMemFree(map.Items);
}

// The modulator alone could use 14.0 to 14.02 GHz. The demodulator's 60 to 80 MHz is 13.99 to
// 14.01 GHz in transmit terms, so what both can use is 14.0 to 14.01 GHz: the transponder sets the
// base and the demodulator the top.
TEST_F(modem_sites, the_slot_provider_intersects_the_modulators_visibility_with_each_demodulators) {
    auto modulator = make_fake_modulator(0);
    auto demodulator = make_fake_demodulator(0);
    modulator->set_limits({50 * MHz, 90 * MHz, 0});   // transmit [14.0 GHz, 14.02 GHz] in the transponder
    demodulator->set_limits({60 * MHz, 80 * MHz, 0}); // receive [11.69, 11.71] GHz: transmit to 14.01 GHz
    up.insert(modulator.get());
    down.insert(demodulator.get());
    // The array holds a pointer to this variable, so the variable has to live through the call.
    IKwsDemodulator* heard = demodulator.get();
    KWS_DEMODULATOR_ARRAY demodulators{1, &heard};
    KWS_FREQ_MAP map{};
    ASSERT_EQ(
        static_cast<IKwsSlotProvider*>(up.satellite)->CalcVisibility(modulator.get(), &demodulators, &map),
        S_OK);
    ASSERT_EQ(map.Count, 1u);
    EXPECT_EQ(map.Items[0].Base, 14 * GHz);
    EXPECT_EQ(map.Items[0].Top, 14010 * MHz);
    CoTaskMemFree(map.Items);
}

// Carriers are matched on the exact transmit frequency, so a difference of 1 Hz makes two of them.
// When the second modulator moves onto the first one's frequency its old carrier ends, and the
// shared one reports the wider of the two bandwidths, 3 MHz, not their sum of 4.
TEST_F(modem_sites, modems_at_the_same_transmit_rf_share_a_carrier_with_its_figures) {
    auto a = make_fake_modulator(0);
    auto b = make_fake_modulator(1);
    a->set_state(on_air(70 * MHz, 1 * MHz));
    b->set_state(on_air(70 * MHz + 1, 1 * MHz));
    up.insert(a.get());
    up.insert(b.get());
    EXPECT_EQ(carriers().size(), 2u) << "1 Hz apart";
    b->set_state(on_air(70 * MHz, 3 * MHz));
    ASSERT_EQ(carriers().size(), 1u);
    EXPECT_EQ(carriers()[0].Center, 14 * GHz);
    EXPECT_EQ(carriers()[0].Bandwidth, 3 * MHz);

    // Min, average and max are taken over the demodulators on the carrier. For -3 and -4 the
    // average is -7 / 2, truncated toward zero to -3, and the maximum does not go below 0. Two
    // readings of -1 give 0 for all three figures.
    const struct {
        std::vector<SHORT> ebno;
        SHORT min, avg, max;
    } cases[] = {
        {{10, 11, 12}, 10, 11, 12},
        {{-3, -4}, -4, -3, 0},
        {{-1, -1}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<com_ptr<fake_demodulator>> demodulators;
        for (SHORT value : c.ebno) {
            demodulators.push_back(make_fake_demodulator(static_cast<unsigned>(demodulators.size())));
            demodulators.back()->set_state(tuned(70 * MHz, value));
            down.insert(demodulators.back().get());
        }
        ASSERT_EQ(carriers().size(), 1u);
        const CARRIERDATA data = carriers()[0];
        EXPECT_EQ(data.MinEbno, c.min);
        EXPECT_EQ(data.AvgEbno, c.avg);
        EXPECT_EQ(data.MaxEbno, c.max);
        // Each of the two modulators is linked with each demodulator on the carrier, so three
        // demodulators make six links.
        EXPECT_EQ(modem_links(), 2 * c.ebno.size());
        // Empties the down-converter for the next row. The carrier itself stays, as the two
        // modulators are still on it.
        down.remove_all();
        EXPECT_EQ(modem_links(), 0u);
    }

    com_ptr<ICarrier> found;
    // The carrier is 3 MHz wide, so it reaches 1.5 MHz to either side of its center. The upper
    // edge still finds it, and 1 Hz further does not.
    EXPECT_EQ(satellite->FindCarrier(14 * GHz + 1500000, found.put()), S_OK);
    EXPECT_EQ(satellite->FindCarrier(14 * GHz + 1500001, found.put()), E_FAIL);
}

// The rows run on one modulator in turn, so the later ones also show that a state which no longer
// qualifies takes the modem off the carrier the first row gave it.
TEST_F(modem_sites, only_a_valid_frequency_that_is_on_places_a_modem) {
    auto modulator = make_fake_modulator(0);
    auto demodulator = make_fake_demodulator(0);
    up.insert(modulator.get());
    auto demod_site = down.insert(demodulator.get());
    const struct {
        const char* what;
        KWS_MOD_STATE state;
        std::size_t carriers;
    } cases[] = {
        {"on the air", on_air(70 * MHz), 1},
        {"Enable valid, Frequency not", with(on_air(70 * MHz), 0x10, 1), 0},
        {"disabled", with(on_air(70 * MHz), 0x11, 0), 0},
    };
    for (const auto& c : cases) {
        modulator->set_state(c.state);
        EXPECT_EQ(carriers().size(), c.carriers) << c.what;
    }
    // A demodulator retuned outside every transponder stays on its carrier; parked it leaves.
    demodulator->set_state(tuned(70 * MHz, 900));
    ASSERT_EQ(carriers().size(), 1u);
    // IF 10 MHz is 11.64 GHz received and 13.94 GHz in transmit terms, below the transponder. With
    // no translation to be had, the site keeps its last transmit frequency.
    demodulator->set_state(tuned(10 * MHz, 900));
    EXPECT_EQ(demod_site->tx_rf(), 14 * GHz);
    EXPECT_EQ(carriers().size(), 1u);
    KWS_DEMOD_STATE parked = tuned(70 * MHz, 900);
    parked.Parked = 1;
    demodulator->set_state(parked);
    EXPECT_EQ(carriers().size(), 0u);
}

TEST_F(modem_sites, links_are_made_and_dropped_with_their_events) {
    event_sink* raw = nullptr;
    auto sink = make_object<event_sink>();
    raw = sink.get();
    raw->expected_source = identity(satellite.get()).get();
    // Connected before the first insert, so that no carrier or link event is missed and the counts
    // below start from zero.
    connect(satellite.get(), static_cast<ISatelliteEvents*>(raw), IID_ISatelliteEvents);
    auto modulator = make_fake_modulator(0);
    auto demodulator = make_fake_demodulator(0);
    modulator->set_state(on_air(70 * MHz));
    demodulator->set_state(tuned(70 * MHz, 800));
    auto mod_site = up.insert(modulator.get());
    down.insert(demodulator.get());
    // The two events are the carrier the modulator opens and the link the demodulator completes;
    // the demodulator joins the existing carrier and creates none.
    ASSERT_TRUE(raw->wait_for(2));
    EXPECT_EQ(modem_links(), 1u);

    com_ptr<IEnumUnknown> peers;
    ASSERT_EQ(mod_site->EnumCarrierPeers(peers.put()), S_OK);
    com_ptr<IUnknown> peer;
    ASSERT_EQ(peers->Next(1, peer.put(), nullptr), S_OK);
    // Compared by COM identity, since pointers to different interfaces of one object need not be
    // equal.
    EXPECT_EQ(identity(peer.get()).get(), identity(static_cast<IKwsDemodulator*>(demodulator.get())).get());

    // Retuned: a new carrier, the demodulator's stays; the link goes with its last modem link.
    modulator->set_state(on_air(71 * MHz));
    up.remove_all();
    ASSERT_TRUE(raw->wait_for(5));
    auto got = raw->received();
    // Sorted because only the set of events is checked, not the order in which they arrive.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"carrier created", "carrier created", "carrier destroyed",
                                             "link created", "link destroyed"}))
        << "the demodulator's carrier stays";
    EXPECT_EQ(modem_links(), 0u);
    EXPECT_EQ(carriers().size(), 1u);
}

// The real tree: an antenna with an up- and a down-converter, modems inserted and removed through the
// converters' interfaces, and converter data that moves the carriers.
class placed_modems : public inventory {
protected:
    // The antenna sees 11 to 15 GHz, so one range serves both the transmit and the receive
    // converter. Its gain of 250 is what a demodulator's site later reports.
    void SetUp() override {
        inventory::SetUp();
        satellite = make_satellite(u"sat");
        make_transponder(satellite.get(), RANGE{14 * GHz, 14500 * MHz});
        RANGE visible[] = {{11 * GHz, 15 * GHz}};
        ANTENNADATA antenna_data{const_cast<LPWSTR>(u"dish"), const_cast<LPWSTR>(u"op"),
                                 const_cast<LPWSTR>(u"c"),    250,
                                 RANGEARRAY{1, visible},      RANGEARRAY{0, nullptr}};
        ASSERT_EQ(satellite->CreateAntenna(&antenna_data, antenna.put()), S_OK);
        UPCONVERTERDATA up_data{const_cast<LPWSTR>(u"up"), 0, 70 * MHz, 14 * GHz, 72 * MHz, 500};
        ASSERT_EQ(antenna->CreateUpConverter(&up_data, up.put()), S_OK);
        DOWNCONVERTERDATA down_data{const_cast<LPWSTR>(u"down"), 0, 70 * MHz, 11700 * MHz, 72 * MHz};
        ASSERT_EQ(antenna->CreateDownConverter(&down_data, down.put()), S_OK);
    }
    // Releases the converters before the antenna and the antenna before the inventory is torn
    // down, children before parents.
    void TearDown() override {
        up.reset();
        down.reset();
        antenna.reset();
        inventory::TearDown();
        bandwidth::testing::forget_all_fakes();
    }

    std::vector<std::int64_t> centers() {
        com_ptr<IEnumUnknown> items;
        EXPECT_EQ(satellite->EnumCarriers(items.put()), S_OK);
        std::vector<std::int64_t> result;
        for (com_ptr<IUnknown> item; items->Next(1, item.put(), nullptr) == S_OK; item.reset()) {
            com_ptr<ICarrier> carrier;
            EXPECT_EQ(item->QueryInterface(IID_ICarrier, carrier.put_void()), S_OK);
            CARRIERDATA data{};
            EXPECT_EQ(carrier->ReadData(&data), S_OK);
            result.push_back(data.Center);
        }
        return result;
    }

    com_ptr<ISatellite> satellite;
    com_ptr<IAntenna> antenna;
    com_ptr<IUpConverter> up;
    com_ptr<IDownConverter> down;
};

// Both modems translate to 14.0 GHz and so share one carrier until the up-converter's RF reference
// moves to 14.001 GHz. The modulator then leaves for a carrier of its own, while the demodulator
// keeps the old one alive.
TEST_F(placed_modems, inserted_modems_get_sites_carriers_follow_the_converter_and_removal_ends_it) {
    auto modulator = make_fake_modulator(0);
    auto demodulator = make_fake_demodulator(0);
    modulator->set_state(on_air(70 * MHz));
    demodulator->set_state(tuned(70 * MHz, 700));
    ASSERT_EQ(up->InsertModulator(modulator.get()), S_OK);
    ASSERT_EQ(down->InsertDemodulator(demodulator.get()), S_OK);
    EXPECT_EQ(centers(), std::vector<std::int64_t>{14 * GHz});
    ASSERT_TRUE(modulator->site());
    EXPECT_EQ(modulator->sinks(), 1u);

    // The site answers from the converter's and the antenna's data.
    com_ptr<IKwsDemodulatorSite> demod_site;
    ASSERT_EQ(demodulator->site()->QueryInterface(IID_IKwsDemodulatorSite, demod_site.put_void()), S_OK);
    SHORT gain = 0;
    ASSERT_EQ(demod_site->GetRxGain(&gain), S_OK);
    EXPECT_EQ(gain, 250);
    com_ptr<IKwsSlotProvider> provider;
    ASSERT_EQ(demod_site->GetKwsSlotProvider(provider.put()), S_OK);
    EXPECT_EQ(identity(provider.get()).get(), identity(satellite.get()).get());

    // New converter data: the modulator moves 1 MHz up, the demodulator's carrier stays.
    const unsigned calls = modulator->site_calls();
    UPCONVERTERDATA moved{const_cast<LPWSTR>(u"up"), 0, 70 * MHz, 14001 * MHz, 72 * MHz, 500};
    ASSERT_EQ(up->WriteData(&moved), S_OK);
    // One write of converter data reaches the modem exactly once.
    EXPECT_EQ(modulator->site_calls(), calls + 1);
    EXPECT_EQ(centers(), (std::vector<std::int64_t>{14 * GHz, 14001 * MHz}));

    EXPECT_EQ(up->RemoveModulator(modulator.get()), S_OK);
    EXPECT_FALSE(modulator->site());
    EXPECT_EQ(modulator->sinks(), 0u);
    // A second removal fails because the converter no longer has a site for this modem.
    EXPECT_EQ(up->RemoveModulator(modulator.get()), DISP_E_EXCEPTION);
    EXPECT_EQ(centers(), std::vector<std::int64_t>{14 * GHz});
    EXPECT_EQ(down->RemoveDemodulator(demodulator.get()), S_OK);
    EXPECT_TRUE(centers().empty());
}

// Each converter's IContainer takes its own kind of modem only and places it as its own insertion does;
// the site then names the converter as its parent.
TEST_F(placed_modems, each_converter_contains_only_its_own_kind_of_modem) {
    auto modulator = make_fake_modulator(0);
    auto demodulator = make_fake_demodulator(0);
    IUnknown* modulator_unknown = static_cast<IKwsModulator*>(modulator.get());
    IUnknown* demodulator_unknown = static_cast<IKwsDemodulator*>(demodulator.get());
    const struct {
        IUnknown* converter;
        IUnknown* own;
        IUnknown* other;
    } cases[] = {
        {up.get(), modulator_unknown, demodulator_unknown},
        {down.get(), demodulator_unknown, modulator_unknown},
    };
    for (const auto& c : cases) {
        com_ptr<IContainer> container;
        ASSERT_EQ(c.converter->QueryInterface(IID_IContainer, container.put_void()), S_OK);
        EXPECT_EQ(container->CanInsert(nullptr), S_FALSE);
        EXPECT_EQ(container->CanInsert(c.other), S_FALSE);
        EXPECT_EQ(container->CanInsert(c.own), S_OK);
        EXPECT_EQ(container->Insert(nullptr), E_FAIL);
        EXPECT_EQ(container->Insert(c.other), E_FAIL);
        EXPECT_EQ(container->ContainedCount(nullptr), E_POINTER);
        EXPECT_EQ(container->EnumContained(nullptr), E_POINTER);
        // The -1 shows that the call wrote the count, as a zero left over from initialization
        // would pass unnoticed.
        LONG count = -1;
        EXPECT_EQ(container->ContainedCount(&count), S_OK);
        EXPECT_EQ(count, 0);

        ASSERT_EQ(container->Insert(c.own), S_OK);
        EXPECT_EQ(container->ContainedCount(&count), S_OK);
        EXPECT_EQ(count, 1);
        com_ptr<IEnumUnknown> items;
        ASSERT_EQ(container->EnumContained(items.put()), S_OK);
        com_ptr<IUnknown> item;
        ASSERT_EQ(items->Next(1, item.put(), nullptr), S_OK);
        EXPECT_EQ(identity(item.get()).get(), identity(c.own).get());
    }
    // The sites name their converters.
    com_ptr<IModulatorSite> modulator_site;
    ASSERT_EQ(modulator->site()->QueryInterface(IID_IModulatorSite, modulator_site.put_void()), S_OK);
    com_ptr<IUpConverter> up_parent;
    ASSERT_EQ(modulator_site->GetParent(up_parent.put()), S_OK);
    EXPECT_EQ(identity(up_parent.get()).get(), identity(up.get()).get());
    com_ptr<IDemodulatorSite> demodulator_site;
    ASSERT_EQ(demodulator->site()->QueryInterface(IID_IDemodulatorSite, demodulator_site.put_void()), S_OK);
    com_ptr<IDownConverter> down_parent;
    ASSERT_EQ(demodulator_site->GetParent(down_parent.put()), S_OK);
    EXPECT_EQ(identity(down_parent.get()).get(), identity(down.get()).get());

    EXPECT_EQ(up->RemoveModulator(modulator.get()), S_OK);
    EXPECT_EQ(down->RemoveDemodulator(demodulator.get()), S_OK);
}

// A modem that stopped answering is refused by either converter, and nothing of it stays: no site in the
// converter, no carrier, and the site it had elsewhere is still its own.
TEST_F(placed_modems, a_modem_that_cannot_be_attached_is_refused_and_leaves_nothing) {
    auto modulator = make_fake_modulator(0);
    auto demodulator = make_fake_demodulator(0);
    modulator->set_state(on_air(70 * MHz));
    demodulator->set_state(tuned(70 * MHz, 700));
    UPCONVERTERDATA other_data{const_cast<LPWSTR>(u"up 2"), 0, 70 * MHz, 14 * GHz, 72 * MHz, 500};
    com_ptr<IUpConverter> other;
    ASSERT_EQ(antenna->CreateUpConverter(&other_data, other.put()), S_OK);
    ASSERT_EQ(other->InsertModulator(modulator.get()), S_OK);
    const com_ptr<IKwsModemSite> kept = modulator->site();
    ASSERT_TRUE(kept);
    modulator->set_failing(true);
    demodulator->set_failing(true);
    const struct {
        IUnknown* converter;
        IUnknown* modem;
    } cases[] = {
        {up.get(), static_cast<IKwsModulator*>(modulator.get())},
        {down.get(), static_cast<IKwsDemodulator*>(demodulator.get())},
    };
    for (const auto& c : cases) {
        com_ptr<IContainer> container;
        ASSERT_EQ(c.converter->QueryInterface(IID_IContainer, container.put_void()), S_OK);
        // Any failure code will do here; what matters is the state left behind.
        EXPECT_TRUE(FAILED(container->Insert(c.modem)));
        LONG count = -1;
        EXPECT_EQ(container->ContainedCount(&count), S_OK);
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(up->RemoveModulator(modulator.get()), DISP_E_EXCEPTION);
    EXPECT_EQ(modulator->site().get(), kept.get());
    EXPECT_FALSE(demodulator->site());
    // The one carrier is the modulator's from its earlier converter; the failing demodulator added
    // nothing.
    EXPECT_EQ(centers(), std::vector<std::int64_t>{14 * GHz});
}

// The stored site list follows each insert and removal: "1" to "n" in list order, no key once empty. A
// list another writer changed, and one the save step wrote, are written whole again.
TEST_F(placed_modems, the_stored_site_list_follows_inserts_and_removals) {
    const std::u16string list = u"Software\\Tarnwick\\KRX\\3.0\\Bandwidth\\" +
                                static_cast<bandwidth::CUpConverter*>(up.get())->key_path() + u"\\Modulators";
    // Enumerates every value with its name, so a stray entry another writer left shows up as well
    // as the numbered ones. A missing key and an empty one both give an empty list, which is why
    // the end of the test opens the key directly.
    const auto stored = [&list] {
        std::vector<std::pair<std::u16string, std::u16string>> values;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, list.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return values;
        for (DWORD index = 0;; ++index) {
            WCHAR name[MAX_PATH];
            WCHAR data[MAX_PATH];
            // Set again for each value, because the enumeration overwrites both sizes with the
            // lengths it returned.
            DWORD length = MAX_PATH;
            DWORD size = sizeof data;
            DWORD type = 0;
            if (RegEnumValueW(key, index, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(data),
                              &size) != ERROR_SUCCESS)
                break;
            values.emplace_back(name, data);
        }
        RegCloseKey(key);
        return values;
    };
    using entries = std::vector<std::pair<std::u16string, std::u16string>>;
    std::vector<com_ptr<fake_modulator>> modems;
    for (unsigned i = 0; i < 5; ++i)
        modems.push_back(make_fake_modulator(i));
    for (unsigned i = 0; i < 3; ++i)
        ASSERT_EQ(up->InsertModulator(modems[i].get()), S_OK);
    EXPECT_EQ(stored(), (entries{{u"1", u"bwtest:mod,0"}, {u"2", u"bwtest:mod,1"}, {u"3", u"bwtest:mod,2"}}));
    // Taking out the middle modem renumbers those after it: the third moves from 3 to 2, and no
    // gap or leftover 3 remains.
    ASSERT_EQ(up->RemoveModulator(modems[1].get()), S_OK);
    EXPECT_EQ(stored(), (entries{{u"1", u"bwtest:mod,0"}, {u"2", u"bwtest:mod,2"}}));

    {
        krx::registry::_key other;
        other.create(HKEY_LOCAL_MACHINE, list.c_str());
        other.set_string(u"x", u"(none)");
    }
    ASSERT_EQ(up->InsertModulator(modems[3].get()), S_OK);
    EXPECT_EQ(stored(), (entries{{u"1", u"bwtest:mod,0"}, {u"2", u"bwtest:mod,2"}, {u"3", u"bwtest:mod,3"}}));
    ASSERT_EQ(manager->Save(), S_OK);
    ASSERT_EQ(up->InsertModulator(modems[4].get()), S_OK);
    EXPECT_EQ(stored(), (entries{{u"1", u"bwtest:mod,0"},
                                 {u"2", u"bwtest:mod,2"},
                                 {u"3", u"bwtest:mod,3"},
                                 {u"4", u"bwtest:mod,4"}}));

    // Takes the modems off in mixed order, the last, then the first, then the first again, then
    // the only one left, so that renumbering runs on different positions before the list empties.
    for (unsigned i : {4u, 0u, 2u, 3u})
        ASSERT_EQ(up->RemoveModulator(modems[i].get()), S_OK);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, list.c_str(), 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

// A converter's state lists its modems in list order: counted at every depth, given with a reference from
// depth 1 on, a null item for a site whose modem the unbind walk let go; the antenna passes them on a depth
// lower.
TEST_F(placed_modems, read_state_lists_the_modems_of_each_converter) {
    std::vector<com_ptr<fake_modulator>> modulators = {make_fake_modulator(0), make_fake_modulator(1)};
    auto demodulator = make_fake_demodulator(0);
    for (auto& modulator : modulators)
        ASSERT_EQ(up->InsertModulator(modulator.get()), S_OK);
    ASSERT_EQ(down->InsertDemodulator(demodulator.get()), S_OK);
    // Release returns the number of references left, so an AddRef and Release pair reads the count
    // without changing it. The figure includes the test's own pointer and those of the site, so it
    // is only compared with an earlier reading.
    const auto references = [](IUnknown* object) {
        object->AddRef();
        return object->Release();
    };
    IUnknown* first = static_cast<IKwsModulator*>(modulators[0].get());
    IUnknown* second = static_cast<IKwsModulator*>(modulators[1].get());
    IUnknown* third = static_cast<IKwsDemodulator*>(demodulator.get());
    const ULONG held = references(first);
    // The items of each list, null for an unbound site; the record's memory and references given back.
    const auto items = [](auto& list) {
        std::vector<IUnknown*> seen;
        for (UINT i = 0; list.Items && i < list.Count; ++i) {
            seen.push_back(list.Items[i]);
            if (list.Items[i])
                list.Items[i]->Release();
        }
        CoTaskMemFree(list.Items);
        return seen;
    };
    // Returns its results through parameters because ASSERT_EQ can only be used in a function
    // returning void.
    const auto read_up = [&](UINT depth, std::vector<IUnknown*>& seen, ULONG& referenced) {
        UPCONVERTERSTATE state{};
        ASSERT_EQ(up->ReadState(depth, &state), S_OK);
        EXPECT_EQ(state.Modulators.Count, 2u);
        // Read while the record still holds its references; the next line gives them back.
        referenced = references(first);
        seen = items(state.Modulators);
        // The name and the object reference in the record belong to the caller too, even at depth
        // 0.
        CoTaskMemFree(state.Data.Name);
        state.Object->Release();
    };
    const auto read_down = [&](UINT depth) {
        DOWNCONVERTERSTATE state{};
        EXPECT_EQ(down->ReadState(depth, &state), S_OK);
        EXPECT_EQ(state.Demodulators.Count, 1u);
        std::vector<IUnknown*> seen = items(state.Demodulators);
        CoTaskMemFree(state.Data.Name);
        state.Object->Release();
        return seen;
    };
    struct depth_case {
        UINT depth;
        std::vector<IUnknown*> modulators;
        std::vector<IUnknown*> demodulators;
        ULONG added; // the references the record holds on the first modulator
    };
    // Depth 0 gives no items, and depth 3 adds no more references than depth 1, one for each
    // modem.
    const depth_case cases[] = {
        {0, {}, {}, 0},
        {1, {first, second}, {third}, 1},
        {3, {first, second}, {third}, 1},
    };
    for (const depth_case& c : cases) {
        SCOPED_TRACE(c.depth);
        std::vector<IUnknown*> seen;
        ULONG referenced = 0;
        read_up(c.depth, seen, referenced);
        EXPECT_EQ(seen, c.modulators);
        EXPECT_EQ(referenced, held + c.added);
        EXPECT_EQ(read_down(c.depth), c.demodulators);
    }
    // Back at the first reading, so no read kept a reference.
    EXPECT_EQ(references(first), held);

    // Through the antenna at depth 2 the converters give their modems.
    ANTENNASTATE tree{};
    ASSERT_EQ(antenna->ReadState(2, &tree), S_OK);
    ASSERT_EQ(tree.UpConverters.Count, 1u);
    ASSERT_EQ(tree.DownConverters.Count, 1u);
    EXPECT_EQ(items(tree.UpConverters.Items[0].Modulators), (std::vector<IUnknown*>{first, second}));
    EXPECT_EQ(items(tree.DownConverters.Items[0].Demodulators), std::vector<IUnknown*>{third});
    // The converter records lie inside the Items arrays, so their names and objects are released
    // before the arrays are freed.
    CoTaskMemFree(tree.UpConverters.Items[0].Data.Name);
    tree.UpConverters.Items[0].Object->Release();
    CoTaskMemFree(tree.DownConverters.Items[0].Data.Name);
    tree.DownConverters.Items[0].Object->Release();
    CoTaskMemFree(tree.UpConverters.Items);
    CoTaskMemFree(tree.DownConverters.Items);
    for (LPWSTR text : {tree.Data.Name, tree.Data.Operator, tree.Data.Contact})
        CoTaskMemFree(text);
    CoTaskMemFree(tree.Data.Visibility.Items);
    CoTaskMemFree(tree.Data.BwRestriction.Items);
    tree.Object->Release();

    // After the unbind walk the sites stay, their modems let go.
    ASSERT_EQ(manager->Unbind(), S_OK);
    std::vector<IUnknown*> seen;
    ULONG referenced = 0;
    read_up(1, seen, referenced);
    // Two null entries and not an empty list: the sites still count, only their modems are gone.
    EXPECT_EQ(seen, (std::vector<IUnknown*>{nullptr, nullptr}));
    EXPECT_EQ(read_down(1), std::vector<IUnknown*>{nullptr});
}

// Sites the bind walk set aside stay at the end of the stored list: a modem placed after them goes before
// them (the list written whole), and taking it off again writes it whole once more.
TEST_F(placed_modems, a_modem_placed_after_sites_set_aside_goes_before_them_in_the_stored_list) {
    const std::u16string list = u"Software\\Tarnwick\\KRX\\3.0\\Bandwidth\\" +
                                static_cast<bandwidth::CUpConverter*>(up.get())->key_path() + u"\\Modulators";
    // Reads the values by number, 1, 2 and so on, and stops at the first that is missing. The
    // result is therefore the list in its stored order, and a gap in the numbering would cut it
    // short.
    const auto stored = [&list] {
        std::vector<std::u16string> values;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, list.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return values;
        for (DWORD n = 1;; ++n) {
            WCHAR data[MAX_PATH];
            DWORD size = sizeof data;
            DWORD type = 0;
            const std::u16string name = krx::platform::to_utf16(std::to_string(n));
            if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
                ERROR_SUCCESS)
                break;
            values.emplace_back(data);
        }
        RegCloseKey(key);
        return values;
    };
    std::vector<com_ptr<fake_modulator>> modems;
    for (unsigned i = 0; i < 4; ++i)
        modems.push_back(make_fake_modulator(i));
    for (unsigned i = 0; i < 2; ++i)
        ASSERT_EQ(up->InsertModulator(modems[i].get()), S_OK);
    // Their monikers no longer bind: the bind walk sets both sites aside.
    for (unsigned i = 0; i < 2; ++i)
        bandwidth::testing::forget_fake(bandwidth::testing::fake_kind::modulator, i);
    ASSERT_EQ(manager->Bind(nullptr), S_OK);
    // Setting the sites aside leaves their stored entries as they were, so the modems are not lost
    // from the list while they cannot be bound.
    ASSERT_EQ(stored(), (std::vector<std::u16string>{u"bwtest:mod,0", u"bwtest:mod,1"}));
    ASSERT_TRUE(static_cast<bandwidth::CUpConverter*>(up.get())->sites().holds_set_aside());
    for (unsigned i = 2; i < 4; ++i)
        ASSERT_EQ(up->InsertModulator(modems[i].get()), S_OK);
    // The two new modems keep their own order, 2 then 3, ahead of both sites set aside, which also
    // keep theirs.
    EXPECT_EQ(stored(), (std::vector<std::u16string>{u"bwtest:mod,2", u"bwtest:mod,3", u"bwtest:mod,0",
                                                     u"bwtest:mod,1"}));
    ASSERT_EQ(up->RemoveModulator(modems[3].get()), S_OK);
    EXPECT_EQ(stored(), (std::vector<std::u16string>{u"bwtest:mod,2", u"bwtest:mod,0", u"bwtest:mod,1"}));
    // Lets go of the modem still on the converter before the fixture is torn down.
    ASSERT_EQ(manager->Unbind(), S_OK);
}

// Modems keep firing state events on many threads while their converter's view is replaced and sites are
// removed and inserted again: nothing is freed under a reader, and every carrier ends consistent.
TEST_F(modem_sites, state_events_on_many_threads_race_view_changes_and_removals) {
    std::vector<com_ptr<fake_modulator>> modems;
    for (unsigned i = 0; i < 8; ++i) {
        modems.push_back(make_fake_modulator(i));
        modems.back()->set_state(on_air(70 * MHz + i % 3));
        up.insert(modems.back().get());
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> firing;
    for (unsigned t = 0; t < 4; ++t)
        firing.emplace_back([&, t] {
            for (unsigned n = 0; !stop; ++n) {
                // Each thread walks through all eight modems from its own starting point, so two
                // threads can work on the same modem at once.
                auto& modem = modems[(t + n) % modems.size()];
                modem->set_state(on_air(70 * MHz + n % 5, static_cast<INT>(MHz + n % 7)));
                KWS_FREQ_MAP map{};
                // The local pointer holds the site through the call even if the other thread
                // detaches it meanwhile. A modem may have no site just then, and the call may
                // fail, in which case there is no map to free.
                auto site = modem->site();
                if (site && SUCCEEDED(site->CalcVisibility(&map)))
                    CoTaskMemFree(map.Items);
            }
        });
    for (int round = 0; round < 200; ++round) {
        // Set outside the lock because only publish reads the steps, and it runs on this same
        // thread; the firing threads see the values through the views.
        up.steps.rf_reference = 14 * GHz + round % 2;
        {
            // Unlike insert and remove_all, publish takes no lock of its own, so it is held here
            // while the view of every site is replaced.
            module_lock lock;
            up.publish();
        }
        if (round % 20 == 0) {
            // The old sites go before new ones are made for the same modems, so no modem sits on
            // two sites of this converter.
            up.remove_all();
            for (auto& modem : modems)
                up.insert(modem.get());
        }
    }
    // The threads loop until this is set, so it has to come before the joins. The final removal
    // waits for them, so that no event is still running when the carriers are counted.
    stop = true;
    for (auto& thread : firing)
        thread.join();
    up.remove_all();
    // Each carrier has to end with its last modem, so one left here would mean a placement that a
    // race failed to take back.
    EXPECT_EQ(carriers().size(), 0u);
}

} // namespace
} // namespace bandwidth_test
