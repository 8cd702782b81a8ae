// The in-band part of every managed subnet's UI: the menu that enables or disables in-band management and,
// with the extension, drives the uplink; five status columns that follow the extension's state events;
// the enable, disable and clear-failure commands. The switch commands are in switch_commands.cpp.
#include "subnet_ui.h"

#include "modem_select.h"
#include "renderers.h"
#include "subnet_properties.h"
#include "uis.h"

#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/number.h>
#include <foundation/quantities.h>

#include <Bandwidth/bandwidth.h>
#include <Onchannel/onchannel.h>
#include <subnet/subnet.h>
#include <system/ip_model.h>
#include <xolm/xolm_shared.h>
#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/objidl.h>
#include <win/winuser.h>

#include <memory>
#include <utility>

namespace onchannel_console {

namespace {

using krx::com::com_ptr;

constexpr std::int32_t status_failed = 1;

// The announced current state, copied off the caller's record.
struct current_state {
    LONG type = 0;
    LONG status = 0;
    LONG bit_rate = 0;
    LONGLONG frequency = 0;
    std::vector<BYTE> extra;
    com_ptr<IKwsDemodulator> demodulator;
};

current_state copy_of(const IBS_CURRENT_STATE& from) {
    current_state s;
    s.type = from.Type;
    s.status = from.Status;
    s.bit_rate = from.BitRate;
    s.frequency = from.Frequency;
    if (from.Extra.Data && from.Extra.Size)
        s.extra.assign(from.Extra.Data, from.Extra.Data + from.Extra.Size);
    s.demodulator = com_ptr<IKwsDemodulator>(from.Demodulator);
    return s;
}

// Frees and releases what a state record handed out.
void release(IBS_SUBNET_STATE& s) noexcept {
    CoTaskMemFree(s.Home.Extra.Data);
    if (s.Home.Modulator)
        s.Home.Modulator->Release();
    if (s.Home.Demodulator)
        s.Home.Demodulator->Release();
    CoTaskMemFree(s.Current.Extra.Data);
    if (s.Current.Demodulator)
        s.Current.Demodulator->Release();
    if (s.Modulator)
        s.Modulator->Release();
    s = IBS_SUBNET_STATE{};
}

// The message box of a command's error.
void show_failure(HWND owner, const WCHAR* caption, const ::error& e) {
    ui::show_error(owner, caption, e);
}

template <class I>
com_ptr<I> query(IUnknown* object, const IID& iid) {
    if (!object)
        throw bad_pointer{};
    com_ptr<I> result;
    // A refused interface carries no error information of its own.
    if (HRESULT hr = object->QueryInterface(iid, result.put_void()); FAILED(hr))
        com::raise(hr, nullptr);
    if (!result)
        throw bad_pointer{};
    return result;
}

// Each object of an enumeration, in order.
template <class Each>
void for_each_object(IEnumUnknown* items, Each&& each) {
    if (!items)
        throw bad_pointer{};
    for (;;) {
        com_ptr<IUnknown> item;
        ULONG fetched = 0;
        const HRESULT hr = com::check(items->Next(1, item.put(), &fetched));
        if (hr != S_OK || fetched == 0)
            return;
        each(item.get());
    }
}

struct unlinked_modulator_error : static_error_impl<unlinked_modulator_error> {
    static constexpr const WCHAR* text = u"Modulator not linked to up-converter";
};

// The data the enable command writes: the chosen remote modulator, the home state taken from it, the
// policy's levels inherited from the manager. Owns the references and blocks it holds.
struct subnet_data {
    com_ptr<IKwsIbModulator> modulator;
    com_ptr<IKwsDemodulator> uplink_demodulator;
    std::vector<BYTE> home_extra;
    std::vector<BYTE> policy_extra;
    SHORT home_power = 0;
    LONG home_bit_rate = 0;
    LONGLONG home_frequency = 0;

