// A down-converter: the receive-side converter of an antenna, shifting the downlink RF it receives into its
// demodulators' IF.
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

// {f3e216bd-9499-40a3-9294-79adc8f7a923}
inline constexpr CLSID CLSID_downConverter = {
    0xF3E216BD, 0x9499, 0x40A3, {0x92, 0x94, 0x79, 0xAD, 0xC8, 0xF7, 0xA9, 0x23}};

struct down_converter_data {
    std::u16string name = u"Downconverter 1.2GHz<-12.275GHz";
    std::int32_t inversion = 0;
    std::int64_t if_reference = 1200000000;
    std::int64_t rf_reference = 12275000000;
    std::int64_t bandwidth = 500000000;

    static down_converter_data from(const DOWNCONVERTERDATA& data);
    DOWNCONVERTERDATA view() const;
    void copy_to(DOWNCONVERTERDATA& data) const;
    rf::converter_steps steps() const { return {inversion, if_reference, rf_reference, bandwidth}; }
};

class CDownConverter : public CComObjectRootGlobalCS,
                       public tree_node<CDownConverter, CAntenna>,
                       public IConnectionPointContainerImpl<CDownConverter>,
                       public IConnectionPointImpl<CDownConverter, &IID_IPropertiesEvents>,
                       public IConnectionPointImpl<CDownConverter, &IID_IDownConverterEvents>,
                       public IMonikerSource,
                       public IDownConverter,
                       public IPersist,
                       public forwarded_services,
                       public properties_impl<CDownConverter>,
                       public IContainer,
                       public site_host {
public:
    BEGIN_COM_MAP(CDownConverter)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IDownConverter)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IProperties)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CDownConverter)
    CONNECTION_POINT_ENTRY(IID_IPropertiesEvents)
    CONNECTION_POINT_ENTRY(IID_IDownConverterEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetMoniker(IMoniker** moniker) override;

    // IDownConverter
    HRESULT GetParent(IAntenna** ppAntenna) override;
    HRESULT ReadData(DOWNCONVERTERDATA* Data) override;
    HRESULT WriteData(DOWNCONVERTERDATA* Data) override;
    HRESULT ReadState(UINT depth, DOWNCONVERTERSTATE* State) override;
    HRESULT InsertDemodulator(IKwsDemodulator* Demodulator) override;
    HRESULT RemoveDemodulator(IKwsDemodulator* Demodulator) override;
    HRESULT ReadRfData(DCRFDATA* Data) override;
    HRESULT Destroy() override;

    HRESULT GetClassID(CLSID* clsid) override;

    // IContainer: the demodulators.
    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;
    HRESULT CanInsert(IUnknown* punk) override;
    HRESULT Insert(IUnknown* punk) override;

    void check_valid() const;
    const down_converter_data& data() const { return m_data; }
    // Stores the data and a new site picture; under the module lock.
    void set_data(const down_converter_data& data);
    // Sets the parent and takes a new site picture.
    void move_to(CAntenna* antenna);
    // What the demodulator sites read of their chain, without the module lock.
    std::shared_ptr<const rf::site_picture> picture() const { return m_picture.load(); }
    // Builds the site picture from the data, the antenna's picture and the satellite's plan.
    void refresh_picture();

    // The sites: every demodulator handed its site again and moved to the carrier of its transmit RF; the
    // sites taken off their carriers (a move); the links of their demodulators in list order (the save).
    void refresh_sites();
    void invalidate_sites();
    std::vector<std::u16string> site_links() const;
    // The stop, disconnect, unbind and unload steps of the sites, for a removal.
    void release_sites();
    // The stored site list as loaded: the link texts of its modems, kept for the save.
    void adopt_site_links(std::vector<std::u16string> links) { m_site_links = std::move(links); }

    // ...\DownConverters\<binding>
    std::u16string key_path() const;
    void save_values() const;
    // The values; deep: also the site list (rewritten) and the property bag.
    void save(bool deep) const;
    // The site list alone, as placing or taking off a demodulator changes it.
    void save_sites() const;
    // The stored site list was written by the save step or read by the load: the next change rewrites it.
    void forget_stored_sites() noexcept { m_stored_sites.forget(); }
    // site_host
    CSatellite* host_satellite() const override;
    IUnknown* host_antenna() const override;
    void* host_interface() override;
    // Bind: the stored links become sites, then every site binds its modem.
    void bind_sites(IBindCtx* context);
    site_list<CDemodulatorSite, IKwsDemodulator>& sites() { return m_sites; }

    void read_state(UINT depth, DOWNCONVERTERSTATE& state);

private:
    down_converter_data m_data;
    // Stored site links not yet made into sites (until Bind), or whose moniker did not parse.
    std::vector<std::u16string> m_site_links;
    mutable stored_site_list m_stored_sites;
    std::atomic<std::shared_ptr<const rf::site_picture>> m_picture{
        std::make_shared<const rf::site_picture>()};
    site_list<CDemodulatorSite, IKwsDemodulator> m_sites;
};

} // namespace bandwidth
