// An up-converter: the transmit-side converter of an antenna, shifting its modulators' IF into the
// satellite's uplink RF, with the power limit of the modulators placed on it.
#pragma once

#include "inventory.h"
#include "properties_impl.h"
#include "modem_sites.h"
#include "site_list_store.h"

#include <bandwidth/rf_chain.h>

#include <modulekit/server_interfaces.h>
#include <system/krx.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace bandwidth {

// {78aa46f0-d133-4216-983b-d46ecc797b5f}
inline constexpr CLSID CLSID_upConverter = {
    0x78AA46F0, 0xD133, 0x4216, {0x98, 0x3B, 0xD4, 0x6E, 0xCC, 0x79, 0x7B, 0x5F}};

struct up_converter_data {
    std::u16string name = u"Upconverter 14.25GHz<-1.2GHz";
    std::int32_t inversion = 0;
    std::int64_t if_reference = 1200000000;
    std::int64_t rf_reference = 14250000000;
    std::int64_t bandwidth = 500000000;
    std::int16_t power_limit = 0;

    static up_converter_data from(const UPCONVERTERDATA& data);
    UPCONVERTERDATA view() const;
    void copy_to(UPCONVERTERDATA& data) const;
    rf::converter_steps steps() const { return {inversion, if_reference, rf_reference, bandwidth}; }
};

class CUpConverter : public CComObjectRootGlobalCS,
                     public tree_node<CUpConverter, CAntenna>,
                     public IConnectionPointContainerImpl<CUpConverter>,
                     public IConnectionPointImpl<CUpConverter, &IID_IPropertiesEvents>,
                     public IConnectionPointImpl<CUpConverter, &IID_IUpConverterEvents>,
                     public IMonikerSource,
                     public IUpConverter,
                     public IPersist,
                     public forwarded_services,
                     public properties_impl<CUpConverter>,
                     public IContainer,
                     public site_host {
public:
    BEGIN_COM_MAP(CUpConverter)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IUpConverter)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IProperties)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CUpConverter)
    CONNECTION_POINT_ENTRY(IID_IPropertiesEvents)
    CONNECTION_POINT_ENTRY(IID_IUpConverterEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetMoniker(IMoniker** moniker) override;

    // IUpConverter
    HRESULT GetParent(IAntenna** ppAntenna) override;
    HRESULT ReadData(UPCONVERTERDATA* Data) override;
    HRESULT WriteData(UPCONVERTERDATA* Data) override;
    HRESULT ReadState(UINT depth, UPCONVERTERSTATE* State) override;
    HRESULT InsertModulator(IKwsModulator* Modulator) override;
    HRESULT RemoveModulator(IKwsModulator* Modulator) override;
    HRESULT ReadRfData(UCRFDATA* Data) override;
    HRESULT Destroy() override;

    HRESULT GetClassID(CLSID* clsid) override;

    // IContainer: the modulators.
    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;
    HRESULT CanInsert(IUnknown* punk) override;
    HRESULT Insert(IUnknown* punk) override;

    void check_valid() const;
    const up_converter_data& data() const { return m_data; }
    // Stores the data and a new site picture; under the module lock.
    void set_data(const up_converter_data& data);
    // Sets the parent and takes a new site picture.
    void move_to(CAntenna* antenna);
    // What the modulator sites read of their chain, without the module lock.
    std::shared_ptr<const rf::site_picture> picture() const { return m_picture.load(); }
    // Builds the site picture from the data, the antenna's picture and the satellite's plan.
    void refresh_picture();

    // The sites: every modulator handed its site again and moved to the carrier of its transmit RF; the
    // sites taken off their carriers (a move); the links of their modulators in list order (the save).
    void refresh_sites();
    void invalidate_sites();
    std::vector<std::u16string> site_links() const;
    // The stop, disconnect, unbind and unload steps of the sites, for a removal.
    void release_sites();
    // The stored site list as loaded: the link texts of its modems, kept for the save.
    void adopt_site_links(std::vector<std::u16string> links) { m_site_links = std::move(links); }

    // ...\UpConverters\<binding>
    std::u16string key_path() const;
    void save_values() const;
    // The values; deep: also the site list (rewritten) and the property bag.
    void save(bool deep) const;
    // The site list alone, as placing or taking off a modulator changes it.
    void save_sites() const;
    // The stored site list was written by the save step or read by the load: the next change rewrites it.
    void forget_stored_sites() noexcept { m_stored_sites.forget(); }
    // site_host
    CSatellite* host_satellite() const override;
    IUnknown* host_antenna() const override;
    void* host_interface() override;
    // Bind: the stored links become sites, then every site binds its modem.
    void bind_sites(IBindCtx* context);
    site_list<CModulatorSite, IKwsModulator>& sites() { return m_sites; }

    void read_state(UINT depth, UPCONVERTERSTATE& state);

private:
    up_converter_data m_data;
    // Stored site links not yet made into sites (until Bind), or whose moniker did not parse.
    std::vector<std::u16string> m_site_links;
    mutable stored_site_list m_stored_sites;
    std::atomic<std::shared_ptr<const rf::site_picture>> m_picture{
        std::make_shared<const rf::site_picture>()};
    site_list<CModulatorSite, IKwsModulator> m_sites;
};

} // namespace bandwidth
