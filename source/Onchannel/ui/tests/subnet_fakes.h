// What the tests of the subnet's in-band part share: the plug-in loaded as panekit loads it, its category
// part over a managed subnet, and fakes of the server's objects that record the calls the part makes: the
// managed subnet with its units, the in-band extension with its events' connection point, modems that name
// themselves, and one object standing for the whole RF chain from a modulator's site to the carrier.
#pragma once

#include <panekit/rows.h>
#include <panekit/testing/plugin_kit.h>
#include <panekit/ui.h>
#include <panekit/testing/ui_notimpl.h>
#include <krx/testing/build_file.h>

#include <Bandwidth/bandwidth.h>
#include <Bandwidth/testing/bandwidth_notimpl.h>
#include <Bandwidth/bandwidth_shared.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <inband/inband_subnet.h>
#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <subnet/subnet.h>
#include <subnet/testing/subnet_notimpl.h>
#include <system/ip_model.h>
#include <system/object_service.h>
#include <win/atlcom.h>
#include <win/atlenum.h>
#include <win/combaseapi.h>
#include <win/library.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>
#include <xolm/xolm_shared.h>
#include <xolm/testing/xolm_shared_notimpl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace onchannel_console_testing {

using krx::com::com_ptr;

// The plug-in, loaded once as panekit loads it.
struct plugin : panekit::testing::ui_plugin {
    static const plugin& get() {
        static const plugin loaded{panekit::testing::ui_plugin::load(KRX_ONCHANNEL_UI)};
        return loaded;
    }
};

using panekit::testing::make_object;
using panekit::testing::owner_window; // the menu context's owner
using panekit::testing::refuse;

inline HRESULT enumerate(const std::vector<IUnknown*>& items, IEnumUnknown** result) {
    return krx::com::create_enumerator(items, result);
}

// A name through ui::IInformation, as the console's modems have (the alternative wording asked).
class self_named : public krx::testing::notimpl<ui::IInformation> {
public:
    HRESULT QueryName(DWORD kind, LPWSTR buffer, UINT length) override {
        if (!buffer || length == 0)
            return E_POINTER;
        if (kind != 0x80000000u)
            return E_UNEXPECTED;
        const std::u16string text = name.substr(0, length - 1);
        text.copy(buffer, text.size());
        buffer[text.size()] = 0;
        return S_OK;
    }

    std::u16string name;
};

template <class M>
class modem_base : public krx::testing::notimpl<M> {
public:
    HRESULT GetKwsModemSite(IKwsModemSite** site) override {
        *site = nullptr;
        if (FAILED(site_answer))
            return site_answer;
        if (this->site)
            this->site->AddRef();
        *site = this->site;
        return S_OK;
    }

    IKwsModemSite* site = nullptr;
    HRESULT site_answer = S_OK;
};

// A remote modulator: its state as the device gives it, its site, and the face of its device UI that
// writes extra blocks as text (offered when asked for, as a device UI part would answer it).
class fake_modulator : public CComObjectRootEx<CComMultiThreadModel>,
                       public modem_base<IKwsIbModulator>,
                       public self_named,
                       public krx::testing::notimpl<ui::IKwsExtraUI> {
public:
    BEGIN_COM_MAP(fake_modulator)
    COM_INTERFACE_ENTRY(IKwsIbModulator)
    COM_INTERFACE_ENTRY(IKwsModulator)
    COM_INTERFACE_ENTRY(IKwsModem)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY_FUNC(ui::IID_IKwsExtraUI, 0, extra_face)
    END_COM_MAP()

    static HRESULT extra_face(void* self, REFIID, void** result, DWORD_PTR) {
        auto* modulator = static_cast<fake_modulator*>(self);
        *result = nullptr;
        if (!modulator->offers_extra_ui)
            return E_NOINTERFACE;
        *result = static_cast<ui::IKwsExtraUI*>(modulator);
        modulator->AddRef();
        return S_OK;
    }

    HRESULT GetExtraSize(ULONG* size) override {
        *size = 4;
        return S_OK;
    }
    // Type 9, the rest zero; E_UNEXPECTED for a block of another size.
    HRESULT GetDefaultExtra(BYTE* block, ULONG size) override {
        if (size != 4 || !block)
            return E_UNEXPECTED;
        std::fill_n(block, 4, BYTE{0});
        block[0] = 9;
        return S_OK;
    }
    // make_editor's answer; E_NOTIMPL without it.
    HRESULT CreateExtraEditor(BYTE* block, ULONG size, IUnknown** editor) override {
        return make_editor ? make_editor(block, size, editor) : E_NOTIMPL;
    }
    // "type 3, 4 bytes" for a block of 4 bytes; E_UNEXPECTED for any other size.
    HRESULT FormatExtra(BYTE* block, ULONG size, WCHAR* text, ULONG length) override {
        if (size != 4 || !block || length < 32)
            return E_UNEXPECTED;
        const std::u16string shown =
            u"type " + std::u16string(1, static_cast<char16_t>(u'0' + block[0])) + u", 4 bytes";
        shown.copy(text, shown.size());
        text[shown.size()] = 0;
        return S_OK;
    }

    bool offers_extra_ui = true;
    std::function<HRESULT(BYTE*, ULONG, IUnknown**)> make_editor;

    HRESULT GetKwsModState(KWS_MOD_STATE* out) override {
        if (FAILED(state_answer))
            return state_answer;
        *out = state;
        out->Extra = {static_cast<ULONG>(extra.size()), nullptr};
        if (!extra.empty()) {
            out->Extra.Data = static_cast<BYTE*>(CoTaskMemAlloc(extra.size()));
            std::copy(extra.begin(), extra.end(), out->Extra.Data);
        }
        return S_OK;
    }

    // On at 70MHz IF, 512Kbps, -12.5dBm, with an extra block.
    KWS_MOD_STATE state{0x11F, 70000000, 600000, 512000, -1250, 1, 0, {}};
    std::vector<BYTE> extra{3, 1, 2, 0};
    HRESULT state_answer = S_OK;
};

