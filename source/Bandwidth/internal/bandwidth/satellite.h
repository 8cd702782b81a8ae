// A satellite: its data, its antennas and transponders (and, later, carriers and antenna links), and the
// relay of its subtree's events to the manager.
#pragma once

#include "carriers.h"
#include "inventory.h"
#include "properties_impl.h"

#include <bandwidth/rf_chain.h>

#include <modulekit/server_interfaces.h>
#include <system/krx.h>
#include <xolm/xolm_shared.h>

#include <atomic>
#include <memory>
#include <vector>

namespace bandwidth {

// {E6906378-CBD7-4A15-A8B5-2A1150ACA3A8}: hands out the satellite object behind an interface of this module.
inline constexpr IID IID_CSatelliteInternal = {
    0xE6906378, 0xCBD7, 0x4A15, {0xA8, 0xB5, 0x2A, 0x11, 0x50, 0xAC, 0xA3, 0xA8}};
struct ISatelliteInternal : IUnknown {
    virtual HRESULT GetSatellite(CSatellite** satellite) = 0;

protected:
    ~ISatelliteInternal() = default;
};

} // namespace bandwidth

KRX_UUID(bandwidth::ISatelliteInternal, bandwidth::IID_CSatelliteInternal)

namespace bandwidth {

// What the modem sites read without the module lock: the transponders' bands, translations and gains in
// list order, and the satellite's translation. Writers replace it whole under the lock.
using frequency_plan = rf::frequency_plan;

class CSatellite : public CComObjectRootGlobalCS,
                   public tree_node<CSatellite, CBandwidthManager>,
                   public IConnectionPointContainerImpl<CSatellite>,
                   public IConnectionPointImpl<CSatellite, &IID_ICarrierEvents>,
                   public IConnectionPointImpl<CSatellite, &IID_ISatelliteEvents>,
                   public IConnectionPointImpl<CSatellite, &IID_ITransponderEvents>,
                   public IConnectionPointImpl<CSatellite, &IID_IPoolEvents>,
                   public IConnectionPointImpl<CSatellite, &IID_ISlotEvents>,
                   public IConnectionPointImpl<CSatellite, &IID_IAntennaEvents>,
                   public IConnectionPointImpl<CSatellite, &IID_IUpConverterEvents>,
                   public IConnectionPointImpl<CSatellite, &IID_IDownConverterEvents>,
                   public IConnectionPointImpl<CSatellite, &IID_IContainerEvents>,
                   public IConnectionPointImpl<CSatellite, &IID_IPropertiesEvents>,
                   public IConnectionPointImpl<CSatellite, &IID_IComLinkContainerEvents>,
                   public IMonikerSource,
                   public ISatellite,
                   public IPersist,
                   public forwarded_services,
                   public properties_impl<CSatellite>,
                   public IKwsSlotProvider,
                   public IContainer,
                   public IComLinkContainer,
                   public ISatelliteInternal {
public:
    BEGIN_COM_MAP(CSatellite)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ISatellite)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IProperties)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IKwsSlotProvider)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IComLinkContainer)
    COM_INTERFACE_ENTRY(ISatelliteInternal)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CSatellite)
    CONNECTION_POINT_ENTRY(IID_ICarrierEvents)
    CONNECTION_POINT_ENTRY(IID_ISatelliteEvents)
    CONNECTION_POINT_ENTRY(IID_ITransponderEvents)
    CONNECTION_POINT_ENTRY(IID_IPoolEvents)
    CONNECTION_POINT_ENTRY(IID_ISlotEvents)
    CONNECTION_POINT_ENTRY(IID_IAntennaEvents)
    CONNECTION_POINT_ENTRY(IID_IUpConverterEvents)
    CONNECTION_POINT_ENTRY(IID_IDownConverterEvents)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    CONNECTION_POINT_ENTRY(IID_IPropertiesEvents)
    CONNECTION_POINT_ENTRY(IID_IComLinkContainerEvents)
    END_CONNECTION_POINT_MAP()

    void FinalRelease();

    // IMonikerSource: bw:satellite,<binding>; no module lock, no validity check.
    HRESULT GetMoniker(IMoniker** moniker) override;

    // ISatellite
    HRESULT GetParent(IBandwidthManager** ppManager) override;
    HRESULT ReadData(SATELLITEDATA* Data) override;
    HRESULT WriteData(SATELLITEDATA* Data) override;
    HRESULT ReadState(UINT depth, SATELLITESTATE* State) override;
    HRESULT EnumCarriers(IEnumUnknown** enumeration) override;
    HRESULT EnumAntennas(IEnumUnknown** enumeration) override;
    HRESULT EnumTransponders(IEnumUnknown** enumeration) override;
    HRESULT EnumAntennaLinks(IEnumUnknown** enumeration) override;
    HRESULT CreateAntenna(ANTENNADATA* antenna, IAntenna** ppAntenna) override;
    HRESULT CreateTransponder(TRANSPONDERDATA* transponder, ITransponder** ppTransponder) override;
    HRESULT QueryVisibility(MODULATORARRAY* Modulators, DEMODULATORARRAY* Demodulators,
                            RANGEARRAY* Visibility) override;
    HRESULT QueryAllocatableBandwidth(RANGE* Range, RANGEARRAY* Allocatable) override;
    HRESULT FindCarrier(LONGLONG Frequency, ICarrier** ppCarrier) override;
    HRESULT ReserveSpecificSlot(IKrxAllocator* Allocator, RANGE* Range, ISlot** ppSlot) override;
    HRESULT AllocateSlot(IKrxAllocator* Allocator, LONGLONG Bandwidth, RANGEARRAY* Visibility,
                         ISlot** ppSlot) override;
    HRESULT AllocateVariableSlot(IKrxAllocator* Allocator, LONGLONG minBandwidth, LONGLONG maxBandwidth,
                                 RANGEARRAY* Visibility, ISlot** ppSlot) override;
    HRESULT AllocateSpecificSlot(IKrxAllocator* Allocator, RANGE* Range, LONG Force, ISlot** ppSlot) override;
    HRESULT Destroy() override;

    // IPersist
    HRESULT GetClassID(CLSID* clsid) override;

    // IKwsSlotProvider
    HRESULT CalcVisibility(IKwsModulator* Modulator, KWS_DEMODULATOR_ARRAY* Demodulators,
                           KWS_FREQ_MAP* Visibility) override;
    HRESULT AllocateSlot(KWS_SLOT_REQUEST* Request, IKwsSlot* Old, IKwsSlot** ppSlot) override;
    HRESULT ReserveSpecificSlot(KWS_SLOT_STATE* State, IKwsSlot** ppSlot) override;
    HRESULT AllocateSpecificSlot(KWS_SLOT_STATE* State, LONG Force, IKwsSlot* Old,
                                 IKwsSlot** ppSlot) override;
    HRESULT FreeAdditionalSlots(IKrxAllocator* Allocator, IKwsSlot* Slot) override;

    // The allocator's three operations; the new slot belongs to its pool's list. Under the module lock.
    CSlot* allocate_best_fit(IKrxAllocator* allocator, std::int64_t minimum, std::int64_t maximum,
                             const std::vector<RANGE>& visibility, const CSlot* old_slot);
    CSlot* allocate_specific(IKrxAllocator* allocator, const RANGE& range, bool reservation, bool force,
                             const CSlot* old_slot);

    // IContainer: the antennas.
    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;
    HRESULT CanInsert(IUnknown*) override { return S_FALSE; }
    HRESULT Insert(IUnknown*) override { return E_UNEXPECTED; }

    // IComLinkContainer: the antenna links; no module lock.
    HRESULT EnumComLinks(IEnumUnknown** ppEnum) override;

    HRESULT GetSatellite(CSatellite** satellite) override;
    // The satellite object behind an interface of this module; the failed query's error for any other.
    static CSatellite* from(IUnknown* satellite);

    // invalid_object unless attached.
    void check_valid() const;
    const satellite_data& data() const { return m_data; }
    void set_data(const satellite_data& data) {
        m_data = data;
        refresh_plan();
    }
    // The current plan; safe on any thread, without the module lock.
    std::shared_ptr<const frequency_plan> plan() const { return m_plan.load(); }
    // Makes a new plan from the lists; under the module lock, after every change it shows.
    void refresh_plan();
    const std::vector<CTransponder*>& transponders() const { return m_transponders; }
    // Takes a transponder out of the list without releasing it: the caller takes the list's reference.
    void take_out(CTransponder* transponder) {
        std::erase(m_transponders, transponder);
        refresh_plan();
    }
    const std::vector<CAntenna*>& antennas() const { return m_antennas; }
    // Loaded antennas, appended in order; the list takes the references passed.
    void adopt_antennas(std::vector<CAntenna*> antennas);
    // A moving antenna leaves the list with the list's reference, which the new satellite's list takes.
    void release_antenna(CAntenna* antenna);
    void take_antenna(CAntenna* antenna);
    // Takes an antenna out of the tree (its Destroy); under the module lock.
    void remove_antenna(CAntenna* antenna);
    // Loaded transponders, appended in order; the list takes the references passed.
    void adopt(std::vector<CTransponder*> transponders) {
        m_transponders.insert(m_transponders.end(), transponders.begin(), transponders.end());
        refresh_plan();
    }
    bool holds_slots() const;
    // Writes the satellite's own values to its key.
    void save_values() const;
    // Satellites\<binding>
    std::u16string key_path() const;
    // Takes a transponder out of the list (its Destroy); under the module lock.
    void remove_transponder(CTransponder* transponder);
    // Lets the subtree go: children unbound, unlinked and released, the list emptied.
    // Empties the own property bag, then lets the subtree go.
    void unload_children();
    void read_state(UINT depth, SATELLITESTATE& state);
    // The carriers and antenna links of the modems placed on the satellite; under the module lock.
    carrier_set& carriers() { return m_carrier_set; }
    const carrier_set& carriers() const { return m_carrier_set; }

private:
    satellite_data m_data;
    std::vector<CTransponder*> m_transponders; // one reference each
    std::vector<CAntenna*> m_antennas;         // one reference each
    carrier_set m_carrier_set{this};
    std::atomic<std::shared_ptr<const frequency_plan>> m_plan{std::make_shared<const frequency_plan>()};
};

} // namespace bandwidth
