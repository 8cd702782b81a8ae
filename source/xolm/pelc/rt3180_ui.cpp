// The UIs of an RT3180 unit, its modulator and its demodulator, on one layered base over cached_ui: the
// records cached from the server (read at most once a second while nobody listens, nothing read at
// creation), the alarm, switching-state and record sinks while a console sink listens, the name (the
// devices' " on " their unit's), icon, status and columns, the parameter view over the kind's block, the
// sheet with its General page; then each kind's columns, menu and event handling, and the modulator's
// extra block.
#include "cached_ui.h"
#include "kws_extra.h"
#include "rt3180_blocks.h"
#include "rt3180_pages.h"
#include "state_records.h"
#include "uis.h"
#include "xolm_commands.h"

#include "pelc_resource_ids.h"

#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/data/node_identity.h>
#include <foundation/error.h>
#include <foundation/quantities.h>
#include <foundation/text/narrow.h>

#include <Bandwidth/bandwidth_shared.h>
#include <Network/network_shared.h>
#include <krx-ctrls/krx_ctrls.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <xolm/unit_config.h>
#include <xolm/xolm.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace pelc {

namespace rt3180_uis {

namespace {

// ---- The records' owned parts: names in task memory, the allocator with a reference ----

WCHAR* duplicate(const WCHAR* text) {
    if (!text)
        return nullptr;
    const std::size_t length = std::char_traits<WCHAR>::length(text);
    auto* copy = static_cast<WCHAR*>(task_alloc((length + 1) * sizeof(WCHAR), false));
    std::char_traits<WCHAR>::copy(copy, text, length + 1);
    return copy;
}

void release(RT3180_DATA& r) noexcept {
    CoTaskMemFree(std::exchange(r.Name, nullptr));
}
void release(RT3180_STATUS&) noexcept {}
void release(RT3180_MOD_DATA& r) noexcept {
    CoTaskMemFree(std::exchange(r.Name, nullptr));
}
void release(RT3180_DEMOD_DATA& r) noexcept {
    CoTaskMemFree(std::exchange(r.Name, nullptr));
}
template <class Status>
void release_status(Status& r) noexcept {
    CoTaskMemFree(std::exchange(r.UnitName, nullptr));
    if (IKrxAllocator* allocator = std::exchange(r.Allocator, nullptr))
        allocator->Release();
}
void release(RT3180_MOD_STATUS& r) noexcept {
    release_status(r);
}
void release(RT3180_DEMOD_STATUS& r) noexcept {
    release_status(r);
}
void release(KWS_MOD_STATE& r) noexcept {
    free_state(r);
}
void release(KWS_DEMOD_STATE& r) noexcept {
    free_state(r);
}

// An independent copy: strings duplicated, the allocator counted, the extra bytes copied.
template <class R>
R deep_copy(const R& from) {
    R copy{};
    if constexpr (requires { from.Extra; }) {
        copy_state(from, copy);
    } else {
        copy = from;
        if constexpr (requires { from.Name; })
            copy.Name = nullptr;
        if constexpr (requires { from.UnitName; }) {
            copy.UnitName = nullptr;
            copy.Allocator = nullptr;
        }
        struct undo {
            R* record;
            ~undo() {
                if (record)
                    release(*record);
            }
        } guard{&copy};
        if constexpr (requires { from.Name; })
            copy.Name = duplicate(from.Name);
        if constexpr (requires { from.UnitName; }) {
            copy.UnitName = duplicate(from.UnitName);
            copy.Allocator = from.Allocator;
            if (copy.Allocator)
                copy.Allocator->AddRef();
        }
        guard.record = nullptr;
    }
    return copy;
}

// A record a work item carries: its own copy, released with the item.
template <class R>
struct held {
    explicit held(const R& from) : record(deep_copy(from)) {}
    held(const held&) = delete;
    held& operator=(const held&) = delete;
    ~held() { release(record); }
    R record{};
};
template <class R>
using held_ptr = std::shared_ptr<held<R>>;

// Replaces a cached record by the copy a work item carries (the item keeps the old one and frees it).
template <class R>
void take_over(R& cached, held<R>& from) noexcept {
    std::swap(cached, from.record);
}

bool same_text(const WCHAR* a, const WCHAR* b) noexcept {
    return std::u16string_view(a ? a : u"") == std::u16string_view(b ? b : u"");
}

// Appends text to the buffer as far as the room left allows (the last character stays the terminator).
void append_cut(std::u16string_view text, WCHAR* buffer, UINT length, UINT& used) noexcept {
    for (const WCHAR c : text) {
        if (used + 1 >= length)
            break;
        buffer[used++] = c;
    }
    buffer[used] = 0;
}

// ---- Sinks: each event's arguments copied into a work item for the UI thread ----

// A copy of the pointed-to record in a work item; a copy that runs out of memory loses the event.
template <class Sink, class T, class R>
HRESULT post_copy(Sink& sink, void (T::*handler)(held_ptr<R>&), const R* record) {
    if (!sink.attached())
        return E_UNEXPECTED;
    if (!record)
        return S_OK;
    HRESULT hr = S_OK;
    com::ignore_errors([&] { hr = sink.post_item(handler, std::make_shared<held<R>>(*record)); });
    return hr == E_UNEXPECTED ? hr : S_OK;
}

template <class T, class I>
class copying_sink : public CNotifySinkImpl<T, I> {
public:
    template <class... A>
    HRESULT post_item(A&&... a) {
        return this->post(std::forward<A>(a)...);
    }
};

template <class T>
class CAlarmStatusEventSink : public copying_sink<T, IAlarmStatusEvents> {
public:
    BEGIN_COM_MAP(CAlarmStatusEventSink)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    END_COM_MAP()