// A modem that is not an in-band modulator (a plain modulator, or a demodulator).
class fake_demodulator : public CComObjectRootEx<CComMultiThreadModel>,
                         public modem_base<IKwsDemodulator>,
                         public self_named {
public:
    BEGIN_COM_MAP(fake_demodulator)
    COM_INTERFACE_ENTRY(IKwsDemodulator)
    COM_INTERFACE_ENTRY(IKwsModem)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()
};

// A unit of the subnet and its modulators.
class fake_unit : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IKwsUnit> {
public:
    BEGIN_COM_MAP(fake_unit)
    COM_INTERFACE_ENTRY(IKwsUnit)
    END_COM_MAP()
    HRESULT EnumModulators(IEnumUnknown** result) override { return enumerate(modulators, result); }

    std::vector<IUnknown*> modulators;
};

// The RF chain of a modulator in one object: its site (IF to RF adding 13.05GHz), the up-converter, the
// antenna, the satellite and the carrier found at the RF frequency, each the parent of the one before.
class fake_chain : public CComObjectRootEx<CComMultiThreadModel>,
                   public krx::testing::notimpl<IKwsModemSite>,
                   public krx::testing::notimpl<IModulatorSite>,
                   public krx::testing::notimpl<IUpConverter>,
                   public krx::testing::notimpl<IAntenna>,
                   public krx::testing::notimpl<ISatellite>,
                   public krx::testing::notimpl<ICarrier> {
public:
    BEGIN_COM_MAP(fake_chain)
    COM_INTERFACE_ENTRY(IKwsModemSite)
    COM_INTERFACE_ENTRY_FUNC(IID_IModulatorSite, 0, chain_link)
    COM_INTERFACE_ENTRY(IUpConverter)
    COM_INTERFACE_ENTRY(IAntenna)
    COM_INTERFACE_ENTRY(ISatellite)
    COM_INTERFACE_ENTRY(ICarrier)
    END_COM_MAP()

    static HRESULT chain_link(void* self, REFIID, void** result, DWORD_PTR) {
        auto* chain = static_cast<fake_chain*>(self);
        *result = nullptr;
        if (!chain->linked)
            return E_NOINTERFACE;
        *result = static_cast<IModulatorSite*>(chain);
        chain->AddRef();
        return S_OK;
    }

    // IKwsModemSite
    HRESULT IfToTxRf(LONGLONG in, LONGLONG* rf) override {
        if (FAILED(rf_answer))
            return rf_answer;
        *rf = in + 13050000000;
        return S_OK;
    }
    // The parents, each this object.
    HRESULT GetParent(IUpConverter** out) override { return parent(static_cast<IUpConverter*>(this), out); }
    HRESULT GetParent(IAntenna** out) override { return parent(static_cast<IAntenna*>(this), out); }
    HRESULT GetParent(ISatellite** out) override { return parent(static_cast<ISatellite*>(this), out); }
    HRESULT FindCarrier(LONGLONG frequency, ICarrier** out) override {
        carrier_asked.push_back(frequency);
        *out = nullptr;
        if (!has_carrier)
            return refuse(u"No carrier there.");
        return parent(static_cast<ICarrier*>(this), out);
    }
    HRESULT EnumDemodulators(IEnumUnknown** result) override { return enumerate(demodulators, result); }

    HRESULT rf_answer = S_OK;
    bool linked = true;
    bool has_carrier = true;
    std::vector<IUnknown*> demodulators;
    std::vector<LONGLONG> carrier_asked;

private:
    template <class I>
    HRESULT parent(I* face, I** out) {
        face->AddRef();
        *out = face;
        return S_OK;
    }
};

