// The demodulator search context over real RT3180 units: made from a modulator through the manager's hook,
// offered units, their demodulators matched by network, satellite, frequencies, the allocatable flag and
// the failure count; objects of other kinds and the legacy nodes' search.
#include <units/rt3180_unit.h>

#include <pel/legacy_search.h>
#include <pel/manager_hooks.h>
#include <pel/qx_device.h>
#include <pel/xolm_node.h>

#include <subnet/subnet_shared.h>
#include <subnet/testing/subnet_shared_notimpl.h>

#include <xolm/core/event.h>
#include <xolm/core/manager.h>
#include <xolm/core/model_access.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/timer.h>
#include <xolm/core/transponder.h>
#include <xolm/unit/buffer_pool.h>
#include <xolm/core/settings.h>
#include <xolm/core/switch_records.h>
#include <xolm/devices/demod_search_context.h>

#include <krx/com/ptr.h>
#include <modulekit/module_path.h>
#include <win/combaseapi.h>
#include <win/oleauto.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using ranges = std::vector<KWS_FREQ_RANGE>;

// A satellite: compared by identity only.
class satellite final : public IUnknown {
public:
    // The searches ask a satellite for no interface. When one is passed as an object to search,
    // this refusal makes it neither a unit nor a modem.
    HRESULT QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    // The counts are constants because the object belongs to the test and must not delete itself.
    // Release never reaches 0, so callers may balance their references as usual.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Just the address has meaning. Calls through it are limited to the IUnknown slots, since no
    // slot provider methods stand behind them.
    IKwsSlotProvider* provider() { return reinterpret_cast<IKwsSlotProvider*>(static_cast<IUnknown*>(this)); }
};

// The site of a modem on the test's stack: its satellite and visible ranges.
template <class Site>
class range_site final : public Site {
public:
    // Keeps a reference to the satellite, which must outlive the site. The ranges are moved in and
    // owned here.
    range_site(satellite& on, ranges visible) : m_satellite(on), m_visible(std::move(visible)) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        // Answers to its exact site interface as well as the common one, because the modem's
        // setter asks for the site of its own kind and would refuse a site that knew just
        // IKwsModemSite.
        if (iid != IID_IUnknown && iid != IID_IKwsModemSite && iid != krx::com::uuid_of<Site>())
            return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<Site*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT GetKwsSlotProvider(IKwsSlotProvider** provider) override {
        *provider = m_satellite.provider();
        return S_OK;
    }
    // The array is in task memory, for the caller to free. With no ranges it gives count 0 and a
    // null array, the case of a modem that sees nothing.
    HRESULT CalcVisibility(KWS_FREQ_MAP* visibility) override {
        visibility->Count = static_cast<ULONG>(m_visible.size());
        visibility->Items = nullptr;
        if (!m_visible.empty()) {
            visibility->Items =
                static_cast<KWS_FREQ_RANGE*>(CoTaskMemAlloc(m_visible.size() * sizeof(KWS_FREQ_RANGE)));
            std::copy(m_visible.begin(), m_visible.end(), visibility->Items);
        }
        return S_OK;
    }
    HRESULT IfToTxRf(LONGLONG, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT TxRfToIf(LONGLONG, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT EnumCarrierPeers(IEnumUnknown**) override { return E_NOTIMPL; }
    // This method and the next lack override because the template serves two site interfaces: they
    // override where Site declares them and are plain methods elsewhere.
    HRESULT GetRxGain(SHORT*) { return E_NOTIMPL; }
    HRESULT CalcTxPower(KWS_POWER_STATE*, SHORT, KWS_POWER_STATE*, SHORT*) { return E_NOTIMPL; }

private:
    satellite& m_satellite;
    ranges m_visible;
};

// The objects a search added, in order.
class collected final : public krx::testing::notimpl<IKrxSearchResult> {
public:
    // Lives on the stack of a test, so it has the same constant counts as the other stubs.
    HRESULT QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Add(IUnknown* object) override {
        // Stored without a reference. The tests compare these pointers while the units or the node
        // still hold the objects.
        added.push_back(object);
        return S_OK;
    }

    std::vector<IUnknown*> added;
};

class quiet_manager : public tarnwick::manager {};

std::u16string error_text() {
    com_ptr<IErrorInfo> info;
    // GetErrorInfo takes the error object away from the thread, so a second call in a row gives an
    // empty text. Read it right after the failing call.
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    BSTR text = nullptr;
    info->GetDescription(&text);
    // Copied before the BSTR is freed; a missing description becomes an empty text.
    std::u16string out = text ? text : u"";
    SysFreeString(text);
    return out;
}

class demod_search : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        // Stops before the string below is built, as a std::string made from a null pointer is
        // undefined behaviour. The tests need this variable to find the install root.
        ASSERT_NE(root, nullptr);
        krx::registry::_key system;
        system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        system.set_value(krx::registry::install_path_value,
                         krx::platform::to_utf16(std::string(root) + "/").c_str());
        krx::registry::set_module_name(u"PEL");
        tarnwick::set_manager(&m_manager);
        // The tables rely on this value: two failures still let a demodulator through, three do
        // not.
        tarnwick::settings::set_modem_failure_threshold(3);
    }
    void TearDown() override {
        // Queued work may still use the units and the manager, so it gets up to a minute to finish
        // before either goes.
        EXPECT_TRUE(tarnwick::wait_for_drained(60000));
        m_units.clear();
        tarnwick::set_manager(nullptr);
        // Clears the hook that some tests install, so the next test starts without it.
        pel::set_legacy_node_search(nullptr);
    }

