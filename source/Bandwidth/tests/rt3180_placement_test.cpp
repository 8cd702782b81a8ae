// The equipment server's RT3180 modems placed on the bandwidth module's converters: a unit's modulator and
// demodulator (their objects under a stand-in unit, their states from the unit's status elements) get
// their sites, make one carrier with its Eb/No and a modem link, follow a new status element to another
// carrier, are stored in the converters' site lists by their monikers, and are handed a null site when
// taken off.
#include "inventory_fixture.h"
#include "down_converter.h"
#include "up_converter.h"

#include <xolm/devices/rt3180_devices.h>

#include <krx/testing/eventually.h>

#include <array>
#include <cstdint>
#include <vector>

namespace bandwidth_test {
namespace {

namespace rt3180 = pel::rt3180;

constexpr std::int64_t MHz = 1000000;

// The unit as its devices see it: nothing but its identity, address and parameter cache is used here.
class stand_in_unit final : public rt3180::device_host {
public:
    IUnknown* unit_identity() noexcept override { return static_cast<IKrxAllocator*>(m_identity.get()); }
    std::uint32_t address() const noexcept override { return 0x7F000005; }
    std::uint32_t network_id() const noexcept override { return 0x1234; }
    std::uint32_t fips_rate() const noexcept override { return 0; }
    std::u16string unit_name() const override { return u"unit A"; }
    tarnwick::parameters::RT3180::parameter_cache& parameters() noexcept override { return m_cache; }
    std::u16string key_path() const override { return u"rt3180\\127.0.0.5"; }
    void set_reachable(bool) override {}
    void send_unlock_alarm_mask(bool) override {}
    HRESULT get_parameters(std::uint32_t, BYTE*, ULONG) override { return S_OK; }
    HRESULT read_parameters(std::uint32_t, BYTE*, ULONG) override { return S_OK; }
    HRESULT write_parameters(std::uint32_t, const BYTE*, ULONG) override { return S_OK; }

private:
    tarnwick::parameters::RT3180::parameter_cache m_cache;
    com_ptr<test_allocator> m_identity = krx::modulekit::testing::make_object<test_allocator>();
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Status element 69: data rate, status (carrier on), frequency, power -12.3 dBm, QPSK 3/4, FEC type 1.
std::vector<std::uint8_t> modulator_status(std::uint32_t intermediate) {
    std::vector<std::uint8_t> element;
    put_u32(element, 1000000);
    element.push_back(0x01);
    put_u32(element, intermediate);
    for (std::uint8_t b : {0xFF, 0x85, 0x01, 0x02, 0x00, 0x01})
        element.push_back(b);
    return element;
}

// Status element 70: data rate, frequency, Eb/N0 8.7 dB, QPSK 3/4, FEC type 1.
std::vector<std::uint8_t> demodulator_status(std::uint32_t intermediate) {
    std::vector<std::uint8_t> element;
    put_u32(element, 1000000);
    element.push_back(0);
    put_u32(element, intermediate);
    for (std::uint8_t b : {0x00, 0x57, 0x01, 0x02, 0x00, 0x01})
        element.push_back(b);
    return element;
}

template <class I>
com_ptr<I> face(IUnknown* object, const IID& iid) {
    com_ptr<I> result;
    EXPECT_EQ(object->QueryInterface(iid, result.put_void()), S_OK);
    return result;
}

std::u16string moniker_text(IUnknown* object) {
    com_ptr<IMoniker> moniker;
    com_ptr<IBindCtx> context;
    LPOLESTR name = nullptr;
    if (FAILED(face<IMonikerSource>(object, IID_IMonikerSource)->GetMoniker(moniker.put())) ||
        FAILED(CreateBindCtx(0, context.put())) ||
        FAILED(moniker->GetDisplayName(context.get(), nullptr, &name)))
        return u"(none)";
    std::u16string text = name;
    CoTaskMemFree(name);
    return text;
}

class rt3180_placement : public inventory {
protected:
    void SetUp() override {
        inventory::SetUp();
        satellite = make_satellite(u"sat");
        make_transponder(satellite.get(), RANGE{14000 * MHz, 14500 * MHz});
        RANGE visible[] = {{11000 * MHz, 15000 * MHz}};
        ANTENNADATA antenna_data{const_cast<LPWSTR>(u"dish"), const_cast<LPWSTR>(u"op"),
                                 const_cast<LPWSTR>(u"c"),    0,
                                 RANGEARRAY{1, visible},      RANGEARRAY{0, nullptr}};
        ASSERT_EQ(satellite->CreateAntenna(&antenna_data, antenna.put()), S_OK);
        // IF 1 GHz is 14 GHz transmit and, through the satellite's 2.3 GHz, 11.7 GHz receive.
        UPCONVERTERDATA up_data{const_cast<LPWSTR>(u"up"), 0, 1000 * MHz, 14000 * MHz, 1000 * MHz, 0};
        ASSERT_EQ(antenna->CreateUpConverter(&up_data, up.put()), S_OK);
        DOWNCONVERTERDATA down_data{const_cast<LPWSTR>(u"down"), 0, 1000 * MHz, 11700 * MHz, 1000 * MHz};
        ASSERT_EQ(antenna->CreateDownConverter(&down_data, down.put()), S_OK);
    }
    void TearDown() override {
        up.reset();
        down.reset();
        antenna.reset();
        modulator->release();
        demodulator->release();
        inventory::TearDown();
    }