    HRESULT AlarmCountChanged(IUnknown*, LONG count) override {
        return this->post_item(static_cast<void (T::*)(LONG)>(&T::alarm_count_changed), count);
    }
};

template <class T>
class CKwsModulatorEventSink : public copying_sink<T, IKwsModulatorEvents> {
public:
    BEGIN_COM_MAP(CKwsModulatorEventSink)
    COM_INTERFACE_ENTRY(IKwsModulatorEvents)
    END_COM_MAP()

    HRESULT OnKwsModStateChanged(KWS_MOD_STATE* state) override {
        return post_copy(*this, static_cast<void (T::*)(held_ptr<KWS_MOD_STATE>&)>(&T::state_changed), state);
    }
    HRESULT OnKwsModDestroyed() override { return S_OK; }
};

template <class T>
class CKwsDemodulatorEventSink : public copying_sink<T, IKwsDemodulatorEvents> {
public:
    BEGIN_COM_MAP(CKwsDemodulatorEventSink)
    COM_INTERFACE_ENTRY(IKwsDemodulatorEvents)
    END_COM_MAP()

    HRESULT OnKwsDemodStateChanged(KWS_DEMOD_STATE* state) override {
        return post_copy(*this, static_cast<void (T::*)(held_ptr<KWS_DEMOD_STATE>&)>(&T::state_changed),
                         state);
    }
    HRESULT OnKwsDemodDestroyed() override { return S_OK; }
};

// The kind's own record events.
template <class T, class Events, class Source, class Data, class Status>
class CEventSink : public copying_sink<T, Events> {
public:
    BEGIN_COM_MAP(CEventSink)
    COM_INTERFACE_ENTRY(Events)
    END_COM_MAP()

