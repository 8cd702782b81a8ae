// The demodulator search over a subnet of 1,000 nodes: 500 QX410L nodes of the model with their device
// objects and 500 RT3180 units, every demodulator with a site of its own, half of them seeing the modulator's
// ranges. One iteration offers every node to the context once, as a subnet's search does; items are
// candidates offered.
#include "bench_support.h"

#include <pel/legacy_search.h>
#include <pel/manager_hooks.h>
#include <pel/qx_device.h>
#include <units/rt3180_unit.h>
#include <pel/xolm_node.h>

#include <subnet/subnet_shared.h>

#include <xolm/core/event.h>
#include <xolm/core/manager.h>
#include <xolm/core/model_access.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/settings.h>
#include <xolm/core/timer.h>
#include <xolm/core/transponder.h>
#include <xolm/devices/demod_search_context.h>
#include <xolm/unit/buffer_pool.h>

#include <krx/com/ptr.h>
#include <krx/platform/registry_store.h>
#include <modulekit/module_path.h>
#include <win/combaseapi.h>
#include <win/text.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using ranges = std::vector<KWS_FREQ_RANGE>;

// This is the number of candidates of each kind, so 1,000 are offered in one iteration.
constexpr int half = 500;
constexpr std::uint8_t network = 7;

// An object that lives on the stack: its reference counts are fixed and Release deletes nothing,
// so its scope alone decides its lifetime. It offers no interface and serves as an identity that
// the sites share.
class satellite final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Only the three IUnknown methods may be called through this pointer, because the object has
    // no others behind it.
    IKwsSlotProvider* provider() { return reinterpret_cast<IKwsSlotProvider*>(static_cast<IUnknown*>(this)); }
};

