// Fake modems and a fake allocator for the bandwidth module's tests: modulators and demodulators with a
// settable state, IF limits and power adjustment, their event connection points and "bwtest:" monikers that
// bind back to them in the same process; an allocator that frees what it is asked to through the object's
// own Free. Every object made here is kept in one table by kind and number until forget_all.
//
//     com_ptr<fake_modulator> mod = make_fake_modulator(3);        // "bwtest:mod,3"
//     mod->set_limits({50000000, 90000000, 70000000});
//     mod->set_state(state);                                        // fires OnKwsModStateChanged
#pragma once

#include <Bandwidth/bandwidth_shared.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <krx/com/ptr.h>
#include <modulekit/service_contract.h>

#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/moniker.h>
#include <win/ocidl.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace bandwidth::testing {

using krx::com::com_ptr;

enum class fake_kind : unsigned { modulator = 0, demodulator = 1, allocator = 2 };

// The classes the fake modems answer through IPersist.
inline constexpr CLSID CLSID_FakeModulator = {
    0x6C2E9A41, 0x3B57, 0x4D18, {0x9E, 0x0A, 0x7F, 0x1B, 0x2C, 0x3D, 0x4E, 0x03}};
inline constexpr CLSID CLSID_FakeDemodulator = {
    0x6C2E9A41, 0x3B57, 0x4D18, {0x9E, 0x0A, 0x7F, 0x1B, 0x2C, 0x3D, 0x4E, 0x04}};

// The parts the two fake modems share: the site they were given, limits, number and moniker.
template <class Modem, const IID* Events>
class fake_modem_base : public CComObjectRootEx<CComMultiThreadModel>,
                        public IConnectionPointContainerImpl<Modem>,
                        public IConnectionPointImpl<Modem, Events>,
                        public IMonikerSource,
                        public IPersist {
public:
    // A class per kind, by which UI plug-ins of tests name the modems.
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = kind() == fake_kind::modulator ? CLSID_FakeModulator : CLSID_FakeDemodulator;
        return S_OK;
    }
    HRESULT GetKwsUnit(IKwsUnit**) { return E_NOTIMPL; }
    HRESULT GetKwsModule(IKwsModule**) { return E_NOTIMPL; }
    HRESULT SetKwsModemSite(IKwsModemSite* site) {
        std::lock_guard guard(m_lock);
        m_site = com_ptr<IKwsModemSite>(site);
        ++m_site_calls;
        return S_OK;
    }
    HRESULT GetKwsModemSite(IKwsModemSite** site) {
        if (!site)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        *site = m_site.get();
        if (*site)
            (*site)->AddRef();
        return S_OK;
    }
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* limits) {
        if (!limits)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        if (m_failing)
            return RPC_E_DISCONNECTED;
        *limits = m_limits;
        return S_OK;
    }
    HRESULT GetMoniker(IMoniker** moniker) override;

    void set_limits(const KWS_FREQ_LIMITS& limits) {
        std::lock_guard guard(m_lock);
        m_limits = limits;
    }
    // A modem that stopped answering: its state, limits and connection calls fail.
    void set_failing(bool failing) {
        std::lock_guard guard(m_lock);
        m_failing = failing;
    }
    com_ptr<IKwsModemSite> site() {
        std::lock_guard guard(m_lock);
        return m_site;
    }
    // How often SetKwsModemSite was called (a converter's new data re-announces its sites).
    unsigned site_calls() {
        std::lock_guard guard(m_lock);
        return m_site_calls;
    }
    std::size_t sinks() { return this->connections().size(); }

    unsigned m_number = 0;

protected:
    virtual fake_kind kind() const = 0;

    std::mutex m_lock;
    KWS_FREQ_LIMITS m_limits{};
    com_ptr<IKwsModemSite> m_site;
    unsigned m_site_calls = 0;
    bool m_failing = false;
};

class fake_modulator : public fake_modem_base<fake_modulator, &IID_IKwsModulatorEvents>,
                       public krx::testing::notimpl<IKwsModulator> {
public:
    BEGIN_COM_MAP(fake_modulator)
    COM_INTERFACE_ENTRY2(IKwsModem, IKwsModulator)
    COM_INTERFACE_ENTRY_FUNC(IID_IKwsModulator, 0, modulator_entry)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_modulator)
    CONNECTION_POINT_ENTRY(IID_IKwsModulatorEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetKwsUnit(IKwsUnit** unit) override { return fake_modem_base::GetKwsUnit(unit); }
    HRESULT GetKwsModule(IKwsModule** module) override { return fake_modem_base::GetKwsModule(module); }
    HRESULT SetKwsModemSite(IKwsModemSite* site) override { return fake_modem_base::SetKwsModemSite(site); }
    HRESULT GetKwsModemSite(IKwsModemSite** site) override { return fake_modem_base::GetKwsModemSite(site); }
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* limits) override {
        return fake_modem_base::GetKwsFreqLimits(limits);
    }
    HRESULT GetKwsModState(KWS_MOD_STATE* state) override;
    // The adjustment set with set_adjustment, whatever the two settings.
    HRESULT CalcPowerAdjustment(KWS_POWER_STATE* old_state, KWS_POWER_STATE* new_state,
                                SHORT* adjustment) override;

    // Keeps the state (Extra dropped) and fires it to the connected sinks on this thread.
    void set_state(const KWS_MOD_STATE& state);
    KWS_MOD_STATE state();
    void set_adjustment(SHORT adjustment);
    void destroy(); // fires OnKwsModDestroyed
    // From now on IKwsModulator is refused: the object plays one that is not a modulator.
    void disown() { m_disowned = true; }