    HRESULT OnDataChanged(Source*, Data* data) override {
        return post_copy(*this, static_cast<void (T::*)(held_ptr<Data>&)>(&T::data_changed), data);
    }
    HRESULT OnStatusChanged(Source*, Status* status) override {
        return post_copy(*this, static_cast<void (T::*)(held_ptr<Status>&)>(&T::status_changed), status);
    }
};

// A server sink held while somebody listens.
template <class Sink>
class sink_slot {
public:
    template <class T>
    void attach(T* owner) {
        if (m_sink)
            return;
        CComObject<Sink>* made = nullptr;
        com::check(CComObject<Sink>::CreateInstance(&made));
        made->AddRef();
        m_sink = made;
        // A refused advise keeps the sink without a cookie.
        made->attach(owner);
    }
    void detach() noexcept {
        if (CComObject<Sink>* sink = std::exchange(m_sink, nullptr)) {
            sink->detach();
            sink->Release();
        }
    }
    bool held() const noexcept { return m_sink != nullptr; }

private:
    CComObject<Sink>* m_sink = nullptr;
};

// The one selected object of a command; the command's error otherwise.
IUnknown* only_selected(const MENUCONTEXT* context) {
    if (!context->objects || context->count != 1 || !context->objects[0])
        throw generic_error(u"one and only one object must be selected to execute this command");
    return context->objects[0];
}

template <class I>
krx::com::com_ptr<I> selected_as(const MENUCONTEXT* context) {
    krx::com::com_ptr<I> selected;
    com::check(only_selected(context)->QueryInterface(krx::com::uuid_of<I>(), selected.put_void()));
    return selected;
}

HWND owner_of(const MENUCONTEXT* context) {
    HWND owner = nullptr;
    if (context->owner)
        context->owner->GetWindow(&owner);
    return owner;
}

// Runs a command; its failure shows in a box under the command's name, and the command counts as handled.
template <class F>
HRESULT run_shown(const MENUCONTEXT* context, const WCHAR* name, F&& command) {
    try {
        command();
    } catch (const ::error& e) {
        ui::show_error(owner_of(context), name, e);
    }
    return S_OK;
}

// ---- The base every RT3180 UI is made of ----
//
// T gives: kind (block_kind), icon_id, has_unit_name; read(Data&, Status&) for its server reads; the
// Data/Status handlers; column_count, column_name, column_text.
template <class T, class I, class Data, class Status>
class rt3180_ui : public CComObjectRootEx<CComSingleThreadModel>,
                  public CInstanceUI<T, I>,
                  public cached_ui<T>,
                  public IUIObjectImpl<T>,
                  public IItemStatusImpl<T>,
                  public IInformationImpl<T>,
                  public IViewableImpl<T>,
                  public IConnectionPointContainerImpl<T>,
                  public CProxyItemStatusEvents<T>,
                  public CProxyInformationEvents<T> {
public:
    using data_type = Data;
    using status_type = Status;

    void FinalRelease() {
        drop_sinks();
        release(m_data);
        release(m_status);
    }

    // ---- The cache ----
    // A failed read leaves what it replaced so far replaced.
    void refresh() {
        Data data{};
        Status status{};
        com::check(this->object()->ReadDataAndStatus(&data, &status));
        release(m_data);
        release(m_status);
        m_data = data;
        m_status = status;
        self().read_more();
    }
    void read_more() {}
    // The events keep the cache while somebody listens, once it was read: nothing is read at creation, and
    // a host that listens from the start still gets the first read.
    bool is_live() { return this->connection_count() > 0 && this->last_refresh() != 0; }

    // ---- Listeners: the alarm sink, the kind's switching-state sink, then its record sink ----
    void on_first_connection() {
        m_alarm_sink.attach(&self());
        self().attach_state_sink();
        cached_ui<T>::on_first_connection();
    }
    void on_last_connection() { drop_sinks(); }
    void attach_state_sink() {}
    void detach_state_sink() noexcept {}
    bool alarm_sink_held() const noexcept { return m_alarm_sink.held(); }

    // ---- Handlers on the UI thread ----
    void alarm_count_changed(LONG count) {
        m_status.Alarms = count;
        IUnknown* source = static_cast<ui::IInformation*>(&self());
        self().fire_ColumnChanged(source, 0);
        self().fire_StatusChanged(source, count);
    }

    // The server object's unknown, the source of the notifications.
    krx::com::com_ptr<IUnknown> source() {
        krx::com::com_ptr<IUnknown> unknown;
        com::check(this->object()->QueryInterface(IID_IUnknown, unknown.put_void()));
        return unknown;
    }

    // ---- ui::IItemStatus ----
    bool get_status(LONG* status) {
        *status = m_status.Alarms;
        return true;
    }

    // ---- ui::IInformation: the name, for the devices with " on " and the unit's name ----
    void query_name(bool alternative, WCHAR* buffer, UINT length) {
        if (length == 0)
            return;
        this->check(false);
        UINT used = 0;
        buffer[0] = 0;
        append_cut(m_data.Name ? m_data.Name : u"", buffer, length, used);
        if constexpr (T::has_unit_name) {
            if (alternative) {
                append_cut(u" on ", buffer, length, used);
                append_cut(m_status.UnitName ? m_status.UnitName : u"", buffer, length, used);
            }
        }
    }
    HICON query_icon(DWORD, int cx, int cy) { return this->load_icon(T::icon_id, cx, cy); }

    // ---- ui::IViewable: the parameter view over the kind's block ----
    ULONG view_count() { return 1; }
    HRESULT create_view(ULONG, REFIID riid, void** view) {
        krx::com::com_ptr<IDeviceParameterAccess> parameters;
        HRESULT hr = this->object()->QueryInterface(IID_IDeviceParameterAccess, parameters.put_void());
        if (FAILED(hr))
            return hr;
        CLSID clsid{};
        hr = CLSIDFromProgID(u"Tarnwick.Parameter.View", &clsid);
        if (FAILED(hr))
            return hr;
        krx::com::com_ptr<IUnknown> control;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, control.put_void());
        if (FAILED(hr))
            return hr;
        hr = OleRun(control.get());
        if (FAILED(hr))
            return hr;
        krx::com::com_ptr<IParameterView> parameter_view;
        hr = control->QueryInterface(IID_IParameterView, parameter_view.put_void());
        if (FAILED(hr))
            return hr;
        // The blocks zeroed, then read: a failed read fails the view.
        auto configuration = rt3180::make_configuration(T::kind, parameters.get());
        hr = parameter_view->SetConfiguration(configuration.get());
        if (FAILED(hr))
            return hr;
        return control->QueryInterface(riid, view);
    }

