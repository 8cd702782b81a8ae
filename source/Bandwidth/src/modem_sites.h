// The modulator and demodulator sites: the bandwidth module's side of a modem placed on a converter. A site
// answers the modem's questions about its place in the RF chain (slot provider, visibility, IF/RF
// translation, transmit power, receive gain) from an immutable view that its converter replaces under the
// module lock, so those calls never take the lock; it listens to the modem's state events and keeps the
// modem on the right carrier of its satellite (carrier_set), under the lock.
#pragma once

#include "carriers.h"

#include <bandwidth/rf_chain.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace bandwidth {

// The classes, from their entries in idl/bandwidth.idl.
using ::CLSID_DemodulatorSite;
using ::CLSID_ModulatorSite;

// What a site reads without the module lock: the chain's picture and the satellite's slot provider (null
// when the converter has no antenna or the antenna no satellite).
struct site_view {
    rf::site_picture picture;
    krx::com::com_ptr<IKwsSlotProvider> provider;
};

// The converter that holds a site, as the site sees it; called under the module lock.
class site_host {
public:
    // The satellite of the converter's antenna, or null.
    virtual CSatellite* host_satellite() const = 0;
    // The COM identity of the converter's antenna, or null.
    virtual IUnknown* host_antenna() const = 0;
    // IUpConverter or IDownConverter of the converter, with a reference added.
    virtual void* host_interface() = 0;

protected:
    ~site_host() = default;
};

// What both sites share; Modem is IKwsModulator or IKwsDemodulator, State its state record.
template <class Modem, class State>
class modem_site_base : public site_member {
public:
    // Set by the converter that creates the site (null once unloaded), with its view.
    void set_host(site_host* host) { m_host = host; }
    site_host* host() const { return m_host; }
    void set_view(std::shared_ptr<const site_view> view) { m_view.store(std::move(view)); }
    // The modem (counted) and its moniker; the moniker comes from the modem's IMonikerSource when none is
    // given.
    void set_modem(Modem* modem, IMoniker* moniker);
    krx::com::com_ptr<Modem> modem_ref() const;
    IUnknown* modem() const override { return m_modem_raw.load(); }
    krx::com::com_ptr<IMoniker> modem_moniker() const override;
    // The stored link text of the modem: its moniker's display name, "(none)" without one. Kept from when
    // the moniker is set, asked again while it has none; under the module lock.
    const std::u16string& link_text() const;
    // Whether that text stays until the moniker is set again.
    bool link_fixed() const { return m_link_fixed; }
    std::int64_t tx_rf() const { return m_tx_rf; }
    const State& state() const { return m_state; }
    DWORD cookie() const { return m_cookie; }
    // The carrier set the site is in, or null.
    CSatellite* placed_on() const { return m_on; }

    // The life-cycle walks' steps for this site (Bind, Update, Unbind, Unload); they throw on failure.
    void bind(IBindCtx* context);
    void update_moniker();
    void unbind();
    void unload();

protected:
    ~modem_site_base() = default;

    std::shared_ptr<const site_view> view() const { return m_view.load(); }
    // The bodies of both sites' GetParent (Converter: IUpConverter or IDownConverter), GetKwsSlotProvider
    // and CalcVisibility (visible: the modem's visibility map over the chain).
    template <class Converter>
    HRESULT get_converter(Converter** converter) const;
    HRESULT get_slot_provider(IKwsSlotProvider** provider) const;
    using visibility_map = rf::chain_result<std::vector<rf::frequency_range>> (*)(const rf::site_picture&,
                                                                                  const rf::frequency_range&);
    HRESULT calc_visibility(KWS_FREQ_MAP* visibility, visibility_map visible) const;
    // The body of both sites' detach: off its carrier, unadvised from the modem's events (events: their
    // IID), the modem's site cleared.
    void detach_modem(REFIID events);
    // Moves the site to the carrier its state and transmit RF name (none: it leaves its carrier).
    void update_carrier(bool placed);
    void leave_carrier();

    site_host* m_host = nullptr;
    std::atomic<std::shared_ptr<const site_view>> m_view;
    mutable std::mutex m_modem_lock; // guards the modem pointer for the calls without the module lock
    krx::com::com_ptr<Modem> m_modem;
    std::atomic<IUnknown*> m_modem_raw{nullptr};
    krx::com::com_ptr<IMoniker> m_moniker;
    // The link text, written with m_moniker and read under the module lock; not fixed while the modem
    // gave no moniker that names it.
    mutable std::u16string m_link{u"(none)"};
    bool m_link_fixed = true;
    DWORD m_cookie = 0;
    State m_state{};
    std::int64_t m_tx_rf = 0;
    CSatellite* m_on = nullptr;
};