    // "<center> <bandwidth> <min>/<avg>/<max> <modulators> <demodulators>" per carrier.
    std::vector<std::string> carriers() {
        com_ptr<IEnumUnknown> items;
        EXPECT_EQ(satellite->EnumCarriers(items.put()), S_OK);
        std::vector<std::string> lines;
        for (com_ptr<IUnknown> item; items->Next(1, item.put(), nullptr) == S_OK; item.reset()) {
            CARRIERSTATE state{};
            EXPECT_EQ(face<ICarrier>(item.get(), IID_ICarrier)->ReadState(1, &state), S_OK);
            lines.push_back(std::to_string(state.Data.Center) + " " + std::to_string(state.Data.Bandwidth) +
                            " " + std::to_string(state.Data.MinEbno) + "/" +
                            std::to_string(state.Data.AvgEbno) + "/" + std::to_string(state.Data.MaxEbno) +
                            " " + std::to_string(state.Modulators.Count) + " " +
                            std::to_string(state.Demodulators.Count));
            for (UINT i = 0; i < state.Modulators.Count; ++i)
                state.Modulators.Items[i]->Release();
            for (UINT i = 0; i < state.Demodulators.Count; ++i)
                state.Demodulators.Items[i]->Release();
            CoTaskMemFree(state.Modulators.Items);
            CoTaskMemFree(state.Demodulators.Items);
            state.Object->Release();
        }
        return lines;
    }
    std::u16string stored(const char16_t* list, const std::u16string& converter) {
        krx::registry::_key key;
        try {
            key.open(HKEY_LOCAL_MACHINE,
                     (u"Software\\Tarnwick\\KRX\\3.0\\Bandwidth\\" + converter + u"\\" + list).c_str(),
                     GENERIC_READ);
            std::u16string text;
            key.query_value(u"1", text);
            return text;
        } catch (const error&) {
            return u"(absent)";
        }
    }