    const Data& data() const noexcept { return m_data; }
    const Status& status() const noexcept { return m_status; }

protected:
    void drop_sinks() noexcept {
        m_alarm_sink.detach();
        self().detach_state_sink();
        this->drop_sink();
    }

    T& self() { return static_cast<T&>(*this); }

    Data m_data{};
    Status m_status{};
    sink_slot<CAlarmStatusEventSink<T>> m_alarm_sink;
};

// The switching-state layer of the modulator and the demodulator: the IKws interface, its cached state and
// its sink, and the allocation column.
template <class T, class I, class Data, class Status, class Kws, class State, class KwsSink>
class rt3180_modem_ui : public rt3180_ui<T, I, Data, Status> {
public:
    static constexpr bool has_unit_name = true;

    HRESULT bind(IUnknown* object) {
        HRESULT hr = CInstanceUI<T, I>::bind(object);
        if (FAILED(hr))
            return hr;
        return object->QueryInterface(krx::com::uuid_of<Kws>(), m_kws.put_void());
    }

    void FinalRelease() {
        rt3180_ui<T, I, Data, Status>::FinalRelease();
        release(m_state);
    }

    void attach_state_sink() { m_state_sink.attach(&this->self()); }
    void detach_state_sink() noexcept { m_state_sink.detach(); }

    Kws* kws() const {
        if (!m_kws)
            throw bad_pointer{};
        return m_kws.get();
    }

    // A new state: cached, then columns 1 to 3 announced.
    void state_changed(held_ptr<State>& state) {
        take_over(m_state, *state);
        auto from = this->source();
        for (ULONG column : {1u, 2u, 3u})
            this->fire_ColumnChanged(from.get(), column);
    }

    ULONG column_count() { return 4; }
    void column_name(ULONG column, io::text::output_stream<WCHAR>& out) {
        static constexpr const char* names[] = {"Frequency", "DataRate", "Power", "Allocation"};
        out << names[column];
    }

    // The allocator's own name, else "Allocated"; without one the flags say.
    void allocation_text(io::text::output_stream<WCHAR>& out) {
        if (IKrxAllocator* allocator = this->m_status.Allocator) {
            WCHAR name[260] = {};
            krx::com::com_ptr<ui::IInformation> info;
            HRESULT hr = QueryInstanceUI(allocator, ui::IID_IInformation, info.put_void());
            if (SUCCEEDED(hr))
                hr = info->QueryName(0, name, 260);
            if (FAILED(hr))
                out << "Allocated";
            else
                out << static_cast<const WCHAR*>(name);
            return;
        }
        out << (this->m_data.Allocatable == 0   ? "Blocked"
                : this->m_status.Available != 0 ? "Available"
                                                : "Unavailable");
    }