class CModulatorSite : public CComObjectRootGlobalCS,
                       public CComCoClass<CModulatorSite, &CLSID_ModulatorSite>,
                       public forwarded_services,
                       public IModulatorSite,
                       public IKwsModulatorSite,
                       public IKwsModulatorEvents,
                       public modem_site_base<IKwsModulator, KWS_MOD_STATE> {
public:
    BEGIN_COM_MAP(CModulatorSite)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IModulatorSite)
    COM_INTERFACE_ENTRY(IKwsModulatorSite)
    COM_INTERFACE_ENTRY(IKwsModemSite)
    COM_INTERFACE_ENTRY(IKwsModulatorEvents)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    // IModulatorSite
    HRESULT GetParent(IUpConverter** ppConverter) override;
    // IKwsModemSite
    HRESULT GetKwsSlotProvider(IKwsSlotProvider** Provider) override;
    HRESULT CalcVisibility(KWS_FREQ_MAP* Visibility) override;
    HRESULT IfToTxRf(LONGLONG If, LONGLONG* pTxRf) override;
    HRESULT TxRfToIf(LONGLONG TxRf, LONGLONG* pIf) override;
    // IKwsModulatorSite
    HRESULT CalcTxPower(KWS_POWER_STATE* Old, SHORT OldPower, KWS_POWER_STATE* New, SHORT* NewPower) override;
    HRESULT EnumCarrierPeers(IEnumUnknown** ppenum) override;
    // IKwsModulatorEvents
    HRESULT OnKwsModStateChanged(KWS_MOD_STATE* pNewState) override;
    HRESULT OnKwsModDestroyed() override { return S_OK; }

    site_kind kind() const override { return site_kind::modulator; }
    IUnknown* site_identity() override { return static_cast<IModulatorSite*>(this); }
    member_state member() const override { return {m_state.Bandwidth, no_ebno}; }

    // Under the module lock; they throw on failure.
    void attach();
    void detach();
    // The converter's, antenna's or satellite's data changed: the modem reads its site again, the site
    // recomputes its transmit RF and carrier.
    void refresh();
    // The antenna moved to another satellite: the state is forgotten and the site leaves its carrier.
    void forget_state();
    void update_tx_rf();
    void update_carrier() { modem_site_base::update_carrier(rf::places(m_state)); }
};

class CDemodulatorSite : public CComObjectRootGlobalCS,
                         public CComCoClass<CDemodulatorSite, &CLSID_DemodulatorSite>,
                         public IDemodulatorSite,
                         public IKwsDemodulatorSite,
                         public IKwsDemodulatorEvents,
                         public modem_site_base<IKwsDemodulator, KWS_DEMOD_STATE> {
public:
    BEGIN_COM_MAP(CDemodulatorSite)
    COM_INTERFACE_ENTRY(IDemodulatorSite)
    COM_INTERFACE_ENTRY(IKwsDemodulatorSite)
    COM_INTERFACE_ENTRY(IKwsModemSite)
    COM_INTERFACE_ENTRY(IKwsDemodulatorEvents)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    HRESULT GetParent(IDownConverter** ppConverter) override;
    HRESULT GetKwsSlotProvider(IKwsSlotProvider** Provider) override;
    HRESULT CalcVisibility(KWS_FREQ_MAP* Visibility) override;
    HRESULT IfToTxRf(LONGLONG If, LONGLONG* pTxRf) override;
    HRESULT TxRfToIf(LONGLONG TxRf, LONGLONG* pIf) override;
    HRESULT GetRxGain(SHORT* pGain) override;
    HRESULT EnumCarrierPeers(IEnumUnknown** ppenum) override;
    HRESULT OnKwsDemodStateChanged(KWS_DEMOD_STATE* pNewState) override;
    HRESULT OnKwsDemodDestroyed() override { return S_OK; }

    site_kind kind() const override { return site_kind::demodulator; }
    IUnknown* site_identity() override { return static_cast<IDemodulatorSite*>(this); }
    member_state member() const override { return {m_state.Bandwidth, m_state.EbN0}; }

    void attach();
    void detach();
    void refresh();
    void forget_state();
    void update_tx_rf();
    void update_carrier() { modem_site_base::update_carrier(rf::places(m_state)); }
};

} // namespace bandwidth

namespace bandwidth {

// A converter's view for its sites: its picture and its satellite's slot provider.
std::shared_ptr<const site_view> make_site_view(const rf::site_picture& picture, CSatellite* satellite);

// A converter's sites in list order, one reference each, and the links of the stored sites that a life-cycle
// walk took out, which the save writes back. Site is CModulatorSite or CDemodulatorSite, Modem its modem
// interface. Everything runs under the module lock; the steps throw on failure.
template <class Site, class Modem>
class site_list {
public:
    ~site_list() { release(); }

    // A new site for the modem, appended and attached (a failing attach leaves it in the list).
    Site* insert(site_host* host, Modem* modem, std::shared_ptr<const site_view> view);
    // A stored site: its modem's moniker only, bound and attached by the walks.
    void add_loaded(site_host* host, IMoniker* moniker, std::shared_ptr<const site_view> view);
    // The first site of the modem, taken out of the list (null: none); the caller detaches it.
    krx::com::com_ptr<Site> take(IUnknown* modem);
    // Every site gets the view.
    void publish(const std::shared_ptr<const site_view>& view);
    // The modems read their sites again and the sites move to the carriers of their transmit RF.
    void refresh();
    // The antenna moved: the sites forget their states and leave their carriers.
    void invalidate();
    // The display names of the sites' modem monikers, then of the set-aside ones.
    std::vector<std::u16string> links() const;
    // The same texts appended to out, valid until the list or a site's modem changes.
    void link_views(std::vector<std::u16string_view>& out) const;
    std::vector<IUnknown*> modems() const;
    std::size_t size() const { return m_sites.size(); }
    const std::vector<Site*>& sites() const { return m_sites; }
    // Moves with every change of the list, of its sites' modems and of their links.
    std::uint64_t changes() const { return m_changes; }
    bool holds_set_aside() const { return !m_set_aside.empty(); }
    // No link set aside, and every site's link fixed.
    bool plain() const;

    // The life-cycle walks: a site that fails Bind, Update or its attach leaves the list.
    void bind(IBindCtx* context);
    void attach_all();
    void detach_all();
    void update();
    void unbind();
    // Detaches and unloads every site and empties the list.
    void release();

private:
    void set_aside(std::size_t index);

    std::vector<Site*> m_sites;
    struct set_aside_link {
        krx::com::com_ptr<IMoniker> moniker;
        std::u16string link;
    };
    std::vector<set_aside_link> m_set_aside;
    std::uint64_t m_changes = 0;
};

} // namespace bandwidth