// What SetPolicy was given, copied.
struct written_data {
    IKwsIbModulator* modulator;
    IKwsDemodulator* uplink_demodulator;
    std::vector<BYTE> home_extra;
    std::vector<BYTE> policy_extra;
    SHORT power;
    LONG bit_rate;
    LONGLONG frequency;
    LONG enables[4];
};

// The policy part of what SetPolicy was given, copied.
struct written_policy {
    LONG excess, minimum, maximum;
    std::vector<std::vector<LONG>> applications;                       // type, enable, minimum, maximum
    std::vector<std::tuple<ULONG, std::u16string, LONG, ULONG>> lists; // address, name, enabled, sites
    std::vector<std::vector<BYTE>> domain_extras;
    IKwsIbModulator* downlink_modulator;
    std::vector<IKwsSlotProvider*> domains;
};

inline written_policy written_policy_of(const IBS_SUBNET_DATA& d) {
    written_policy w{d.Policy.Excess, d.Policy.Minimum, d.Policy.Maximum, {}, {}, {}, d.Home.Modulator, {}};
    for (ULONG i = 0; i < d.Policy.ApplicationCount; ++i) {
        const IBS_APPLICATION_POLICY& a = d.Policy.Applications[i];
        w.applications.push_back({a.Type, a.Enable, a.Minimum, a.Maximum});
    }
    for (ULONG i = 0; i < d.Policy.DistributionCount; ++i) {
        const IBS_DISTRIBUTION_ENTRY& e = d.Policy.Distribution[i];
        w.lists.emplace_back(e.Address, e.Name ? e.Name : u"", e.Enabled, e.MemberCount);
    }
    for (ULONG i = 0; i < d.DomainExtraCount; ++i) {
        const KWS_EXTRA& e = d.DomainExtras[i].Extra;
        w.domain_extras.push_back(e.Data ? std::vector<BYTE>(e.Data, e.Data + e.Size) : std::vector<BYTE>{});
        w.domains.push_back(d.DomainExtras[i].Provider);
    }
    return w;
}