    // The record over this data; valid while the data lives and is not changed.
    IBS_SUBNET_DATA record() {
        IBS_SUBNET_DATA r{};
        r.Home.Extra = {static_cast<ULONG>(home_extra.size()),
                        home_extra.empty() ? nullptr : home_extra.data()};
        r.Home.Power = home_power;
        r.Home.BitRate = home_bit_rate;
        r.Home.Frequency = home_frequency;
        r.Home.Demodulator = uplink_demodulator.get();
        r.Policy.Extra = {static_cast<ULONG>(policy_extra.size()),
                          policy_extra.empty() ? nullptr : policy_extra.data()};
        r.Policy.EnableLoad = 2;
        r.Policy.EnablePelp = 2;
        r.Policy.EnableManual = 2;
        r.Policy.EnableScheduled = 2;
        r.Modulator = modulator.get();
        return r;
    }
};

// A modulator's state with its extra block freed on the way out.
struct held_mod_state {
    KWS_MOD_STATE value{};
    ~held_mod_state() { CoTaskMemFree(value.Extra.Data); }
};

// The home state from the chosen modulator; a failing step leaves what was set before it.
void take_home_state(subnet_data& data, HWND owner) {
    IKwsIbModulator* modulator = data.modulator.get();
    held_mod_state state;
    if (FAILED(modulator->GetKwsModState(&state.value)))
        return;
    const KWS_MOD_STATE& s = state.value;
    if (s.Validity & 0x100) {
        data.home_extra.assign(s.Extra.Data, s.Extra.Data + (s.Extra.Data ? s.Extra.Size : 0));
        data.policy_extra = data.home_extra;
    } else {
        data.home_extra.clear();
    }
    if ((s.Validity & 0x11) == 0 || s.Enable == 0)
        return;
    com_ptr<IKwsModemSite> site;
    if (FAILED(modulator->GetKwsModemSite(site.put())))
        return;
    if (!site)
        throw unlinked_modulator_error{};
    LONGLONG rf = 0;
    if (FAILED(site->IfToTxRf(s.Frequency, &rf)))
        return;
    data.home_power = s.Power;
    data.home_bit_rate = s.BitRate;
    data.home_frequency = rf;

    com_ptr<IModulatorSite> modulator_site;
    com_ptr<IUpConverter> converter;
    com_ptr<IAntenna> antenna;
    com_ptr<ISatellite> satellite;
    com_ptr<ICarrier> carrier;
    if (FAILED(site->QueryInterface(IID_IModulatorSite, modulator_site.put_void())) ||
        FAILED(modulator_site->GetParent(converter.put())) || !converter ||
        FAILED(converter->GetParent(antenna.put())) || !antenna ||
        FAILED(antenna->GetParent(satellite.put())) || !satellite ||
        FAILED(satellite->FindCarrier(rf, carrier.put())) || !carrier)
        return;

    modem_selection demodulators;
    com_ptr<IEnumUnknown> items;
    if (SUCCEEDED(carrier->EnumDemodulators(items.put())) && items) {
        for (;;) {
            com_ptr<IUnknown> item;
            ULONG fetched = 0;
            if (items->Next(1, item.put(), &fetched) != S_OK || fetched == 0)
                break;
            com_ptr<IKwsModem> modem;
            if (FAILED(item->QueryInterface(IID_IKwsModem, modem.put_void())) || !modem)
                break;
            demodulators.candidates.push_back(std::move(modem));
        }
    }
    com_ptr<IKwsModem> chosen;
    if (demodulators.candidates.size() == 1)
        chosen = demodulators.candidates.front();
    else if (demodulators.candidates.size() > 1 && demodulators.run(owner) == IDOK)
        chosen = demodulators.selection;
    if (chosen)
        chosen->QueryInterface(IID_IKwsDemodulator, data.uplink_demodulator.put_void());
}

class CSubnetUI;

// The extension's events on server threads: each state is copied into a work item for the UI thread.
class CEventSink : public CNotifySinkImpl<CSubnetUI, IOnchannelSubnetEvents> {
public:
    BEGIN_COM_MAP(CEventSink)
    COM_INTERFACE_ENTRY(IOnchannelSubnetEvents)
    END_COM_MAP()

