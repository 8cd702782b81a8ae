// A modulator's or demodulator's UI: a leaf with its name (alone or " on " its node), its icon by device
// type, the columns Frequency, DataRate, Power or Eb/N0 and Allocation from a cached copy of its records,
// the commands "Make Available" and "Allocatable", the parameter view over its configuration, its sheet
// and the extra block's UI. While somebody listens on any of its three points, three server sinks (device,
// modulator and demodulator events) keep the cache current through work items; otherwise it is read at
// most once a second.
#include "device_configurations.h"
#include "device_pages.h"
#include "device_types.h"
#include "kws_extra.h"
#include "state_records.h"
#include "texts.h"
#include "uis.h"

#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/quantities.h>

#include <Bandwidth/bandwidth_shared.h>
#include <krx-ctrls/krx_ctrls.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <xolm/xolm.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace pelc {

namespace device_node {

// The device icon table: the first row with the type wins; a type without a row shows icon 104.
struct icon_row {
    std::uint32_t type;
    std::uint16_t icon;
};
constexpr icon_row icon_rows[] = {
    {18, 100},  {22, 100},  {40, 100},  {43, 100},  {10, 105},  {20, 105},  {27, 105},  {33, 105},
    {38, 105},  {42, 105},  {45, 105},  {47, 105},  {101, 105}, {103, 105}, {201, 105}, {203, 105},
    {205, 105}, {207, 105}, {9, 106},   {19, 106},  {26, 106},  {32, 106},  {37, 106},  {41, 106},
    {44, 106},  {48, 106},  {100, 106}, {102, 106}, {200, 106}, {202, 106}, {204, 106}, {206, 106},
    {0, 107},   {21, 107},  {23, 107},  {24, 107},  {25, 107},  {29, 107},  {3, 109},   {5, 109},
    {7, 109},   {8, 109},   {28, 109},  {35, 109},  {39, 109},  {46, 109},  {4, 111},   {14, 111},
    {15, 111},  {16, 111},  {1, 450},
};
static_assert(std::size(icon_rows) == 51);

std::uint16_t device_icon(std::uint32_t device_type) noexcept {
    for (const auto& row : icon_rows)
        if (row.type == device_type)
            return row.icon;
    return 104;
}

// Eb/N0 as the state records carry it, in hundredths of a dB.
struct ebn0_traits {
    using value_type = std::int16_t;
    static constexpr decimal factor = decimal(1, -2);
    static constexpr decimal offset = decimal();
    static constexpr const WCHAR* fixed_unit = u"dB";
    static value_type narrow(std::int64_t value) { return text::narrow<std::int16_t>(value); }
};

constexpr ULONG flag_allocatable = 0x04;

// The commands, by their offsets from the menu's first id.
enum command : UINT { command_make_available = 1, command_allocatable = 2 };

// A state record with its own copy of the extra block, as a work item carries it.
template <class State>
struct held_state {
    explicit held_state(const State& from) { copy_state(from, record); }
    held_state(const held_state&) = delete;
    held_state& operator=(const held_state&) = delete;
    ~held_state() { free_state(record); }
    State record{};
};

class CDeviceUI : public CComObjectRootEx<CComSingleThreadModel>,
                  public CInstanceUI<CDeviceUI, IDeviceX>,
                  public refresh_timer<CDeviceUI, 1>,
                  public IUIObjectImpl<CDeviceUI>,
                  public IMenu2Impl<CDeviceUI>,
                  public ui::INode2,
                  public ui::IViewable,
                  public IItemStatusImpl<CDeviceUI>,
                  public extra::extra_ui<CDeviceUI>,
                  public IInformationImpl<CDeviceUI>,
                  public ICreateObjectPropertiesImpl<CDeviceUI, CDeviceProperties>,
                  public ProxyIConnectionPointBase<CDeviceUI>,
                  public IConnectionPointContainerImpl<CDeviceUI>,
                  public CProxyNodeEvents2<CDeviceUI>,
                  public CProxyItemStatusEvents<CDeviceUI>,
                  public CProxyInformationEvents<CDeviceUI> {
public:
    BEGIN_COM_MAP(CDeviceUI)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::INode2)
    COM_INTERFACE_ENTRY(ui::IViewable)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(ui::IKwsExtraUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CDeviceUI)
    CONNECTION_POINT_ENTRY(ui::IID_INodeEvents2)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    CONNECTION_POINT_ENTRY(ui::IID_IInformationEvents)
    END_CONNECTION_POINT_MAP()