protected:
    fake_kind kind() const override { return fake_kind::modulator; }

private:
    static HRESULT modulator_entry(void* self, REFIID, void** object, DWORD_PTR) {
        auto* modem = static_cast<fake_modulator*>(self);
        *object = nullptr;
        if (modem->m_disowned)
            return E_NOINTERFACE;
        *object = static_cast<IKwsModulator*>(modem);
        modem->AddRef();
        return S_OK;
    }

    std::atomic<bool> m_disowned = false;
    KWS_MOD_STATE m_state{};
    SHORT m_adjustment = 0;
};

class fake_demodulator : public fake_modem_base<fake_demodulator, &IID_IKwsDemodulatorEvents>,
                         public IKwsDemodulator {
public:
    BEGIN_COM_MAP(fake_demodulator)
    COM_INTERFACE_ENTRY(IKwsDemodulator)
    COM_INTERFACE_ENTRY(IKwsModem)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_demodulator)
    CONNECTION_POINT_ENTRY(IID_IKwsDemodulatorEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetKwsUnit(IKwsUnit** unit) override { return fake_modem_base::GetKwsUnit(unit); }
    HRESULT GetKwsModule(IKwsModule** module) override { return fake_modem_base::GetKwsModule(module); }
    HRESULT SetKwsModemSite(IKwsModemSite* site) override { return fake_modem_base::SetKwsModemSite(site); }
    HRESULT GetKwsModemSite(IKwsModemSite** site) override { return fake_modem_base::GetKwsModemSite(site); }
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS* limits) override {
        return fake_modem_base::GetKwsFreqLimits(limits);
    }
    HRESULT GetKwsDemodState(KWS_DEMOD_STATE* state) override;

    void set_state(const KWS_DEMOD_STATE& state);
    KWS_DEMOD_STATE state();
    void destroy(); // fires OnKwsDemodDestroyed

protected:
    fake_kind kind() const override { return fake_kind::demodulator; }

private:
    KWS_DEMOD_STATE m_state{};
};

// An allocator that holds what it is given; Free asks the object's own Free (a slot's IKwsSlot::Free) and
// lets it go, or refuses when told to.
class fake_allocator : public CComObjectRootEx<CComMultiThreadModel>,
                       public IKrxAllocator,
                       public IMonikerSource {
public:
    BEGIN_COM_MAP(fake_allocator)
    COM_INTERFACE_ENTRY(IKrxAllocator)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    HRESULT Free(IKrxAllocated* allocated) override;
    HRESULT EnumAllocations(IEnumUnknown** items) override;
    HRESULT GetMoniker(IMoniker** moniker) override;

    void hold(IUnknown* object);
    void set_refusing(bool refusing);
    std::size_t held();

    unsigned m_number = 0;

private:
    std::mutex m_lock;
    std::vector<com_ptr<IUnknown>> m_held;
    bool m_refusing = false;
};

// New objects entered in the table under their number (replacing one of the same kind and number).
com_ptr<fake_modulator> make_fake_modulator(unsigned number);
com_ptr<fake_demodulator> make_fake_demodulator(unsigned number);
com_ptr<fake_allocator> make_fake_allocator(unsigned number);
// The object of the table, or null.
com_ptr<IUnknown> find_fake(fake_kind kind, unsigned number);
void forget_fake(fake_kind kind, unsigned number);
void forget_all_fakes();

// "bwtest:mod,N", "bwtest:demod,N", "bwtest:alloc,N": binds to the table's object.
com_ptr<IMoniker> fake_moniker(fake_kind kind, unsigned number);
// The moniker class's registration ("bwtest" in the classes root) for MODULE, whose MODULEGUID is
// module_class.
HRESULT update_fake_moniker_registry(BOOL do_register, const CLSID& module_class, HMODULE module);
extern const CLSID CLSID_FakeModemMoniker;
// The class-table entry of the moniker class, registered by update_registry.
krx::com::class_entry fake_moniker_class_entry(HRESULT (*update_registry)(BOOL));

} // namespace bandwidth::testing