// The in-band extension of a subnet: its state, the calls made on it, and its events' connection point.
class fake_extension : public CComObjectRootEx<CComMultiThreadModel>,
                       public IOnchannelSubnet,
                       public IConnectionPointContainerImpl<fake_extension>,
                       public IConnectionPointImpl<fake_extension, &IID_IOnchannelSubnetEvents> {
public:
    using events_point = IConnectionPointImpl<fake_extension, &IID_IOnchannelSubnetEvents>;

    BEGIN_COM_MAP(fake_extension)
    COM_INTERFACE_ENTRY(IOnchannelSubnet)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_extension)
    CONNECTION_POINT_ENTRY(IID_IOnchannelSubnetEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetPolicy(IBS_SUBNET_DATA* data) override {
        calls.push_back("GetPolicy");
        if (!give_policy)
            return E_NOTIMPL;
        *data = IBS_SUBNET_DATA{};
        give_policy(*data);
        return S_OK;
    }
    HRESULT SetPolicy(IBS_SUBNET_DATA* data) override {
        calls.push_back("SetPolicy");
        if (policy_refusal)
            return refuse(policy_refusal);
        written_policies.push_back(written_policy_of(*data));
        const auto bytes = [](const KWS_EXTRA& e) {
            return e.Data ? std::vector<BYTE>(e.Data, e.Data + e.Size) : std::vector<BYTE>{};
        };
        const IBS_POLICY& p = data->Policy;
        written.push_back({data->Modulator,
                           data->Home.Demodulator,
                           bytes(data->Home.Extra),
                           bytes(p.Extra),
                           data->Home.Power,
                           data->Home.BitRate,
                           data->Home.Frequency,
                           {p.EnableLoad, p.EnablePelp, p.EnableManual, p.EnableScheduled}});
        return S_OK;
    }
    HRESULT GetState(IBS_SUBNET_STATE* out) override {
        ++state_reads;
        if (FAILED(state_answer))
            return refuse(u"The state cannot be read.", state_answer);
        *out = IBS_SUBNET_STATE{};
        out->Current = current;
        out->Current.Extra = {static_cast<ULONG>(extra.size()), nullptr};
        if (!extra.empty()) {
            out->Current.Extra.Data = static_cast<BYTE*>(CoTaskMemAlloc(extra.size()));
            std::copy(extra.begin(), extra.end(), out->Current.Extra.Data);
        }
        out->Current.Demodulator = nullptr;
        out->Modulator = modulator;
        if (modulator)
            modulator->AddRef();
        return S_OK;
    }
    HRESULT RevertUplink() override { return switch_call("RevertUplink"); }
    HRESULT ResetUplink() override { return switch_call("ResetUplink"); }
    HRESULT ResizeUplink(LONG bit_rate, KWS_EXTRA* extra_block) override {
        resized_to.push_back(bit_rate);
        resized_extra.push_back(
            extra_block ? std::vector<BYTE>(extra_block->Data, extra_block->Data + extra_block->Size)
                        : std::vector<BYTE>{});
        resized_without_extra.push_back(extra_block == nullptr);
        return switch_call("ResizeUplink");
    }
    HRESULT ClearFailure() override {
        calls.push_back("ClearFailure");
        return clear_refusal ? refuse(clear_refusal) : S_OK;
    }

    HRESULT switch_call(const char* name) {
        if (during_switch)
            during_switch();
        calls.push_back(name);
        return switch_refusal ? refuse(switch_refusal) : S_OK;
    }

    std::size_t listeners() {
        Lock();
        const std::size_t n = events_point::connections().size();
        Unlock();
        return n;
    }
    std::vector<com_ptr<IOnchannelSubnetEvents>> sinks() {
        std::vector<com_ptr<IOnchannelSubnetEvents>> all;
        Lock();
        for (auto& c : events_point::connections()) {
            com_ptr<IOnchannelSubnetEvents> sink;
            c.sink->QueryInterface(IID_IOnchannelSubnetEvents, sink.put_void());
            all.push_back(sink);
        }
        Unlock();
        return all;
    }

    IBS_CURRENT_STATE current{2, {}, 2, 512000, 600000, 14300000000, nullptr};
    std::vector<BYTE> extra;
    IKwsIbModulator* modulator = nullptr;
    HRESULT state_answer = S_OK;
    int state_reads = 0;
    std::vector<std::string> calls;
    std::vector<written_data> written;
    std::vector<LONG> resized_to;
    std::vector<std::vector<BYTE>> resized_extra;
    std::vector<bool> resized_without_extra;
    const char16_t* clear_refusal = nullptr;
    const char16_t* switch_refusal = nullptr;
    // Fills GetPolicy's record with task memory and references, as the service does.
    std::function<void(IBS_SUBNET_DATA&)> give_policy;
    const char16_t* policy_refusal = nullptr;
    std::vector<written_policy> written_policies;
    // Runs on the caller's thread inside every switch call, before it answers.
    std::function<void()> during_switch;
};

// A frequency domain with a name.
class fake_domain : public CComObjectRootEx<CComMultiThreadModel>,
                    public krx::testing::notimpl<IKwsSlotProvider>,
                    public self_named {
public:
    BEGIN_COM_MAP(fake_domain)
    COM_INTERFACE_ENTRY(IKwsSlotProvider)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()
    HRESULT QueryName(DWORD kind, LPWSTR buffer, UINT length) override {
        return self_named::QueryName(kind | 0x80000000u, buffer, length);
    }
};

// The server's root object as a choice sees it: a named container of the objects below it.
class fake_root : public CComObjectRootEx<CComMultiThreadModel>,
                  public krx::testing::notimpl<ui::INode2>,
                  public self_named {
public:
    BEGIN_COM_MAP(fake_root)
    COM_INTERFACE_ENTRY(ui::INode2)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()
    HRESULT QueryName(DWORD kind, LPWSTR buffer, UINT length) override {
        return self_named::QueryName(kind | 0x80000000u, buffer, length);
    }
    HRESULT EnumChildren(DWORD, IEnumUnknown** result) override { return enumerate(children, result); }

    std::vector<IUnknown*> children;
};