    const State& state() const noexcept { return m_state; }

protected:
    krx::com::com_ptr<Kws> m_kws;
    State m_state{};
    sink_slot<KwsSink> m_state_sink;
};

class CRt3180UnitUi;
class CRt3180ModulatorUi;
class CRt3180DemodulatorUi;

// ---- The unit ----

class CRt3180UnitUi : public rt3180_ui<CRt3180UnitUi, IRT3180Unit, RT3180_DATA, RT3180_STATUS>,
                      public ICreateObjectPropertiesImpl<CRt3180UnitUi, rt3180_pages::unit_properties>,
                      public IMenu2Impl<CRt3180UnitUi> {
public:
    BEGIN_COM_MAP(CRt3180UnitUi)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::IViewable)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CRt3180UnitUi)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    CONNECTION_POINT_ENTRY(ui::IID_IInformationEvents)
    END_CONNECTION_POINT_MAP()

    using event_sink = CEventSink<CRt3180UnitUi, IRT3180UnitEvents, IRT3180Unit, RT3180_DATA, RT3180_STATUS>;
    static constexpr rt3180::block_kind kind = rt3180::block_kind::unit;
    static constexpr UINT icon_id = 501;
    static constexpr bool has_unit_name = false;

    enum command : UINT { soft_reset, firm_reset, hard_reset, save_to_flash, configure, force_registration };

    // A new name is announced; no column.
    void data_changed(held_ptr<RT3180_DATA>& data) {
        const bool renamed = !same_text(m_data.Name, data->record.Name);
        take_over(m_data, *data);
        if (renamed)
            fire_NameChanged(source().get(), 0);
    }
    void status_changed(held_ptr<RT3180_STATUS>& status) {
        const LONG before = m_status.Alarms;
        m_status = status->record;
        if (before != m_status.Alarms)
            fire_ColumnChanged(source().get(), 0);
    }

    ULONG column_count() { return 2; }
    void column_name(ULONG column, io::text::output_stream<WCHAR>& out) {
        out << (column == 0 ? "Type" : "Address");
    }
    void column_text(ULONG column, io::text::output_stream<WCHAR>& out) {
        if (column == 0)
            out << "RT3180";
        else
            out << data::ipv4_address{m_data.IpAddress};
    }

    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
        menu.add(u"Soft Reset", soft_reset);
        menu.add(u"Firm Reset", firm_reset);
        menu.add(u"Hard Reset", hard_reset);
        menu.add_separator();
        menu.add(u"Configure", configure);
        menu.add(u"Save to Flash", save_to_flash);
        menu.add_separator();
        menu.add(u"Force Registration", force_registration);
    }

    HRESULT run_command_0(const MENUCONTEXT* context, UINT number) {
        switch (number) {
        case soft_reset:
            return run_shown(context, u"Soft Reset",
                             [&] { com::check(selected_as<IRT3180Unit>(context)->ResetDevice(1)); });
        case firm_reset:
            return run_shown(context, u"Firm Reset",
                             [&] { com::check(selected_as<IRT3180Unit>(context)->ResetDevice(2)); });
        case hard_reset:
            return run_shown(context, u"Hard Reset", [&] {
                auto unit = selected_as<IRT3180Unit>(context);
                if (MessageBoxW(owner_of(context), u"Are you sure you want to Hard Reset",
                                u"Confirm Hard Reset", MB_YESNO | MB_ICONQUESTION) == IDYES)
                    com::check(unit->ResetDevice(0));
            });
        case save_to_flash:
            return run_shown(context, u"Save to Flash",
                             [&] { com::check(selected_as<IRT3180Unit>(context)->SaveToFlash()); });
        case configure:
            return run_shown(context, u"Configure", [&] {
                selected_as<IRT3180Unit>(context);
                auto configs = selected_as<IUnitConfigs>(context);
                configure_unit(configs.get(), owner_of(context));
            });
        case force_registration:
            return run_shown(context, u"Force Registration",
                             [&] { com::check(selected_as<IRT3180Unit>(context)->ForceRegistration()); });
        default:
            return run_shown(context, u"unknown command", [] { throw not_implemented{}; });
        }
    }
    HRESULT run_command_1(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
};

// ---- The demodulator ----

