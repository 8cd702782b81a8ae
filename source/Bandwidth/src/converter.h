// What the up- and down-converter share (CConverter): the data and the site picture, the sites of its
// modems and their stored list, the registry values, and the COM faces IMonikerSource, IPersist, IContainer
// and every method of the converter's interface but its modems' insertion and removal, which the final
// class names after its modems and passes to insert_site and remove_site.
//
// Every method of the converter's interface holds the module lock (CComObjectRootGlobalCS) for its whole
// body and first checks that the converter is valid; the modem sites read the picture without the lock.
// T is the final class, which keeps its COM and connection-point maps; M gives its records, interfaces and
// names (up_converter_model, down_converter_model). The members are defined and instantiated for both in
// converter.cpp.
#pragma once

#include "inventory.h"
#include "modem_sites.h"
#include "properties_impl.h"
#include "site_list_store.h"

#include <bandwidth/database_record.h>
#include <bandwidth/registry_values.h>
#include <bandwidth/rf_chain.h>

#include <modulekit/server_interfaces.h>
#include <system/krx.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace bandwidth {

template <class T, class M>
class CConverter : public CComObjectRootGlobalCS,
                   public tree_node<T, CAntenna>,
                   public IConnectionPointContainerImpl<T>,
                   public IConnectionPointImpl<T, &IID_IPropertiesEvents>,
                   public IConnectionPointImpl<T, M::events_iid>,
                   public IMonikerSource,
                   public M::converter_interface,
                   public IPersist,
                   public forwarded_services,
                   public properties_impl<T>,
                   public IContainer,
                   public site_host {
    using converter_interface = typename M::converter_interface;
    using events_interface = typename M::events_interface;
    using data_type = typename M::data;
    using data_record = typename M::data_record;
    using state_record = typename M::state_record;
    using rf_record = typename M::rf_record;
    using modem_type = typename M::modem_interface;
    using site_type = typename M::site;

public:
    HRESULT GetMoniker(IMoniker** moniker) override;

    // The converter's interface
    HRESULT GetParent(IAntenna** ppAntenna) override;
    HRESULT ReadData(data_record* Data) override;
    HRESULT WriteData(data_record* Data) override;
    HRESULT ReadState(UINT depth, state_record* State) override;
    HRESULT ReadRfData(rf_record* Data) override;
    HRESULT Destroy() override;

    HRESULT GetClassID(CLSID* clsid) override;

    // IContainer: the modems.
    HRESULT EnumContained(IEnumUnknown** ppenum) override;
    HRESULT ContainedCount(LONG* pCount) override;
    HRESULT CanInsert(IUnknown* punk) override;
    HRESULT Insert(IUnknown* punk) override;

    void check_valid() const;
    const data_type& data() const { return m_data; }
    // Stores the data and a new site picture; under the module lock.
    void set_data(const data_type& data);
    // Sets the parent and takes a new site picture.
    void move_to(CAntenna* antenna);
    // What the modem sites read of their chain, without the module lock.
    std::shared_ptr<const rf::site_picture> picture() const { return m_picture.load(); }
    // Builds the site picture from the data, the antenna's picture and the satellite's plan.
    void refresh_picture();

    // The sites: every modem handed its site again and moved to the carrier of its transmit RF; the sites
    // taken off their carriers (a move); the links of their modems in list order (the save).
    void refresh_sites();
    void invalidate_sites();
    std::vector<std::u16string> site_links() const;
    // The stop, disconnect, unbind and unload steps of the sites, for a removal.
    void release_sites();
    // The stored site list as loaded: the link texts of its modems, kept for the save.
    void adopt_site_links(std::vector<std::u16string> links) { m_site_links = std::move(links); }

    // ...\<UpConverters|DownConverters>\<binding>
    std::u16string key_path() const;
    void save_values() const;
    // The values; deep: also the site list (rewritten) and the property bag.
    void save(bool deep) const;
    // The site list alone, as placing or taking off a modem changes it (change: what that did, when it
    // is known).
    void save_sites(const stored_site_list::list_change* change = nullptr) const;
    // The stored site list was written by the save step or read by the load: the next change rewrites it.
    void forget_stored_sites() noexcept { m_stored_sites.forget(); }
    // site_host
    CSatellite* host_satellite() const override;
    IUnknown* host_antenna() const override;
    void* host_interface() override;
    // Bind: the stored links become sites, then every site binds its modem.
    void bind_sites(IBindCtx* context);
    site_list<site_type, modem_type>& sites() { return m_sites; }

    void read_state(UINT depth, state_record& state);

protected:
    ~CConverter() = default;

    // The bodies of InsertModulator and RemoveModulator (InsertDemodulator, RemoveDemodulator).
    HRESULT insert_site(modem_type* modem);
    HRESULT remove_site(modem_type* modem);

private:
    T* self() { return static_cast<T*>(this); }

    data_type m_data;
    // Stored site links not yet made into sites (until Bind), or whose moniker did not parse.
    std::vector<std::u16string> m_site_links;
    mutable stored_site_list m_stored_sites;
    std::atomic<std::shared_ptr<const rf::site_picture>> m_picture{
        std::make_shared<const rf::site_picture>()};
    site_list<site_type, modem_type> m_sites;
};

} // namespace bandwidth
