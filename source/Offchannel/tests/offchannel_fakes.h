// Stand-ins for the out-of-band module's tests: modulators and demodulators with "obtest:" monikers that
// bind back to them in this process, a modulator site, a satellite that hands out slots, and a driver
// module that keeps every ApplyChannels list and answers per modem what the test sets.
//
//     fakes world;                                   // registers the moniker class for the test's life
//     auto mod = world.modulator(1);                 // "obtest:mod,1", placed on world.site
//     world.satellite->visible = {{14000000000, 14010000000}};
#pragma once

#include <Bandwidth/bandwidth_shared.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <MibDevice/mib_device_shared.h>
#include <MibDevice/testing/mib_device_shared_notimpl.h>
#include <krx/com/ptr.h>
#include <modulekit/service_contract.h>
#include <modulekit/testing/service_contract_notimpl.h>

#include <win/atlcom.h>
#include <win/moniker.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace offchannel_test {

using krx::com::com_ptr;

class fake_satellite;
class fake_driver;
class fake_modulator_site;

// "obtest:mod,N", "obtest:demod,N", "obtest:slot,N".
com_ptr<IMoniker> test_moniker(const char* kind, unsigned number);

class fake_demodulator : public CComObjectRootEx<CComMultiThreadModel>,
                         public krx::testing::notimpl<IKwsDemodulator>,
                         public krx::testing::notimpl<IMonikerSource> {
public:
    BEGIN_COM_MAP(fake_demodulator)
    COM_INTERFACE_ENTRY(IKwsDemodulator)
    COM_INTERFACE_ENTRY(IKwsModem)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    HRESULT SetKwsModemSite(IKwsModemSite*) override { return S_OK; }
    HRESULT GetKwsModemSite(IKwsModemSite** site) override {
        *site = nullptr;
        return S_OK;
    }
    HRESULT GetMoniker(IMoniker** moniker) override;

    unsigned number = 0;
};

class fake_modulator : public CComObjectRootEx<CComMultiThreadModel>,
                       public krx::testing::notimpl<IKwsModulator>,
                       public krx::testing::notimpl<IMonikerSource> {
public:
    BEGIN_COM_MAP(fake_modulator)
    COM_INTERFACE_ENTRY(IKwsModulator)
    COM_INTERFACE_ENTRY(IKwsModem)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    HRESULT GetKwsModule(IKwsModule** module) override;
    HRESULT SetKwsModemSite(IKwsModemSite*) override { return S_OK; }
    HRESULT GetKwsModemSite(IKwsModemSite** site) override;
    // Twice the bit rate. Keeps the extra of each call; refuses an empty one when refuses_empty_extra is
    // set, as a modulator that reads its codes from the extra does.
    HRESULT CalcBandwidthFromBitrate(INT bit_rate, ULONG, KWS_EXTRA* extra, INT* bandwidth) override {
        const bool empty = !extra || extra->Size == 0 || !extra->Data;
        {
            std::lock_guard guard(m_lock);
            m_extras.push_back(empty ? std::vector<BYTE>()
                                     : std::vector<BYTE>(extra->Data, extra->Data + extra->Size));
        }
        if (empty && refuses_empty_extra)
            return E_INVALIDARG;
        *bandwidth = bit_rate * 2;
        return S_OK;
    }
    // The extras CalcBandwidthFromBitrate was given, in call order.
    std::vector<std::vector<BYTE>> bandwidth_extras() const {
        std::lock_guard guard(m_lock);
        return m_extras;
    }
    HRESULT GetMoniker(IMoniker** moniker) override;

    unsigned number = 0;
    com_ptr<IKwsModemSite> site;
    com_ptr<IKwsModule> module;
    bool refuses_empty_extra = false;

private:
    mutable std::mutex m_lock;
    std::vector<std::vector<BYTE>> m_extras;
};

// A slot of the fake satellite.
class fake_slot : public CComObjectRootEx<CComMultiThreadModel>,
                  public IKwsSlot,
                  public IKrxAllocated,
                  public IMonikerSource {
public:
    BEGIN_COM_MAP(fake_slot)
    COM_INTERFACE_ENTRY(IKwsSlot)
    COM_INTERFACE_ENTRY(IKrxAllocated)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    HRESULT GetKwsSlotState(KWS_SLOT_STATE* state) override;
    HRESULT Purge() override;
    HRESULT Commit(IKrxAllocator* allocator) override;
    HRESULT Free(IKrxAllocator* allocator) override;
    HRESULT IsAllocated() override { return committed ? S_OK : S_FALSE; }
    HRESULT GetAllocator(IKrxAllocator** allocator) override;
    HRESULT GetMoniker(IMoniker** moniker) override;

    unsigned number = 0;
    fake_satellite* owner = nullptr;
    LONGLONG frequency = 0;
    INT bandwidth = 0;
    com_ptr<IKrxAllocator> allocator;
    bool committed = false;
};

