// A satellite's carriers and links as objects: CCarrier, CAntennaLink and CModemLink over the satellite's
// carrier_book, which decides membership and the events. The sites tell the satellite's carrier_set where
// their modems sit; the set applies the book's events to the objects and queues them to the sinks in the
// book's order. Everything here runs under the module lock.
#pragma once

#include "inventory.h"

#include <bandwidth/carrier_book.h>

#include <modulekit/server_interfaces.h>
#include <system/krx.h>
#include <xolm/xolm_shared.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace bandwidth {

class CCarrier;
class CAntennaLink;
class CModemLink;

inline constexpr const CLSID& CLSID_carrier = class_ids::carrier;
inline constexpr const CLSID& CLSID_antennaLink = class_ids::antenna_link;
inline constexpr const CLSID& CLSID_modemLink = class_ids::modem_link;

// What the carriers know of a modem site. Its address is its id in the book.
class site_member {
public:
    virtual site_kind kind() const = 0;
    // The modem as IKwsModulator or IKwsDemodulator; null while unbound.
    virtual IUnknown* modem() const = 0;
    // The modem's stored moniker, else the one it gives; null when neither.
    virtual krx::com::com_ptr<IMoniker> modem_moniker() const = 0;
    // The COM identity of the site, which a modem link holds.
    virtual IUnknown* site_identity() = 0;
    // The last state's Bandwidth and, for demodulators, EbN0.
    virtual member_state member() const = 0;

    carrier_book::id book_id() const { return reinterpret_cast<carrier_book::id>(this); }

protected:
    ~site_member() = default;
};

// The display name of a modem's moniker: "(none)" without one, "(null)" without a site.
std::u16string modem_name(const site_member* site);
// An antenna's Name for the links' messages; "(null)" for none.
std::u16string antenna_text(IUnknown* antenna);

class CCarrier : public CComObjectRootGlobalCS,
                 public IConnectionPointContainerImpl<CCarrier>,
                 public IConnectionPointImpl<CCarrier, &IID_ICarrierEvents>,
                 public IConnectionPointImpl<CCarrier, &IID_IContainerEvents>,
                 public ICarrier,
                 public IPersist,
                 public forwarded_services,
                 public IContainer {
public:
    BEGIN_COM_MAP(CCarrier)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ICarrier)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CCarrier)
    CONNECTION_POINT_ENTRY(IID_ICarrierEvents)
    CONNECTION_POINT_ENTRY(IID_IContainerEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetParent(ISatellite** ppSatellite) override;
    HRESULT ReadData(CARRIERDATA* Data) override;
    HRESULT ReadState(UINT depth, CARRIERSTATE* State) override;
    HRESULT EnumModulators(IEnumUnknown** enumeration) override;
    HRESULT EnumDemodulators(IEnumUnknown** enumeration) override;

    HRESULT GetClassID(CLSID* clsid) override;

    // IContainer: the modulators, then the demodulators.
    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;
    HRESULT CanInsert(IUnknown*) override { return S_FALSE; }
    HRESULT Insert(IUnknown*) override { return E_UNEXPECTED; }

    CSatellite* parent() const { return m_satellite; }
    void set_parent(CSatellite* satellite) { m_satellite = satellite; }
    CARRIERDATA data() const;
    void set_figures(const carrier_figures& figures) { m_figures = figures; }
    std::int64_t center() const { return m_center; }
    void set_center(std::int64_t center) { m_center = center; }
    // The members' modems, in joining order; empty once the carrier has left its satellite's book.
    std::vector<IUnknown*> modems(site_kind kind) const;
    void read_state(UINT depth, CARRIERSTATE& state) const;
    void check_valid() const;

    // Taken out of its satellite's list: it keeps the satellite, now with a reference.
    void keep_satellite();

    carrier_book::id m_number = 0;

private:
    CSatellite* m_satellite = nullptr;
    krx::com::com_ptr<ISatellite> m_kept;
    std::int64_t m_center = 0;
    carrier_figures m_figures;
};

class CModemLink : public CComObjectRootGlobalCS,
                   public IModemLink,
                   public IPersist,
                   public forwarded_services {
public:
    BEGIN_COM_MAP(CModemLink)
    COM_INTERFACE_ENTRY(IModemLink)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IServiceProvider)
    END_COM_MAP()

    HRESULT GetParent(IAntennaLink** ppAntennaLink) override;
    HRESULT ReadData(MODEMLINKDATA* Data) override;
    HRESULT ReadState(UINT depth, MODEMLINKSTATE* State) override;
    HRESULT GetClassID(CLSID* clsid) override;

    // From the two sites: the snapshot of Center and Bandwidth, the sites and the modems.
    void init(CAntennaLink* link, site_member* modulator, site_member* demodulator, std::int64_t center,
              std::int64_t bandwidth);
    // Dropped: no antenna link and no sites any more.
    void drop();
    void read_data(MODEMLINKDATA& data) const;
    void check_valid() const;

    carrier_book::id m_number = 0;