    // ---- The server's events, on its threads: copies in work items, S_OK at once ----
    class CDeviceEventSink : public CNotifySinkImpl<CDeviceUI, IDeviceEvents> {
    public:
        BEGIN_COM_MAP(CDeviceEventSink)
        COM_INTERFACE_ENTRY(IDeviceEvents)
        END_COM_MAP()

        HRESULT NameChanged(LPWSTR) override { return post(&CDeviceUI::name_changed); }
        HRESULT TypeChanged(INT type) override { return post(&CDeviceUI::type_changed, type); }
        HRESULT StatusChanged(LONG status) override { return post(&CDeviceUI::status_changed, status); }
        HRESULT AllocationChanged() override { return post(&CDeviceUI::allocation_changed); }
    };

    class CKwsModulatorEventSink : public CNotifySinkImpl<CDeviceUI, IKwsModulatorEvents> {
    public:
        BEGIN_COM_MAP(CKwsModulatorEventSink)
        COM_INTERFACE_ENTRY(IKwsModulatorEvents)
        END_COM_MAP()

        HRESULT OnKwsModStateChanged(KWS_MOD_STATE* state) override {
            return post_state(*this, &CDeviceUI::modulator_state_changed, state);
        }
        HRESULT OnKwsModDestroyed() override { return S_OK; }

        template <class... A>
        HRESULT post_item(A&&... a) {
            return post(std::forward<A>(a)...);
        }
    };

    class CKwsDemodulatorEventSink : public CNotifySinkImpl<CDeviceUI, IKwsDemodulatorEvents> {
    public:
        BEGIN_COM_MAP(CKwsDemodulatorEventSink)
        COM_INTERFACE_ENTRY(IKwsDemodulatorEvents)
        END_COM_MAP()

        HRESULT OnKwsDemodStateChanged(KWS_DEMOD_STATE* state) override {
            return post_state(*this, &CDeviceUI::demodulator_state_changed, state);
        }
        HRESULT OnKwsDemodDestroyed() override { return S_OK; }

        template <class... A>
        HRESULT post_item(A&&... a) {
            return post(std::forward<A>(a)...);
        }
    };

    // A state event: the record deep-copied (its extra block included); a copy that runs out of memory
    // loses the event.
    template <class Sink, class State>
    static HRESULT post_state(Sink& sink, void (CDeviceUI::*handler)(std::shared_ptr<held_state<State>>&),
                              State* state) {
        if (!sink.attached())
            return E_UNEXPECTED;
        if (!state)
            return S_OK;
        HRESULT hr = S_OK;
        com::ignore_errors(
            [&] { hr = sink.post_item(handler, std::make_shared<held_state<State>>(*state)); });
        return hr == E_UNEXPECTED ? hr : S_OK;
    }

    void FinalRelease() {
        detach_sinks();
        clear_status();
        free_state(m_modulator_state);
        free_state(m_demodulator_state);
    }

    HRESULT bind(IUnknown* object) {
        HRESULT hr = CInstanceUI<CDeviceUI, IDeviceX>::bind(object);
        if (FAILED(hr))
            return hr;
        m_device_object = krx::com::com_ptr<IUnknown>(object);
        object->QueryInterface(IID_IModemX, m_modem.put_void());
        object->QueryInterface(IID_IKwsModulator, m_modulator.put_void());
        object->QueryInterface(IID_IKwsDemodulator, m_demodulator.put_void());
        check(false);
        return S_OK;
    }

    // ---- The cache ----
    bool is_live() { return connection_count() > 0; }