    pel::RT3180_unit* unit(std::uint32_t network_id) {
        CComObject<pel::RT3180_unit>* raw = nullptr;
        EXPECT_EQ(CComObject<pel::RT3180_unit>::CreateInstance(&raw), S_OK);
        // Takes the first reference to the new object and holds it until TearDown, which keeps the
        // returned raw pointer good for the whole test.
        m_units.emplace_back(raw);
        RT3180_DATA data{};
        data.Name = const_cast<WCHAR*>(u"unit");
        // The size already counts this unit, so the first gets the base plus 1, the second the
        // base plus 2, and no two units of a test share an address.
        data.IpAddress = 0x7F000070 + static_cast<std::uint32_t>(m_units.size());
        data.NetworkId = network_id;
        raw->initialise(data, true, u"Modulator", u"Demodulator");
        return raw;
    }
    template <class Face>
    static com_ptr<Face> face(IUnknown* object, REFIID iid) {
        com_ptr<Face> out;
        // On failure the test is marked as failed and the result is null.
        EXPECT_EQ(object->QueryInterface(iid, out.put_void()), S_OK);
        return out;
    }

    // A context from the modulator of a unit of network 7 on satellite one, seeing the ranges.
    com_ptr<IKrxSearchContext> context(const ranges& visible) {
        // Emplacing destroys an earlier site, which its modulator would still point to, so a test
        // calls this once at most.
        m_modulator_site.emplace(m_one, visible);
        IUnknown* modulator = unit(7)->modulator().object;
        // The site has to be in place before the hook runs, since a modulator without one is
        // refused.
        EXPECT_EQ(face<IKwsModem>(modulator, IID_IKwsModem)->SetKwsModemSite(&*m_modulator_site), S_OK);
        pel::manager_hooks hooks;
        IKrxSearchContext* made = nullptr;
        EXPECT_EQ(hooks.create_demod_search_context(modulator, &made), S_OK);
        // The hook returns a reference of its own, which is taken over without another AddRef.
        return com_ptr<IKrxSearchContext>::attach(made);
    }