    stand_in_unit unit;
    rt3180::device_ref modulator = rt3180::create_modulator(unit, rt3180::new_modulator_name);
    rt3180::device_ref demodulator = rt3180::create_demodulator(unit, rt3180::new_demodulator_name);
    com_ptr<ISatellite> satellite;
    com_ptr<IAntenna> antenna;
    com_ptr<IUpConverter> up;
    com_ptr<IDownConverter> down;
};

TEST_F(rt3180_placement, a_units_modulator_and_demodulator_placed_on_sites_make_a_carrier) {
    // The equipment monikers that name the modems.
    const auto registered = krx::testing::run_program("krxregsvr", {"PELPS.dll"});
    ASSERT_EQ(registered.exit_code, 0) << registered.err;
    modulator->status_element(modulator_status(1000 * MHz));
    demodulator->status_element(demodulator_status(1000 * MHz));
    auto kws_modulator = face<IKwsModulator>(modulator->identity(), IID_IKwsModulator);
    auto kws_demodulator = face<IKwsDemodulator>(demodulator->identity(), IID_IKwsDemodulator);
    ASSERT_EQ(up->InsertModulator(kws_modulator.get()), S_OK);
    ASSERT_EQ(down->InsertDemodulator(kws_demodulator.get()), S_OK);

    // Each modem holds its site, which answers from the converter's chain.
    com_ptr<IKwsModemSite> site;
    ASSERT_EQ(kws_modulator->GetKwsModemSite(site.put()), S_OK);
    ASSERT_TRUE(site);
    face<IKwsModulatorSite>(site.get(), IID_IKwsModulatorSite);
    site.reset();
    ASSERT_EQ(kws_demodulator->GetKwsModemSite(site.put()), S_OK);
    ASSERT_TRUE(site);
    face<IKwsDemodulatorSite>(site.get(), IID_IKwsDemodulatorSite);
    site.reset();

    KWS_MOD_STATE state{};
    ASSERT_EQ(kws_modulator->GetKwsModState(&state), S_OK);
    CoTaskMemFree(state.Extra.Data);
    const std::string bandwidth = std::to_string(state.Bandwidth);
    EXPECT_EQ(carriers(), std::vector<std::string>{"14000000000 " + bandwidth + " 870/870/870 1 1"});
    com_ptr<IEnumUnknown> links;
    ASSERT_EQ(satellite->EnumAntennaLinks(links.put()), S_OK);
    com_ptr<IUnknown> link;
    ASSERT_EQ(links->Next(1, link.put(), nullptr), S_OK);
    LONG modem_links = 0;
    ASSERT_EQ(face<IContainer>(link.get(), IID_IContainer)->ContainedCount(&modem_links), S_OK);
    EXPECT_EQ(modem_links, 1);

    // The converters' site lists name the modems as their monikers do.
    EXPECT_NE(moniker_text(modulator->identity()), u"(none)");
    EXPECT_EQ(stored(u"Modulators", static_cast<bandwidth::CUpConverter*>(up.get())->key_path()),
              moniker_text(modulator->identity()));
    EXPECT_EQ(stored(u"Demodulators", static_cast<bandwidth::CDownConverter*>(down.get())->key_path()),
              moniker_text(demodulator->identity()));

    // A new status element moves the modulator's state event, and with it the carrier, 1 MHz up; the
    // demodulator stays alone on the old one.
    modulator->status_element(modulator_status(1001 * MHz));
    std::vector<std::string> moved;
    EXPECT_TRUE(krx::testing::eventually([&] {
        moved = carriers();
        return moved.size() == 2;
    }));
    EXPECT_EQ(moved, (std::vector<std::string>{"14000000000 " + bandwidth + " 870/870/870 0 1",
                                               "14001000000 " + bandwidth + " 0/0/0 1 0"}));

    ASSERT_EQ(up->RemoveModulator(kws_modulator.get()), S_OK);
    ASSERT_EQ(down->RemoveDemodulator(kws_demodulator.get()), S_OK);
    ASSERT_EQ(kws_modulator->GetKwsModemSite(site.put()), S_OK);
    EXPECT_FALSE(site);
    ASSERT_EQ(kws_demodulator->GetKwsModemSite(site.put()), S_OK);
    EXPECT_FALSE(site);
    EXPECT_TRUE(carriers().empty());
}

// Without the equipment moniker class the modems have no name: their sites are stored as "(none)".
TEST_F(rt3180_placement, a_modem_without_a_moniker_is_stored_as_none) {
    auto kws_modulator = face<IKwsModulator>(modulator->identity(), IID_IKwsModulator);
    ASSERT_EQ(up->InsertModulator(kws_modulator.get()), S_OK);
    EXPECT_EQ(stored(u"Modulators", static_cast<bandwidth::CUpConverter*>(up.get())->key_path()), u"(none)");
    ASSERT_EQ(up->RemoveModulator(kws_modulator.get()), S_OK);
}

} // namespace
} // namespace bandwidth_test