    void refresh() {
        clear_status();
        DEVICESTATUS status{};
        com::check(object()->ReadStatus(&status));
        m_status = status;
        if (m_modem) {
            MODEMPROPS props{};
            if (SUCCEEDED(m_modem->ReadProps(&props)))
                m_props = props;
        }
        if (m_modulator) {
            KWS_MOD_STATE state{};
            if (SUCCEEDED(m_modulator->GetKwsModState(&state))) {
                free_state(m_modulator_state);
                m_modulator_state = state;
            }
        } else if (m_demodulator) {
            KWS_DEMOD_STATE state{};
            if (SUCCEEDED(m_demodulator->GetKwsDemodState(&state))) {
                free_state(m_demodulator_state);
                m_demodulator_state = state;
            }
        }
    }

    std::uint32_t type() const noexcept { return m_status.Type & 0xFF; }
    HRESULT extra_device_type(std::uint32_t& type) {
        type = this->type();
        return S_OK;
    }

    // ---- Listeners: the three server sinks while anybody listens ----
    void on_first_connection() {
        attach(m_device_sink);
        attach(m_modulator_sink);
        attach(m_demodulator_sink);
    }
    void on_last_connection() { detach_sinks(); }

    // Whether each server sink is in place and advised (tests and the bench look at them).
    DWORD sink_cookie(int which) const noexcept {
        switch (which) {
        case 0:
            return m_device_sink ? m_device_sink->cookie() : 0;
        case 1:
            return m_modulator_sink ? m_modulator_sink->cookie() : 0;
        default:
            return m_demodulator_sink ? m_demodulator_sink->cookie() : 0;
        }
    }

    // ---- Work items, on the UI thread ----
    void name_changed() {
        check(true);
        fire_NameChanged(m_device_object.get(), 0);
    }
    void type_changed(INT type) {
        m_status.Type = static_cast<ULONG>(type);
        fire_IconChanged(m_device_object.get(), 0);
    }
    void status_changed(LONG status) { m_status.Status = status; }
    void allocation_changed() {
        check(true);
        fire_ColumnChanged(m_device_object.get(), 3);
    }
    template <class State>
    void replace_state(State& cached, const State& from) {
        State copy{};
        copy_state(from, copy);
        free_state(cached);
        cached = copy;
        fire_ColumnChanged(m_device_object.get(), 0);
        fire_ColumnChanged(m_device_object.get(), 1);
        fire_ColumnChanged(m_device_object.get(), 2);
    }
    void modulator_state_changed(std::shared_ptr<held_state<KWS_MOD_STATE>>& state) {
        replace_state(m_modulator_state, state->record);
    }
    void demodulator_state_changed(std::shared_ptr<held_state<KWS_DEMOD_STATE>>& state) {
        replace_state(m_demodulator_state, state->record);
    }