    quiet_manager m_manager;
    std::vector<com_ptr<pel::RT3180_unit>> m_units;
    // The modulator is on the first; a demodulator placed on the second must not match.
    satellite m_one, m_two;
    std::optional<range_site<IKwsModulatorSite>> m_modulator_site;
};

TEST_F(demod_search, a_units_demodulator_is_offered_when_network_satellite_frequencies_and_state_match) {
    const com_ptr<IKrxSearchContext> search = context({{100, 200}, {300, 400}});
    ASSERT_TRUE(search);
    // The modulator sees 100 to 200 and 300 to 400. Touching an outer end counts: 50 to 100 meets
    // 100. Touching an inner end does not: 200 to 250 is turned down. Network 263 is 256 + 7,
    // equal to 7 in its low byte alone. The last row is 2^32 + 100 to 2^32 + 200, which would look
    // like 100 to 200 if cut to 32 bits.
    const struct {
        const char* what;
        std::uint32_t network_id;
        bool same_satellite;
        ranges visible;
        bool allocatable;
        int failures;
        bool offered;
    } cases[] = {
        {"inside a range", 7, true, {{150, 160}}, true, 0, true},
        {"touching the lowest base", 7, true, {{50, 100}}, true, 0, true},
        {"touching the highest top", 7, true, {{400, 500}}, true, 0, true},
        {"spanning the gap", 7, true, {{150, 350}}, true, 0, true},
        {"touching a gap end from inside the gap", 7, true, {{200, 250}, {280, 300}}, true, 0, false},
        {"inside the gap", 7, true, {{201, 299}}, true, 0, false},
        {"outside the span", 7, true, {{0, 99}, {401, 500}}, true, 0, false},
        {"seeing nothing", 7, true, {}, true, 0, false},
        {"another satellite", 7, false, {{150, 160}}, true, 0, false},
        {"another network", 8, true, {{150, 160}}, true, 0, false},
        {"a network id above 255 of the same low byte", 263, true, {{150, 160}}, true, 0, false},
        {"not allocatable", 7, true, {{150, 160}}, false, 0, false},
        {"failures one below the threshold", 7, true, {{150, 160}}, true, 2, true},
        {"failures at the threshold", 7, true, {{150, 160}}, true, 3, false},
        {"with ranges past 32 bits", 7, true, {{0x1'0000'0064, 0x1'0000'00C8}}, true, 0, false},
    };
    for (const auto& c : cases) {
        // A new unit per row, so flags and failures do not carry over. The search context is
        // shared, so it must give right answers whatever it was offered before.
        pel::RT3180_unit* candidate = unit(c.network_id);
        IUnknown* demodulator = candidate->demodulator().object;
        range_site<IKwsDemodulatorSite> site(c.same_satellite ? m_one : m_two, c.visible);
        ASSERT_EQ(face<IKwsModem>(demodulator, IID_IKwsModem)->SetKwsModemSite(&site), S_OK);
        ASSERT_EQ(
            face<IRT3180Demodulator>(demodulator, IID_IRT3180Demodulator)->SetAllocatable(c.allocatable),
            S_OK);
        const auto switchable = face<tarnwick::switching::ISwitchableDemod>(
            demodulator, tarnwick::switching::IID_ISwitchableDemod);
        // Each Withdraw adds one failure, so the row's number is compared with the threshold of 3
        // from SetUp.
        for (int i = 0; i < c.failures; ++i)
            ASSERT_EQ(switchable->Withdraw(), S_OK);

        collected result;
        EXPECT_EQ(search->SearchObject(candidate->GetUnknown(), &result), S_OK) << c.what;
        // Compares the pointer itself, so the search has to add the same object pointer that the
        // unit gives out, and to add it once.
        EXPECT_EQ(result.added, c.offered ? std::vector<IUnknown*>{demodulator} : std::vector<IUnknown*>{})
            << c.what;
        // The site ends with this pass of the loop while the unit lives on until TearDown, so the
        // modem must let go of it here.
        face<IKwsModem>(demodulator, IID_IKwsModem)->SetKwsModemSite(nullptr);
    }
}