class CRt3180DemodulatorUi
    : public rt3180_modem_ui<CRt3180DemodulatorUi, IRT3180Demodulator, RT3180_DEMOD_DATA, RT3180_DEMOD_STATUS,
                             IKwsDemodulator, KWS_DEMOD_STATE,
                             CKwsDemodulatorEventSink<CRt3180DemodulatorUi>>,
      public ICreateObjectPropertiesImpl<CRt3180DemodulatorUi, rt3180_pages::demodulator_properties>,
      public IMenu2Impl<CRt3180DemodulatorUi> {
public:
    BEGIN_COM_MAP(CRt3180DemodulatorUi)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::IViewable)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CRt3180DemodulatorUi)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    CONNECTION_POINT_ENTRY(ui::IID_IInformationEvents)
    END_CONNECTION_POINT_MAP()

    using event_sink = CEventSink<CRt3180DemodulatorUi, IRT3180DemodulatorEvents, IRT3180Demodulator,
                                  RT3180_DEMOD_DATA, RT3180_DEMOD_STATUS>;
    static constexpr rt3180::block_kind kind = rt3180::block_kind::demodulator;
    static constexpr UINT icon_id = 105;

    enum command : UINT { make_available = 0, allocatable = 1 };

    void read_more() {
        KWS_DEMOD_STATE state{};
        com::check(kws()->GetKwsDemodState(&state));
        release(m_state);
        m_state = state;
    }

    void data_changed(held_ptr<RT3180_DEMOD_DATA>& data) {
        const bool renamed = !same_text(m_data.Name, data->record.Name);
        const bool allocation = m_data.Allocatable != data->record.Allocatable;
        take_over(m_data, *data);
        auto from = source();
        if (renamed)
            fire_NameChanged(from.get(), 0);
        if (allocation)
            fire_ColumnChanged(from.get(), 3);
    }
    void status_changed(held_ptr<RT3180_DEMOD_STATUS>& status) {
        const bool allocation =
            m_status.Available != status->record.Available || m_status.Allocator != status->record.Allocator;
        const bool renamed = !same_text(m_status.UnitName, status->record.UnitName);
        take_over(m_status, *status);
        auto from = source();
        if (allocation)
            fire_ColumnChanged(from.get(), 3);
        if (renamed)
            fire_NameChanged(from.get(), 0);
    }

    void column_text(ULONG column, io::text::output_stream<WCHAR>& out) {
        const KWS_DEMOD_STATE& s = m_state;
        switch (column) {
        case 0:
            if (s.Validity & 0x01)
                out << number<service::frequency_traits>{s.Frequency};
            else
                out << "N/A";
            return;
        case 1:
            if (s.Validity & 0x04)
                out << number<service::bitrate_traits>{s.BitRate};
            else
                out << "N/A";
            return;
        case 2:
            if (!(s.Validity & 0x40))
                out << "N/A";
            else if (s.Parked != 0)
                out << "Parked";
            else if (!(s.Validity & 0x20))
                out << "N/A";
            else if (s.EbN0 == -1)
                out << "Unlocked";
            else
                out << number<ebn0_traits>{s.EbN0};
            return;
        default:
            allocation_text(out);
        }
    }

    // The check and Make Available follow the cache, read first when it is due (nothing is read at
    // creation, and a menu may come before any name or column).
    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
        this->check(false);
        menu.add(u"Allocatable", allocatable, m_data.Allocatable != 0 ? MF_CHECKED : 0);
        if (m_status.Available == 0)
            menu.add(u"Make Available", make_available);
    }
    HRESULT run_command_0(const MENUCONTEXT* context, UINT number) {
        switch (number) {
        case make_available:
            return run_shown(context, u"Make Available",
                             [&] { com::check(selected_as<IRT3180Demodulator>(context)->MakeAvailable()); });
        case allocatable:
            return run_shown(context, u"Toggle Allocatable", [&] {
                // The inverse of the flag as read, never of a cache not read yet.
                this->check(false);
                com::check(selected_as<IRT3180Demodulator>(context)->SetAllocatable(
                    m_data.Allocatable == 0 ? 1 : 0));
            });
        default:
            return run_shown(context, u"unknown command", [] { throw not_implemented{}; });
        }
    }
    HRESULT run_command_1(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }

private:
    // Eb/N0 as the state carries it, in hundredths of a dB.
    struct ebn0_traits {
        using value_type = std::int16_t;
        static constexpr decimal factor = decimal(1, -2);
        static constexpr decimal offset = decimal();
        static constexpr const WCHAR* fixed_unit = u"dB";
        static value_type narrow(std::int64_t value) { return text::narrow<std::int16_t>(value); }
    };
};

// ---- The modulator ----