    // ---- ui::INode2: a leaf ----
    HRESULT GetContainer(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetChildCount(DWORD, LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT EnumChildren(DWORD, IEnumUnknown**) override { return E_NOTIMPL; }

    // ---- ui::IViewable: the parameter view over the device's configuration ----
    HRESULT GetViewCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT CreateView(ULONG index, REFIID riid, void** view) override {
        if (!view)
            return E_POINTER;
        *view = nullptr;
        if (index != 0)
            return E_INVALIDARG;
        return com::guarded([&]() -> HRESULT {
            krx::com::com_ptr<IQxModem> modem;
            if (FAILED(m_device_object->QueryInterface(IID_IQxModem, modem.put_void())))
                return E_FAIL;
            // No control is made for a type without a configuration.
            if (!has_device_configuration(type()))
                return E_FAIL;
            CLSID clsid{};
            HRESULT hr = CLSIDFromProgID(u"Tarnwick.Parameter.View", &clsid);
            if (FAILED(hr))
                return hr;
            krx::com::com_ptr<IUnknown> control;
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, control.put_void());
            if (FAILED(hr))
                return hr;
            hr = OleRun(control.get());
            if (FAILED(hr))
                return hr;
            krx::com::com_ptr<IParameterView> parameters;
            hr = control->QueryInterface(IID_IParameterView, parameters.put_void());
            if (FAILED(hr))
                return hr;
            auto configuration = make_device_configuration(type(), modem.get());
            hr = parameters->SetConfiguration(configuration.get());
            if (FAILED(hr))
                return hr;
            return control->QueryInterface(riid, view);
        });
    }
    HRESULT GetViewInfo(ULONG, DWORD, void**) override { return E_NOTIMPL; }

    // ---- ui::IItemStatus ----
    ULONG column_count() { return device_types::is_modem(type()) ? 4 : 0; }
    void column_name(ULONG column, io::text::output_stream<WCHAR>& out) {
        if (out.end() == out.begin())
            com::raise(E_INVALIDARG, nullptr);
        static constexpr const char* names[] = {"Frequency", "DataRate", nullptr, "Allocation"};
        if (column == 2)
            out << (device_types::is_modulator(type()) ? "Power" : "Eb/N0");
        else
            out << names[column];
    }

    // The texts from the cache as it stands; the buffer's last character is always the terminator.
    HRESULT GetColumnText(ULONG column, WCHAR* buffer, ULONG length) override {
        if (!buffer)
            return E_POINTER;
        if (length == 0)
            return E_INVALIDARG;
        const HRESULT hr = com::guarded([&]() -> HRESULT {
            if (column >= column_count())
                return E_INVALIDARG;
            return write_column(column, buffer, length);
        });
        buffer[length - 1] = 0;
        return hr;
    }

    // ---- ui::IMenu2 ----
    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
        if (!m_modem)
            return;
        if (m_props.Available == 0)
            menu.add(u"Make Available", command_make_available);
        menu.add(u"Allocatable", command_allocatable, (m_props.Flags & flag_allocatable) ? MF_CHECKED : 0);
    }

    // A failed command shows its error under its caption and is then handled.
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        if (offset != command_make_available && offset != command_allocatable)
            return S_OK;
        try {
            if (!m_modem)
                com::raise(E_UNEXPECTED, nullptr);
            if (offset == command_make_available)
                com::check(m_modem->MakeAvailable());
            else
                com::check(m_modem->SetAllocatable((m_props.Flags & flag_allocatable) ? 0 : 1));
        } catch (const ::error& e) {
            HWND owner = nullptr;
            if (context->owner)
                context->owner->GetWindow(&owner);
            ui::show_error(owner,
                           offset == command_make_available ? u"Make Available Failed!"
                                                            : u"Toggle Allocatable Failed!",
                           e);
        }
        return S_OK;
    }
    HRESULT run_command_1(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }

    // ---- ui::IInformation ----
    void query_name(bool alternative, WCHAR* buffer, UINT length) {
        check(false);
        const std::u16string_view name = m_status.Props.Name ? m_status.Props.Name : u"";
        if (!alternative) {
            if (length < name.size() + 1)
                com::raise(E_FAIL, nullptr);
            copy_to_buffer(name, buffer, length);
            return;
        }
        krx::com::com_ptr<IXolmX> node;
        com::check(object()->GetXolm(node.put()));
        if (!node)
            throw bad_pointer{};
        XOLMDATA data{};
        com::check(node->ReadData(&data));
        struct release_data {
            XOLMDATA& data;
            ~release_data() {
                CoTaskMemFree(data.Name);
                CoTaskMemFree(data.Routes.Items);
                CoTaskMemFree(data.QosRules.Items);
            }
        } release{data};
        const std::u16string_view node_name = data.Name ? data.Name : u"";
        if (length < name.size() + node_name.size() + 5)
            com::raise(E_FAIL, nullptr);
        std::u16string text;
        text.reserve(name.size() + node_name.size() + 4);
        text.append(name).append(u" on ").append(node_name);
        copy_to_buffer(text, buffer, length);
    }
    // A failed load is no icon.
    HICON query_icon(DWORD, int cx, int cy) {
        return static_cast<HICON>(LoadImageW(krx::platform::this_module(),
                                             MAKEINTRESOURCEW(device_icon(type())), IMAGE_ICON, cx, cy,
                                             LR_SHARED));
    }