// Slots on one band: best fit from the lowest frequency of the visibility given, specific slots by their
// exact range. Purge asks the owners of committed slots that overlap a reservation to free them.
class fake_satellite : public CComObjectRootEx<CComMultiThreadModel>,
                       public krx::testing::notimpl<IKwsSlotProvider> {
public:
    BEGIN_COM_MAP(fake_satellite)
    COM_INTERFACE_ENTRY(IKwsSlotProvider)
    END_COM_MAP()

    HRESULT CalcVisibility(IKwsModulator*, KWS_DEMODULATOR_ARRAY*, KWS_FREQ_MAP* map) override;
    HRESULT AllocateSlot(KWS_SLOT_REQUEST* request, IKwsSlot* old, IKwsSlot** slot) override;
    HRESULT ReserveSpecificSlot(KWS_SLOT_STATE* state, IKwsSlot** slot) override;
    HRESULT AllocateSpecificSlot(KWS_SLOT_STATE* state, LONG force, IKwsSlot* old, IKwsSlot** slot) override;

    // Live slots (reserved and committed).
    std::size_t slots();
    std::vector<com_ptr<fake_slot>> live();
    void purge(fake_slot* reservation);
    void drop(fake_slot* slot);

    std::recursive_mutex lock;
    std::vector<KWS_FREQ_RANGE> visible;
    // The error every allocation answers with, when set.
    HRESULT refusal = S_OK;
    // The last range the visibility asked for (demodulators counted).
    UINT visibility_demodulators = 0;
    // Called by AllocateSpecificSlot on the caller's thread, before it allocates, when set.
    std::function<void()> on_specific;

private:
    bool overlaps(LONGLONG frequency, INT bandwidth, IKwsSlot* except, bool committed_only);
    com_ptr<fake_slot> make(LONGLONG frequency, INT bandwidth, IKrxAllocator* allocator, bool committed);

    std::vector<com_ptr<fake_slot>> m_slots;
    unsigned m_next = 1;
};

class fake_modulator_site : public CComObjectRootEx<CComMultiThreadModel>,
                            public krx::testing::notimpl<IKwsModulatorSite> {
public:
    BEGIN_COM_MAP(fake_modulator_site)
    COM_INTERFACE_ENTRY(IKwsModulatorSite)
    COM_INTERFACE_ENTRY(IKwsModemSite)
    END_COM_MAP()

    HRESULT GetKwsSlotProvider(IKwsSlotProvider** provider) override;
    // The old power plus the new bit rate's difference from the old one in kbit/s.
    HRESULT CalcTxPower(KWS_POWER_STATE* old_state, SHORT old_power, KWS_POWER_STATE* new_state,
                        SHORT* new_power) override;

    com_ptr<fake_satellite> satellite;
};

// What the driver was given in one ApplyChannels call, copied.
struct applied_channel {
    LONG previous_switched = 0;
    KWS_SETTINGS previous{};
    std::vector<BYTE> previous_extra;
    LONG requested_switched = 0;
    KWS_SETTINGS requested{};
    std::vector<BYTE> requested_extra;
    IKwsModulator* modulator = nullptr;
    std::vector<IKwsDemodulator*> demodulators;
    HRESULT preset = S_OK;
};

class fake_driver : public CComObjectRootEx<CComMultiThreadModel>,
                    public krx::testing::notimpl<IKwsObModule> {
public:
    BEGIN_COM_MAP(fake_driver)
    COM_INTERFACE_ENTRY(IKwsObModule)
    COM_INTERFACE_ENTRY(IKwsModule)
    END_COM_MAP()

    HRESULT ApplyChannels(OBS_SWITCH_RECORD_ARRAY* channels, OBS_SWITCH_RESULT_ARRAY* results) override;

    std::vector<std::vector<applied_channel>> calls();

    std::mutex lock;
    // Per modem (modulator or demodulator, by pointer identity of the interface given) the answer.
    std::map<IUnknown*, HRESULT> answers;
    HRESULT call_answer = S_OK;
    // Called inside ApplyChannels, when set.
    std::function<void()> during;

private:
    std::vector<std::vector<applied_channel>> m_calls;
};

// The world of one test: the moniker class registered, a satellite, a site, a driver, and the modems made.
class fakes {
public:
    fakes();
    ~fakes();
    fakes(const fakes&) = delete;
    fakes& operator=(const fakes&) = delete;

    com_ptr<fake_modulator> modulator(unsigned number);
    com_ptr<fake_demodulator> demodulator(unsigned number);

    com_ptr<fake_satellite> satellite;
    com_ptr<fake_modulator_site> site;
    com_ptr<fake_driver> driver;

private:
    DWORD m_cookie = 0;
};

} // namespace offchannel_test