// The template serves demodulator and modulator sites alike. Its counts are fixed as well, so
// whoever creates a site must keep it alive until the modem has been given another site or null.
template <class Site>
class range_site final : public Site {
public:
    range_site(satellite& on, ranges visible) : m_satellite(on), m_visible(std::move(visible)) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        // The three accepted interfaces are all answered with the same pointer; anything else gets
        // null and E_NOINTERFACE.
        if (iid != IID_IUnknown && iid != IID_IKwsModemSite && iid != krx::com::uuid_of<Site>())
            return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<Site*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetKwsSlotProvider(IKwsSlotProvider** provider) override {
        *provider = m_satellite.provider();
        // No reference is added for the caller, which makes no difference with the satellite's
        // fixed counts.
        return S_OK;
    }
    HRESULT CalcVisibility(KWS_FREQ_MAP* visibility) override {
        // The array comes from CoTaskMemAlloc because, by COM's convention, the caller frees it
        // with CoTaskMemFree. A demodulator's site returns one range and the modulator's site two.
        visibility->Count = static_cast<ULONG>(m_visible.size());
        visibility->Items =
            static_cast<KWS_FREQ_RANGE*>(CoTaskMemAlloc(m_visible.size() * sizeof(KWS_FREQ_RANGE)));
        std::copy(m_visible.begin(), m_visible.end(), visibility->Items);
        return S_OK;
    }
    HRESULT IfToTxRf(LONGLONG, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT TxRfToIf(LONGLONG, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT EnumCarrierPeers(IEnumUnknown**) override { return E_NOTIMPL; }
    // This method and the next are written without override, so the template also compiles for a
    // Site that does not declare them.
    HRESULT GetRxGain(SHORT*) { return E_NOTIMPL; }
    HRESULT CalcTxPower(KWS_POWER_STATE*, SHORT, KWS_POWER_STATE*, SHORT*) { return E_NOTIMPL; }

private:
    satellite& m_satellite;
    ranges m_visible;
};

// Counts the matches and keeps no pointer to them, so the cost of storing results stays out of the
// figure.
class counted final : public IKrxSearchResult {
public:
    HRESULT QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Add(IUnknown*) override {
        ++added;
        return S_OK;
    }
    HRESULT Enum(IEnumUnknown**) override { return E_NOTIMPL; }

    std::int64_t added = 0;
};

class quiet_manager : public tarnwick::manager {};

// Asks the object for an interface and returns an owning pointer, which is empty if the object
// lacks it. The callers here use the pointer at once, so they must ask for interfaces the object
// has.
template <class Face>
com_ptr<Face> face(IUnknown* object, REFIID iid) {
    com_ptr<Face> out;
    object->QueryInterface(iid, out.put_void());
    return out;
}

void search_over_1000_nodes(benchmark::State& state) {
    krx::registry::_key system;
    system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
    system.set_value(krx::registry::install_path_value,
                     krx::platform::to_utf16(std::string(std::getenv("KRX_ROOT")) + "/").c_str());
    krx::registry::set_module_name(u"PEL");
    quiet_manager manager;
    // The process-wide parts are set up before any node or unit exists, and are taken down after
    // the inner block has destroyed them all.
    tarnwick::set_manager(&manager);
    tarnwick::settings::set_modem_failure_threshold(3);
    tarnwick::mcm::buffer_pool::initialise();
    tarnwick::timer::start_thread();
    pel::set_device_factory(&pel::qx_devices());
    pel::set_legacy_node_search(&pel::search_legacy_node);
    {
        // Declared first in the block, so it is destroyed last, after the sites that hold a
        // reference to it.
        satellite sky;
        const ranges wanted{{100, 200}, {300, 400}};
        // The modems are given the plain addresses of these sites. A deque does not move its
        // elements when it grows at the end; a vector would, and would leave those addresses
        // dangling.
        std::deque<range_site<IKwsDemodulatorSite>> sites;
        std::vector<com_ptr<IUnknown>> nodes;
        std::vector<com_ptr<pel::RT3180_unit>> units;
        std::vector<com_ptr<IKwsModem>> modems;
        {
            // The network has to be in the model before the nodes below are created in it.
            tarnwick::model_guard lock;
            tarnwick::transponder::object::apply_networks({{network, 0}});
        }
        for (int i = 0; i < half; ++i) {
            // Adding i gives every node a key of its own.
            const tarnwick::node_key key{'4', 0x0A000000u + static_cast<std::uint32_t>(i)};
            {
                // The lock covers just the creation of the model's node and is released before the
                // components are built on it.
                tarnwick::model_guard lock;
                tarnwick::node::object::create(key, network);
            }
            pel::CXolm* node = nullptr;
            pel::xolm_components::create(key, &node);
            // Attach takes over the reference that the node came with instead of adding another.
            nodes.push_back(com_ptr<IUnknown>::attach(node->GetUnknown()));
            // Odd nodes see 150 to 160, inside the wanted 100 to 200; even ones see 210 to 290,
            // which falls in the gap between the two wanted ranges. That makes 250 of the 500
            // nodes with fitting ranges, and the units below are split the same way.
            sites.emplace_back(sky, i % 2 ? ranges{{150, 160}} : ranges{{210, 290}});
            modems.push_back(face<IKwsModem>(node->device(2).get(), IID_IKwsModem));
            modems.back()->SetKwsModemSite(reinterpret_cast<IKwsModemSite*>(&sites.back()));
            tarnwick::device::set_allocatable({key, 203, 2}, true);
        }
        // One unit more than is offered: the last one lends its modulator to the context, and the
        // loop that gathers the candidates stops before it.
        for (int i = 0; i < half + 1; ++i) {
            CComObject<pel::RT3180_unit>* raw = nullptr;
            CComObject<pel::RT3180_unit>::CreateInstance(&raw);
            // CreateInstance returns an object with a count of zero. The stored pointer takes the
            // first reference before initialise runs, so a passing AddRef and Release in there
            // cannot delete the unit.
            units.emplace_back(raw);
            RT3180_DATA data{};
            data.Name = const_cast<WCHAR*>(u"unit");
            data.IpAddress = 0x7F200000u + static_cast<std::uint32_t>(i);
            data.NetworkId = network;
            raw->initialise(data, true, u"Modulator", u"Demodulator");
            IUnknown* demodulator = raw->demodulator().object;
            sites.emplace_back(sky, i % 2 ? ranges{{150, 160}} : ranges{{210, 290}});
            modems.push_back(face<IKwsModem>(demodulator, IID_IKwsModem));
            modems.back()->SetKwsModemSite(reinterpret_cast<IKwsModemSite*>(&sites.back()));
            face<IRT3180Demodulator>(demodulator, IID_IRT3180Demodulator)->SetAllocatable(1);
        }
        // The modulator of the last unit is the one the context is made from.
        range_site<IKwsModulatorSite> modulator_site(sky, wanted);
        IUnknown* modulator = units.back()->modulator().object;
        // The modulator gets its site first, so its ranges and satellite can be asked for when the
        // context is made from it.
        face<IKwsModem>(modulator, IID_IKwsModem)->SetKwsModemSite(&modulator_site);
        pel::manager_hooks hooks;
        IKrxSearchContext* made = nullptr;
        hooks.create_demod_search_context(modulator, &made);
        const auto context = com_ptr<IKrxSearchContext>::attach(made);

        // These are plain pointers; nodes and units own the objects and outlive the list.
        // Gathering them here keeps that work out of the timing.
        std::vector<IUnknown*> offered;
        for (const auto& node : nodes)
            offered.push_back(node.get());
        for (int i = 0; i < half; ++i)
            offered.push_back(units[static_cast<std::size_t>(i)]->GetUnknown());
        // One pass untimed: it waits for the nodes' saves of the allocatable flags, which hold the model.
        counted warm_up;
        for (IUnknown* object : offered)
            context->SearchObject(object, &warm_up);
        // A separate counter, so the matches of the warm-up pass do not raise the figure below.
        counted result;
        for (auto _ : state) {
            for (IUnknown* object : offered)
                context->SearchObject(object, &result);
        }
        state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(offered.size()));
        // The counter runs over all iterations, so it is divided by their number. For comparison,
        // 500 of the 1,000 candidates have ranges inside the wanted ones.
        state.counters["matches per search"] =
            static_cast<double>(result.added) / static_cast<double>(state.iterations());

        // Every modem is detached from its site while the sites still exist. The modulator's modem
        // is not in this list and follows on its own.
        for (const auto& modem : modems)
            modem->SetKwsModemSite(nullptr);
        face<IKwsModem>(modulator, IID_IKwsModem)->SetKwsModemSite(nullptr);
        {
            // The nodes are removed before the network they were created in, all under one lock.
            tarnwick::model_guard lock;
            for (int i = 0; i < half; ++i)
                tarnwick::node::object::get({'4', 0x0A000000u + static_cast<std::uint32_t>(i)})->remove();
            tarnwick::transponder::object::apply_networks({});
        }
        // Waiting inside the block lets outstanding work finish while the sites, units and
        // satellite are still alive.
        tarnwick::wait_for_drained(60000);
    }
    // The hooks are cleared once no node is left. The manager is a local object, so its global
    // pointer is reset before the function returns, after a second wait that follows the end of
    // the timer thread.
    pel::set_legacy_node_search(nullptr);
    pel::set_device_factory(nullptr);
    tarnwick::timer::stop_thread();
    tarnwick::wait_for_drained(60000);
    tarnwick::set_manager(nullptr);
    tarnwick::mcm::buffer_pool::uninitialise();
}
BENCHMARK(search_over_1000_nodes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench_support::run_on_scratch_store(argc, argv, "demod-search");
}