    HRESULT OnStateChanged(IBS_CURRENT_STATE* state) override;
    HRESULT OnDataChanged(IBS_SUBNET_DATA*) override { return S_OK; }
};

class CSubnetUI : public CComObjectRootEx<CComSingleThreadModel>,
                  public CInstanceUI<CSubnetUI>,
                  public IConnectionPointContainerImpl<CSubnetUI>,
                  public ProxyIConnectionPointBase<CSubnetUI>,
                  public CProxyItemStatusEvents<CSubnetUI>,
                  public IMenu2Impl<CSubnetUI>,
                  public ui::IItemStatus,
                  public ui::IUIObject,
                  public ui::ICreateObjectProperties,
                  public uplink {
public:
    BEGIN_COM_MAP(CSubnetUI)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CSubnetUI)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    END_CONNECTION_POINT_MAP()

    // The subnet object, its IManagedSubnet, and the extension with its state when it has one.
    HRESULT bind(IUnknown* object) {
        m_object = com_ptr<IUnknown>(object);
        m_subnet = query<IManagedSubnet>(object, IID_IManagedSubnet);
        if (FAILED(
                m_subnet->FindExtension(CLSID_OnchannelSubnet, IID_IOnchannelSubnet, m_extension.put_void())))
            m_extension.reset();
        if (m_extension)
            read_state();
        return S_OK;
    }

    void FinalRelease() {
        drop_sink();
        clear_state();
    }

    // The source of the event sink's subscription: the extension.
    IOnchannelSubnet* object() const {
        if (!m_extension)
            throw bad_pointer{};
        return m_extension.get();
    }

    // ---- the item-status connection point: the event sink while somebody listens and the extension is
    // there, following it when it is enabled or disabled ----
    void on_first_connection() { make_sink(true); }
    void on_last_connection() { drop_sink(); }

    // ---- ui::IUIObject ----
    HRESULT Refresh() override {
        return com::guarded([&] {
            if (m_extension)
                read_state();
        });
    }

    // ---- ui::ICreateObjectProperties: the in-band sheet, without pages for a subnet without the extension
    // ----
    HRESULT CreateObjectProperties(IUnknown*, IUnknown*, ui::IObjectProperties** properties) override {
        return create_subnet_properties(m_subnet.get(), properties);
    }

    // ---- ui::IItemStatus ----
    HRESULT GetStatus(LONG*) override { return S_FALSE; }
    HRESULT GetColumnCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        *count = m_extension ? column_count : 0;
        return S_OK;
    }
    HRESULT GetColumnName(ULONG column, WCHAR* buffer, ULONG length) override {
        if (!buffer)
            return E_POINTER;
        if (!m_extension || column >= column_count)
            return E_UNEXPECTED;
        static constexpr const WCHAR* names[column_count] = {u"Status", u"Type", u"Bit Rate", u"Frequency",
                                                             u"Extra"};
        if (length == 0)
            return S_OK;
        const std::u16string_view name = names[column];
        const std::size_t n = name.size() < length - 1 ? name.size() : length - 1;
        name.copy(buffer, n);
        buffer[n] = 0;
        return S_OK;
    }
    HRESULT GetColumnText(ULONG column, WCHAR* buffer, ULONG length) override {
        if (!buffer)
            return E_POINTER;
        if (!m_extension || column >= column_count)
            return E_UNEXPECTED;
        return com::guarded([&] {
            io::text::output_stream<WCHAR> out(length, buffer);
            column_text(column, out);
        });
    }
    HRESULT GetColumnValue(ULONG column, LONG* value) override {
        if (!value)
            return E_POINTER;
        return m_extension && column < column_count ? S_FALSE : E_UNEXPECTED;
    }