class CRt3180ModulatorUi
    : public rt3180_modem_ui<CRt3180ModulatorUi, IRT3180Modulator, RT3180_MOD_DATA, RT3180_MOD_STATUS,
                             IKwsModulator, KWS_MOD_STATE, CKwsModulatorEventSink<CRt3180ModulatorUi>>,
      public ICreateObjectPropertiesImpl<CRt3180ModulatorUi, rt3180_pages::modulator_properties>,
      public ui::IKwsExtraUI {
public:
    BEGIN_COM_MAP(CRt3180ModulatorUi)
    COM_INTERFACE_ENTRY(ui::IKwsExtraUI)
    COM_INTERFACE_ENTRY(ui::IViewable)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CRt3180ModulatorUi)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    CONNECTION_POINT_ENTRY(ui::IID_IInformationEvents)
    END_CONNECTION_POINT_MAP()

    using event_sink = CEventSink<CRt3180ModulatorUi, IRT3180ModulatorEvents, IRT3180Modulator,
                                  RT3180_MOD_DATA, RT3180_MOD_STATUS>;
    static constexpr rt3180::block_kind kind = rt3180::block_kind::modulator;
    static constexpr UINT icon_id = 106;

    void read_more() {
        KWS_MOD_STATE state{};
        com::check(kws()->GetKwsModState(&state));
        release(m_state);
        m_state = state;
    }

    // As the demodulator: a change of Allocatable, Available or Allocator announces the allocation column.
    void data_changed(held_ptr<RT3180_MOD_DATA>& data) {
        const bool renamed = !same_text(m_data.Name, data->record.Name);
        const bool allocation = m_data.Allocatable != data->record.Allocatable;
        take_over(m_data, *data);
        auto from = source();
        if (renamed)
            fire_NameChanged(from.get(), 0);
        if (allocation)
            fire_ColumnChanged(from.get(), 3);
    }
    void status_changed(held_ptr<RT3180_MOD_STATUS>& status) {
        const bool allocation =
            m_status.Available != status->record.Available || m_status.Allocator != status->record.Allocator;
        const bool renamed = !same_text(m_status.UnitName, status->record.UnitName);
        take_over(m_status, *status);
        auto from = source();
        if (allocation)
            fire_ColumnChanged(from.get(), 3);
        if (renamed)
            fire_NameChanged(from.get(), 0);
    }
    // A new switching state: every column, the frequency's included.
    void state_changed(held_ptr<KWS_MOD_STATE>& state) {
        take_over(m_state, *state);
        auto from = source();
        for (ULONG column : {0u, 1u, 2u, 3u})
            fire_ColumnChanged(from.get(), column);
    }

    void column_text(ULONG column, io::text::output_stream<WCHAR>& out) {
        const KWS_MOD_STATE& s = m_state;
        switch (column) {
        case 0:
            if (s.Validity & 0x01)
                out << number<service::frequency_traits>{s.Frequency};
            else
                out << "N/A";
            return;
        case 1:
            if (s.Validity & 0x04)
                out << number<service::bitrate_traits>{s.BitRate};
            else
                out << "N/A";
            return;
        case 2:
            if (!(s.Validity & 0x10))
                out << "N/A";
            else if (s.Enable == 0)
                out << "Disabled";
            else if (s.Validity & 0x08)
                out << number<service::power_traits>{s.Power};
            else
                out << "N/A";
            return;
        default:
            allocation_text(out);
        }
    }

    // ---- ui::IKwsExtraUI ----
    HRESULT GetExtraSize(ULONG* size) override {
        if (!size)
            return E_POINTER;
        *size = extra::block_size;
        return S_OK;
    }
    HRESULT GetDefaultExtra(BYTE* block, ULONG size) override {
        return extra::rt3180_default_block(block, size);
    }
    HRESULT CreateExtraEditor(BYTE* block, ULONG size, IUnknown** editor) override {
        if (!editor)
            return E_POINTER;
        *editor = nullptr;
        ui::config::IConfiguration* made = nullptr;
        const HRESULT hr = extra::create_rt3180_editor(block, size, &made);
        *editor = made;
        return hr;
    }
    HRESULT FormatExtra(BYTE* block, ULONG size, WCHAR* text, ULONG length) override {
        return extra::format(block, size, text, length);
    }
};

} // namespace

} // namespace rt3180_uis

HRESULT create_rt3180_unit_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<rt3180_uis::CRt3180UnitUi, IRT3180Unit>::create(object, outer, inner);
}
HRESULT create_rt3180_modulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<rt3180_uis::CRt3180ModulatorUi, IRT3180Modulator>::create(object, outer, inner);
}
HRESULT create_rt3180_demodulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<rt3180_uis::CRt3180DemodulatorUi, IRT3180Demodulator>::create(object, outer, inner);
}

} // namespace pelc