TEST_F(demod_search, a_modulator_that_sees_nothing_matches_no_demodulator) {
    const com_ptr<IKrxSearchContext> search = context({});
    pel::RT3180_unit* candidate = unit(7);
    IUnknown* demodulator = candidate->demodulator().object;
    // Network, satellite and flag all match and the range is wide, so the modulator's empty view
    // is the one reason left for a refusal.
    range_site<IKwsDemodulatorSite> site(m_one, {{0, 1'000}});
    ASSERT_EQ(face<IKwsModem>(demodulator, IID_IKwsModem)->SetKwsModemSite(&site), S_OK);
    ASSERT_EQ(face<IRT3180Demodulator>(demodulator, IID_IRT3180Demodulator)->SetAllocatable(1), S_OK);
    collected result;
    EXPECT_EQ(search->SearchObject(candidate->GetUnknown(), &result), S_OK);
    EXPECT_TRUE(result.added.empty());
    face<IKwsModem>(demodulator, IID_IKwsModem)->SetKwsModemSite(nullptr);
}

TEST_F(demod_search, other_objects_add_nothing_and_a_demodulator_without_a_site_fails_the_search) {
    const com_ptr<IKrxSearchContext> search = context({{100, 200}});
    collected result;
    // A modem is no unit; an object of another module is neither kind.
    satellite foreign;
    // An object that is no unit counts as nothing found, which is S_OK and not an error, so a
    // search over mixed objects can go on.
    EXPECT_EQ(search->SearchObject(unit(7)->modulator().object, &result), S_OK);
    EXPECT_EQ(search->SearchObject(&foreign, &result), S_OK);
    EXPECT_TRUE(result.added.empty());

    // An allocatable demodulator without a site.
    pel::RT3180_unit* candidate = unit(7);
    // The unit is on the right network and its demodulator allocatable, so the missing site is
    // what the search runs into.
    ASSERT_EQ(
        face<IRT3180Demodulator>(candidate->demodulator().object, IID_IRT3180Demodulator)->SetAllocatable(1),
        S_OK);
    // The modem's exception reaches the caller as an HRESULT with its text in the error object. A
    // legacy node in the same situation is skipped instead.
    EXPECT_EQ(search->SearchObject(candidate->GetUnknown(), &result), DISP_E_EXCEPTION);
    EXPECT_EQ(error_text(), u"This device is not an onchannel demodulator!");
    EXPECT_TRUE(result.added.empty());
}

TEST_F(demod_search, legacy_nodes_answer_through_their_search) {
    const com_ptr<IKrxSearchContext> search = context({{100, 200}});
    // Static, so that the lambda can name it without a capture.
    static satellite node;
    pel::set_legacy_node_search([](IUnknown* object, const pel::demod_search_criterion& criterion,
                                   IKrxSearchResult*) -> std::optional<HRESULT> {
        if (object != &node)
            return std::nullopt;
        // S_FALSE is chosen because an ordinary search would not give it: seeing it below proves
        // that the hook's result is passed on unchanged. A wrong network in the criterion would
        // show as E_FAIL.
        return criterion.kind() == 7 ? S_FALSE : E_FAIL; // another network, as the node's module says
    });
    collected result;
    EXPECT_EQ(search->SearchObject(&node, &result), S_FALSE);
    satellite other;
    // The hook returned no value for this object, so the search treats it as an unknown one and
    // succeeds with nothing added.
    EXPECT_EQ(search->SearchObject(&other, &result), S_OK);
}

TEST_F(demod_search, a_context_needs_a_modulator_of_this_module_with_a_site) {
    pel::manager_hooks hooks;
    // Starts as a non-null pointer, so the check for null below shows that a failed call clears
    // it. It is never called through.
    IKrxSearchContext* made = reinterpret_cast<IKrxSearchContext*>(&m_one);
    satellite foreign;
    EXPECT_EQ(hooks.create_demod_search_context(&foreign, &made), E_NOINTERFACE);
    EXPECT_EQ(made, nullptr);
    // This unit is new and its modulator never got a site, unlike the one that context() prepares.
    EXPECT_EQ(hooks.create_demod_search_context(unit(7)->modulator().object, &made), DISP_E_EXCEPTION);
    EXPECT_EQ(error_text(), u"This device is not an onchannel modulator!");
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(hooks.create_demod_search_context(unit(7)->modulator().object, nullptr), E_POINTER);
}

// A QX410L node of the model on network 7 with its component and device objects, searched through the
// module's legacy search.
class legacy_search : public demod_search {
protected:
    static constexpr tarnwick::node_key node_key{'4', 0x0A010203};
    static constexpr BYTE demodulator_address = 2;

    void SetUp() override {
        // The base comes first because it installs the manager. The pool, the timer thread and the
        // device factory follow, before the node and its component objects are made.
        demod_search::SetUp();
        tarnwick::mcm::buffer_pool::initialise();
        tarnwick::timer::start_thread();
        pel::set_device_factory(&pel::qx_devices());
        pel::set_legacy_node_search(&pel::search_legacy_node);
        {
            tarnwick::model_guard lock;
            // Network 7 has to exist before the node is created on it. Network 8 is there for the
            // test that moves the node.
            tarnwick::transponder::object::apply_networks({{7, 0}, {8, 0}});
            tarnwick::node::object::create(node_key, 7);
        }
        // Runs after the model lock has been released by the block above. The node comes back with
        // a reference that TearDown gives up by hand, as m_node is a raw pointer.
        pel::xolm_components::create(node_key, &m_node);
        ASSERT_TRUE(m_node);
        m_demodulator = m_node->device(demodulator_address);
        ASSERT_TRUE(m_demodulator);
    }
    void TearDown() override {
        // Taken down roughly in reverse: the device reference, the component object, then the node
        // in the model.
        m_demodulator.reset();
        if (m_node)
            m_node->GetUnknown()->Release();
        {
            tarnwick::model_guard lock;
            // One test has already removed the node, so finding none is normal here.
            if (auto* node = tarnwick::node::object::find(node_key))
                node->remove();
            tarnwick::transponder::object::apply_networks({});
        }
        pel::set_device_factory(nullptr);
        tarnwick::timer::stop_thread();
        // Waits for queued work while the buffer pool is still there; the pool goes last.
        demod_search::TearDown();
        tarnwick::mcm::buffer_pool::uninitialise();
    }

    tarnwick::device_key key() const { return {node_key, 203, demodulator_address}; }
    // Sets the site (none when null), the allocatable flag (which clears the failures) and the failures.
    void prepare(IKwsDemodulatorSite* site, bool allocatable, int failures) {
        // A failed assertion leaves this helper but not the test that called it.
        ASSERT_EQ(face<IKwsModem>(m_demodulator.get(), IID_IKwsModem)
                      ->SetKwsModemSite(reinterpret_cast<IKwsModemSite*>(site)),
                  S_OK);
        // Set to the opposite first, so that the flag really changes in the second call whatever
        // it was before. The failures are counted after that, or they would be cleared again.
        tarnwick::device::set_allocatable(key(), !allocatable);
        tarnwick::device::set_allocatable(key(), allocatable);
        for (int i = 0; i < failures; ++i)
            tarnwick::device::count_failure(key());
    }

    pel::CXolm* m_node = nullptr;
    com_ptr<IUnknown> m_demodulator;
};

TEST_F(legacy_search, a_nodes_demodulator_is_offered_by_satellite_frequencies_site_and_state) {
    const com_ptr<IKrxSearchContext> search = context({{100, 200}, {300, 400}});
    ASSERT_TRUE(search);
    // The modulator's ranges are those of the unit test, so the edges behave alike: 50 to 100 is
    // accepted, 200 to 250 is not. New is the row without a site, which expects S_OK and no
    // result.
    const struct {
        const char* what;
        bool has_site;
        bool same_satellite;
        ranges visible;
        bool allocatable;
        int failures;
        bool offered;
    } cases[] = {
        {"inside a range", true, true, {{150, 160}}, true, 0, true},
        {"touching the lowest base", true, true, {{50, 100}}, true, 0, true},
        {"spanning the gap", true, true, {{150, 350}}, true, 0, true},
        {"touching a gap end from inside the gap", true, true, {{200, 250}}, true, 0, false},
        {"another satellite", true, false, {{150, 160}}, true, 0, false},
        {"not allocatable", true, true, {{150, 160}}, false, 0, false},
        {"failures one below the threshold", true, true, {{150, 160}}, true, 2, true},
        {"failures at the threshold", true, true, {{150, 160}}, true, 3, false},
        {"without a site: skipped, no error", false, true, {{150, 160}}, true, 0, false},
    };
    for (const auto& c : cases) {
        range_site<IKwsDemodulatorSite> site(c.same_satellite ? m_one : m_two, c.visible);
        // One node serves all rows, so flag, failures and site are set anew for each.
        prepare(c.has_site ? &site : nullptr, c.allocatable, c.failures);
        collected result;
        EXPECT_EQ(search->SearchObject(m_node->GetUnknown(), &result), S_OK) << c.what;
        // Stops at a surplus object, so the code below may look at the first one alone.
        ASSERT_LE(result.added.size(), 1u) << c.what;
        EXPECT_EQ(result.added.size(), c.offered ? 1u : 0u) << c.what;
        if (!result.added.empty()) {
            com_ptr<IKwsDemodulator> added;
            // The added pointer may be another interface of the same object. Both sides are asked
            // for IKwsDemodulator, so that like is compared with like.
            EXPECT_EQ(result.added[0]->QueryInterface(IID_IKwsDemodulator, added.put_void()), S_OK);
            com_ptr<IKwsDemodulator> expected =
                face<IKwsDemodulator>(m_demodulator.get(), IID_IKwsDemodulator);
            EXPECT_EQ(added.get(), expected.get()) << c.what;
        }
        // Detaches the site before it goes out of scope, and leaves the node unallocatable and
        // without failures.
        prepare(nullptr, false, 0);
    }
}

TEST_F(legacy_search, a_node_of_another_network_or_gone_from_the_model_answers_s_false) {
    const com_ptr<IKrxSearchContext> search = context({{100, 200}});
    range_site<IKwsDemodulatorSite> site(m_one, {{150, 160}});
    prepare(&site, true, 0);
    collected result;
    // The node is found first, which shows that the later refusals come from the change made in
    // between and not from a poor setup.
    ASSERT_EQ(search->SearchObject(m_node->GetUnknown(), &result), S_OK);
    EXPECT_EQ(result.added.size(), 1u);

    {
        tarnwick::model_guard lock;
        // The same context is used after the move, so the search has to read the node's network at
        // the time of the call.
        tarnwick::node::object::find(node_key)->set_network(8);
    }
    // The collector still holds the object from the first search.
    result.added.clear();
    EXPECT_EQ(search->SearchObject(m_node->GetUnknown(), &result), S_FALSE) << "another network";
    EXPECT_TRUE(result.added.empty());

    // Done while the node is still in the model, since the flag is set through the node's key
    // there.
    prepare(nullptr, false, 0);
    {
        tarnwick::model_guard lock;
        tarnwick::node::object::find(node_key)->remove();
    }
    // The component object outlives its node in the model, and the search must answer for it
    // without a failure.
    EXPECT_EQ(search->SearchObject(m_node->GetUnknown(), &result), S_FALSE) << "gone from the model";
    EXPECT_TRUE(result.added.empty());
}

} // namespace