    // ---- ui::IMenu2 ----
    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
        if (!m_extension) {
            menu.add(u"Onchannel Management", 0, MF_UNCHECKED);
            return;
        }
        menu.add(u"Onchannel Management", 1, MF_CHECKED);
        menu.add_separator();
        menu.add(u"Resize Uplink Carrier", 2);
        menu.add(u"Revert Uplink Carrier", 3);
        menu.add(u"Reset Uplink Carrier", 4);
        if (m_state.status == status_failed)
            menu.add(u"Clear Onchannel Failure", 5);
    }

    void run_command_0(const MENUCONTEXT* context, UINT offset) {
        if (offset > 5)
            throw not_expected{};
        HWND owner = nullptr;
        if (context->owner)
            com::check(context->owner->GetWindow(&owner));
        switch (offset) {
        case 0:
            enable(owner);
            break;
        case 1:
            disable(owner);
            break;
        case 2:
            resize_uplink(*this, owner);
            break;
        case 3:
            revert_uplink(*this, owner);
            break;
        case 4:
            reset_uplink(*this, owner);
            break;
        case 5:
            clear_failure(owner);
            break;
        }
    }

    // ---- what the switch commands use ----
    IOnchannelSubnet* extension() const override {
        if (!m_extension)
            throw bad_pointer{};
        return m_extension.get();
    }
    LONG bit_rate() const noexcept override { return m_state.bit_rate; }
    const std::vector<BYTE>& extra() const noexcept override { return m_state.extra; }
    IKwsIbModulator* remote_modulator() const noexcept override { return m_modulator.get(); }

    // ---- the work item of a state event, on the UI thread ----
    void on_state_changed(const std::shared_ptr<current_state>& state) {
        // An event of an extension since disabled changes nothing.
        if (!m_extension || !state)
            return;
        m_state.type = state->type;
        m_state.status = state->status;
        m_state.bit_rate = state->bit_rate;
        m_state.frequency = state->frequency;
        m_state.extra = state->extra;
        m_state.demodulator = state->demodulator;
        for (ULONG column = 0; column < column_count; ++column)
            fire_ColumnChanged(m_object.get(), column);
    }