private:
    CAntennaLink* m_link = nullptr;
    site_member* m_modulator_site = nullptr;
    site_member* m_demodulator_site = nullptr;
    krx::com::com_ptr<IUnknown> m_held_sites[2];
    std::int64_t m_center = 0;
    std::int64_t m_bandwidth = 0;
    krx::com::com_ptr<IKwsModulator> m_modulator;
    krx::com::com_ptr<IKwsDemodulator> m_demodulator;
    krx::com::com_ptr<IMoniker> m_monikers[2];
};

class CAntennaLink : public CComObjectRootGlobalCS,
                     public IConnectionPointContainerImpl<CAntennaLink>,
                     public IConnectionPointImpl<CAntennaLink, &IID_IAntennaLinkEvents>,
                     public IAntennaLink,
                     public IPersist,
                     public forwarded_services,
                     public IContainer,
                     public IComLink {
public:
    BEGIN_COM_MAP(CAntennaLink)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IAntennaLink)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IComLink)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CAntennaLink)
    CONNECTION_POINT_ENTRY(IID_IAntennaLinkEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetParent(ISatellite** ppSatellite) override;
    HRESULT ReadData(ANTENNALINKDATA* Data) override;
    HRESULT ReadState(UINT depth, ANTENNALINKSTATE* State) override;
    HRESULT EnumModemLinks(IEnumUnknown** enumeration) override;
    HRESULT GetClassID(CLSID* clsid) override;

    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;
    HRESULT CanInsert(IUnknown*) override { return S_FALSE; }
    HRESULT Insert(IUnknown*) override { return E_UNEXPECTED; }

    HRESULT GetEndPoints(IUnknown** ppEnd1, IUnknown** ppEnd2) override;

    CSatellite* parent() const { return m_satellite; }
    // The end points are antenna objects (their COM identities), Antenna0 first.
    void init(CSatellite* satellite, IUnknown* antenna0, IUnknown* antenna1);
    std::vector<krx::com::com_ptr<CModemLink>>& modem_links() { return m_modem_links; }
    void read_state(UINT depth, ANTENNALINKSTATE& state) const;
    void check_valid() const;
    void keep_satellite();
    void forget_satellite() { m_satellite = nullptr; }

    carrier_book::id m_number = 0;

private:
    CSatellite* m_satellite = nullptr; // kept, with a reference, when the link is removed
    krx::com::com_ptr<ISatellite> m_kept;
    krx::com::com_ptr<IUnknown> m_ends[2];
    krx::com::com_ptr<IUnknown> m_antennas[2];                // their IAntenna interfaces
    std::vector<krx::com::com_ptr<CModemLink>> m_modem_links; // in creation order
};

// A satellite's carriers and antenna links: the book and the objects that show it.
class carrier_set {
public:
    explicit carrier_set(CSatellite* satellite) : m_satellite(satellite) {}

    // The site's new placement (tx_rf 0: none) and state; its antenna is named by its COM identity, which
    // the antenna links hold as end point. Creates, changes and removes objects and queues their events.
    void update(site_member& site, IUnknown* antenna, std::int64_t tx_rf);
    // The site leaves its carrier and is forgotten.
    void leave(site_member& site);

    // The carriers and antenna links in creation order.
    std::vector<CCarrier*> carriers() const;
    std::vector<CAntennaLink*> antenna_links() const;
    // The first carrier whose span [Center - Bandwidth/2, Center + Bandwidth/2] holds the frequency.
    CCarrier* find_covering(std::int64_t frequency) const;
    // The carrier the site is on, or null.
    CCarrier* carrier_of(const site_member& site) const;
    const carrier_book& book() const { return m_book; }
    // The satellite goes: every object loses its parent.
    void clear();

private:
    void apply(const std::vector<carrier_book::event>& events);

    CSatellite* m_satellite;
    carrier_book m_book;
    std::unordered_map<carrier_book::id, krx::com::com_ptr<CCarrier>> m_carriers;
    std::unordered_map<carrier_book::id, krx::com::com_ptr<CAntennaLink>> m_links;
    std::unordered_map<carrier_book::id, krx::com::com_ptr<IUnknown>> m_antennas; // book id -> identity
};

} // namespace bandwidth