// The subnet service's manager, only as the root of a choice.
class fake_subnet_manager : public CComObjectRootEx<CComMultiThreadModel>,
                            public krx::testing::notimpl<ISubnetManager> {
public:
    BEGIN_COM_MAP(fake_subnet_manager)
    COM_INTERFACE_ENTRY(ISubnetManager)
    END_COM_MAP()
};

// A managed subnet: its nodes, and the in-band extension it holds, creates and destroys.
class fake_subnet : public CComObjectRootEx<CComMultiThreadModel>,
                    public krx::testing::notimpl<IManagedSubnet>,
                    public IServiceProvider {
public:
    BEGIN_COM_MAP(fake_subnet)
    COM_INTERFACE_ENTRY(IManagedSubnet)
    COM_INTERFACE_ENTRY(IIpSubnet)
    COM_INTERFACE_ENTRY_FUNC(IID_IServiceProvider, 0, services_face)
    END_COM_MAP()

    // The server's services, offered only with a root object.
    static HRESULT services_face(void* self, REFIID, void** result, DWORD_PTR) {
        auto* subnet = static_cast<fake_subnet*>(self);
        *result = nullptr;
        if (!subnet->root)
            return E_NOINTERFACE;
        *result = static_cast<IServiceProvider*>(subnet);
        subnet->AddRef();
        return S_OK;
    }
    // The object service answers its second id with itself.
    HRESULT QueryService(REFGUID service, REFIID iid, void** result) override {
        *result = nullptr;
        if (!IsEqualGUID(service, SID_ObjectService))
            return E_FAIL;
        return root->QueryInterface(iid, result);
    }

    HRESULT GetAddress(FULL_IP_ADDRESS* address) override {
        *address = {0x0A080400, 0xFFFFFF00};
        return S_OK;
    }
    HRESULT EnumNodes(IEnumUnknown** result) override {
        if (nodes_refusal)
            return refuse(nodes_refusal);
        return enumerate(nodes, result);
    }
    HRESULT GetManager(ISubnetManager** result) override {
        *result = manager;
        if (!manager)
            return E_NOTIMPL;
        manager->AddRef();
        return S_OK;
    }
    HRESULT FindExtension(REFCLSID, REFIID iid, void** result) override {
        *result = nullptr;
        if (!extension)
            return E_FAIL;
        return extension->QueryInterface(iid, result);
    }
    HRESULT CreateExtension(REFCLSID clsid, REFIID iid, void** result) override {
        created.push_back(clsid);
        *result = nullptr;
        if (create_refusal)
            return refuse(create_refusal);
        extension = make_object<fake_extension>();
        extension->modulator = next_modulator;
        return extension->QueryInterface(iid, result);
    }
    HRESULT DestroyExtension(REFCLSID) override {
        listeners_when_destroyed.push_back(extension ? extension->listeners() : 0);
        if (destroy_refusal)
            return refuse(destroy_refusal);
        extension.reset();
        return S_OK;
    }

    com_ptr<fake_extension> extension;
    ISubnetManager* manager = nullptr;
    IUnknown* root = nullptr;
    IKwsIbModulator* next_modulator = nullptr;
    std::vector<IUnknown*> nodes;
    std::vector<CLSID> created;
    std::vector<std::size_t> listeners_when_destroyed;
    const char16_t* nodes_refusal = nullptr;
    const char16_t* create_refusal = nullptr;
    const char16_t* destroy_refusal = nullptr;
};

// A console's sink of the part's column events.
class console_sink : public CComObjectRootEx<CComMultiThreadModel>, public ui::IItemStatusEvents {
public:
    BEGIN_COM_MAP(console_sink)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    END_COM_MAP()
    HRESULT StatusChanged(IUnknown*, LONG) override { return S_OK; }
    HRESULT ColumnChanged(IUnknown* source, ULONG column) override {
        sources.push_back(source);
        columns.push_back(column);
        return S_OK;
    }
    std::vector<IUnknown*> sources;
    std::vector<ULONG> columns;
};

// The in-band part over a subnet object, made by the loaded plug-in's category creator.
struct part : panekit::testing::part {
    explicit part(IUnknown* object) {
        com_ptr<IEnumCATEGORYUI> rows;
        EXPECT_EQ(plugin::get().enum_categories(rows.put()), S_OK);
        CATEGORYUI row{};
        EXPECT_EQ(rows->Next(1, &row, nullptr), S_OK);
        made = make(row.instance_ui, object);
    }
};

} // namespace onchannel_console_testing