private:
    HRESULT write_column(ULONG column, WCHAR* buffer, ULONG length) {
        const bool modulator = device_types::is_modulator(type());
        const INT validity = modulator ? m_modulator_state.Validity : m_demodulator_state.Validity;
        io::text::output_stream<WCHAR> out(length, buffer);
        auto word = [&](std::u16string_view text) {
            copy_to_buffer(text, buffer, length);
            return S_OK;
        };
        switch (column) {
        case 0:
            if (!(validity & 0x01))
                return word(u"N/A");
            out << number<service::frequency_traits>{modulator ? m_modulator_state.Frequency
                                                               : m_demodulator_state.Frequency};
            return S_OK;
        case 1:
            if (!(validity & 0x04))
                return word(u"N/A");
            out << number<service::bitrate_traits>{modulator ? m_modulator_state.BitRate
                                                             : m_demodulator_state.BitRate};
            return S_OK;
        case 2:
            if (modulator) {
                if (!(validity & 0x10))
                    return word(u"N/A");
                if (m_modulator_state.Enable == 0)
                    return word(u"Disabled");
                if (!(validity & 0x08))
                    return word(u"N/A");
                out << number<service::power_traits>{m_modulator_state.Power};
                return S_OK;
            }
            if (!(validity & 0x40))
                return word(u"N/A");
            if (m_demodulator_state.Parked != 0)
                return word(u"Parked");
            if (!(validity & 0x20))
                return word(u"N/A");
            if (m_demodulator_state.EbN0 == -1)
                return word(u"Unlocked");
            out << number<ebn0_traits>{m_demodulator_state.EbN0};
            return S_OK;
        default:
            return allocation_text(buffer, length);
        }
    }

    // The allocator's own name, else "Allocated" with the failure; without one the flags say.
    HRESULT allocation_text(WCHAR* buffer, ULONG length) {
        if (m_props.Allocator) {
            krx::com::com_ptr<ui::IInformation> info;
            HRESULT hr = QueryInstanceUI(m_props.Allocator, ui::IID_IInformation, info.put_void());
            if (SUCCEEDED(hr))
                hr = info->QueryName(0, buffer, length);
            if (FAILED(hr))
                copy_to_buffer(u"Allocated", buffer, length);
            return hr;
        }
        const char16_t* text = !(m_props.Flags & flag_allocatable) ? u"Blocked"
                               : m_props.Available != 0            ? u"Available"
                                                                   : u"Unavailable";
        copy_to_buffer(text, buffer, length);
        return S_OK;
    }

    template <class Sink>
    void attach(CComObject<Sink>*& member) {
        if (member)
            return;
        CComObject<Sink>* sink = nullptr;
        com::check(CComObject<Sink>::CreateInstance(&sink));
        sink->AddRef();
        member = sink;
        // A refused advise keeps the sink without a cookie (a demodulator has no modulator events).
        sink->attach(this);
    }
    template <class Sink>
    static void detach(CComObject<Sink>*& member) {
        if (CComObject<Sink>* sink = std::exchange(member, nullptr)) {
            sink->detach();
            sink->Release();
        }
    }
    void detach_sinks() {
        detach(m_device_sink);
        detach(m_modulator_sink);
        detach(m_demodulator_sink);
    }

    void clear_status() noexcept {
        CoTaskMemFree(m_status.Props.Name);
        m_status = DEVICESTATUS{};
        if (m_props.Allocator)
            m_props.Allocator->Release();
        m_props = MODEMPROPS{};
    }

    krx::com::com_ptr<IUnknown> m_device_object;
    krx::com::com_ptr<IModemX> m_modem;
    krx::com::com_ptr<IKwsModulator> m_modulator;
    krx::com::com_ptr<IKwsDemodulator> m_demodulator;
    KWS_MOD_STATE m_modulator_state{};
    KWS_DEMOD_STATE m_demodulator_state{};
    DEVICESTATUS m_status{};
    MODEMPROPS m_props{};
    CComObject<CDeviceEventSink>* m_device_sink = nullptr;
    CComObject<CKwsModulatorEventSink>* m_modulator_sink = nullptr;
    CComObject<CKwsDemodulatorEventSink>* m_demodulator_sink = nullptr;
};

} // namespace device_node

HRESULT create_device_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<device_node::CDeviceUI, IDeviceX>::create(object, outer, inner);
}

} // namespace pelc