private:
    static constexpr ULONG column_count = 5;

    void column_text(ULONG column, io::text::output_stream<WCHAR>& out) {
        switch (column) {
        case 0:
            out << switch_status_label(m_state.status);
            break;
        case 1:
            out << switch_type_label(m_state.type);
            break;
        case 2:
            out << ::number<::console::bitrate_traits>{m_state.bit_rate};
            break;
        case 3:
            out << ::number<::console::frequency_traits>{m_state.frequency};
            break;
        default:
            extra_text(out);
        }
    }

    // "N/A" without a remote modulator or an extra block; else the block as the modulator's device UI
    // writes it, "INV" when it cannot. A modulator without that UI fails the column.
    void extra_text(io::text::output_stream<WCHAR>& out) {
        if (!m_modulator || m_state.extra.empty()) {
            out << "N/A";
            return;
        }
        com_ptr<ui::IKwsExtraUI> extra_ui;
        if (HRESULT hr = QueryInstanceUI(m_modulator.get(), ui::IID_IKwsExtraUI, extra_ui.put_void());
            FAILED(hr))
            com::raise(hr, nullptr);
        if (!extra_ui)
            throw bad_pointer{};
        std::vector<BYTE> block = m_state.extra;
        WCHAR text[260] = {};
        if (FAILED(extra_ui->FormatExtra(block.data(), static_cast<ULONG>(block.size()), text, 260))) {
            out << "INV";
            return;
        }
        text[259] = 0;
        out << text;
    }

    void read_state() {
        IBS_SUBNET_STATE s{};
        const HRESULT hr = extension()->GetState(&s);
        if (FAILED(hr)) {
            release(s);
            com::check(hr);
        }
        clear_state();
        m_state = copy_of(s.Current);
        m_modulator = com_ptr<IKwsIbModulator>(s.Modulator);
        release(s);
    }
    void clear_state() {
        m_state = current_state{};
        m_modulator.reset();
    }

    // listening: a console sink is being advised (the count is raised after this hook).
    void make_sink(bool listening = false) {
        if (m_sink || !m_extension || (!listening && connection_count() == 0))
            return;
        CComObject<CEventSink>* sink = nullptr;
        com::check(CComObject<CEventSink>::CreateInstance(&sink));
        sink->AddRef();
        m_sink = sink;
        // A refused advise leaves the sink in place without a subscription.
        sink->attach(this);
    }
    void drop_sink() {
        if (CComObject<CEventSink>* sink = std::exchange(m_sink, nullptr)) {
            sink->detach();
            sink->Release();
        }
    }

    void enable(HWND owner) {
        bool made = false;
        try {
            modem_selection modulators;
            com_ptr<IEnumUnknown> nodes;
            com::check(m_subnet->EnumNodes(nodes.put()));
            for_each_object(nodes.get(), [&](IUnknown* node) {
                com_ptr<IKwsUnit> unit;
                if (FAILED(node->QueryInterface(IID_IKwsUnit, unit.put_void())) || !unit)
                    return;
                com_ptr<IEnumUnknown> items;
                com::check(unit->EnumModulators(items.put()));
                for_each_object(items.get(), [&](IUnknown* item) {
                    modulators.candidates.push_back(query<IKwsModem>(item, IID_IKwsModem));
                });
            });
            if (modulators.run(owner) != IDOK)
                return;

            drop_sink();
            m_extension.reset();
            clear_state();
            com::check(m_subnet->CreateExtension(CLSID_OnchannelSubnet, IID_IOnchannelSubnet,
                                                 m_extension.put_void()));
            if (!m_extension)
                throw bad_pointer{};
            com::ignore_errors([&] { read_state(); });
            com::ignore_errors([&] { make_sink(); });
            // Made without a choice, or refused after it: the host shows the columns of the extension
            // that is there all the same.
            made = true;
            if (!modulators.selection) {
                announce_columns();
                return;
            }

            subnet_data data;
            data.modulator = query<IKwsIbModulator>(modulators.selection.get(), IID_IKwsIbModulator);
            take_home_state(data, owner);
            IBS_SUBNET_DATA record = data.record();
            com::check(m_extension->SetPolicy(&record));
            com::check(m_extension->ResetUplink());
            announce_columns();
        } catch (const ::error& e) {
            show_failure(owner, u"Enable Onchannel Extension", e);
            if (made && m_extension)
                com::ignore_errors([&] { announce_columns(); });
        }
    }
    void announce_columns() {
        for (ULONG column = 0; column < 4; ++column)
            fire_ColumnChanged(m_object.get(), column);
    }

    void disable(HWND owner) {
        try {
            if (MessageBoxW(owner, u"All In-Band settings will be lost!\nAre you sure?",
                            u"Disable In-Band Extension", MB_YESNO | MB_ICONQUESTION) != IDYES)
                return;
            // The sink leaves the extension before it goes.
            drop_sink();
            com::check(m_subnet->DestroyExtension(CLSID_OnchannelSubnet));
            m_extension.reset();
            clear_state();
            // The host reads the columns again and drops the five: without an event it kept showing the
            // last texts of an extension that is gone.
            fire_ColumnChanged(m_object.get(), 0);
        } catch (const ::error& e) {
            show_failure(owner, u"Disable In-Band Extension", e);
            // A refused destruction keeps the extension, and the sink on it.
            com::ignore_errors([&] { make_sink(); });
        }
    }

    void clear_failure(HWND owner) {
        try {
            if (MessageBoxW(owner,
                            u"WARNING: Clearing an Onchannel failure without confirming the home status is "
                            u"correct can result in a carrier being enabled at an invalid frequency for the "
                            u"current RF configuration.",
                            u"Clear Failure", MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
                return;
            com::check(extension()->ClearFailure());
        } catch (const ::error& e) {
            show_failure(owner, u"Clear Failure", e);
        }
    }

    com_ptr<IUnknown> m_object;
    com_ptr<IManagedSubnet> m_subnet;
    com_ptr<IOnchannelSubnet> m_extension;
    current_state m_state;
    com_ptr<IKwsIbModulator> m_modulator;
    CComObject<CEventSink>* m_sink = nullptr;
};

HRESULT CEventSink::OnStateChanged(IBS_CURRENT_STATE* state) {
    if (!attached())
        return E_UNEXPECTED;
    if (!state)
        return S_OK;
    HRESULT hr = S_OK;
    com::ignore_errors(
        [&] { hr = post(&CSubnetUI::on_state_changed, std::make_shared<current_state>(copy_of(*state))); });
    return hr == E_UNEXPECTED ? hr : S_OK;
}

} // namespace

HRESULT create_subnet_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CSubnetUI>::create(object, outer, inner);
}

} // namespace onchannel_console
