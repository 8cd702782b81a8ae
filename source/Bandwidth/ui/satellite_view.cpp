// The satellite view's object: the window made by the installed maker over the model, the four sinks on
// the satellite posting their events to the UI thread, "Zoom To", the anchor frequency and the 16-byte
// stored range.
#include "satellite_view.h"

#include "satellite_view_window.h"
#include "state_records.h"
#include "view_parts.h"

#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>

#include <krx/com/ptr.h>
#include <win/objidl.h>
#include <win/winuser.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace bandwidth_console {

namespace {

using krx::com::com_ptr;
using records::owned;

constexpr const WCHAR* window_class = u"Bandwidth.SatelliteView";
constexpr UINT cmd_zoom_to = 1;

// Null until a maker is set; create_window() makes no window while it is. Atomic, so setting and
// reading need no lock.
std::atomic<satellite_view_window_maker> maker{nullptr};

// The allocator's display name through its UI; nothing when it has none or it refuses.
std::optional<std::u16string> allocator_name(IKrxAllocator* allocator) {
    if (!allocator)
        return std::nullopt;
    com_ptr<ui::IInformation> information;
    if (FAILED(QueryInstanceUI(allocator, ui::IID_IInformation, information.put_void())) || !information)
        return std::nullopt;
    WCHAR name[260] = {};
    if (FAILED(information->QueryName(0, name, 260)))
        return std::nullopt;
    // QueryName may fill all 260 characters; the forced terminator keeps the string constructor
    // below from reading past the buffer.
    name[259] = 0;
    return std::u16string(name);
}

// A transponder's record as an event brings it, its name copied.
struct held_transponder_data {
    TRANSPONDERDATA value{};
    std::u16string name;
    // The event's Name points at memory of the caller, which needn't outlive the call, so the text
    // is copied and the pointer cleared. It isn't pointed at the own copy here, because a short
    // string keeps its characters inside the object and moving this one into the post would leave
    // the pointer behind.
    explicit held_transponder_data(const TRANSPONDERDATA& data)
        : value(data), name(data.Name ? data.Name : u"") {
        value.Name = nullptr;
    }
};

class CSatelliteView;

// The sinks only copy and post; an event without its record is dropped.
class CCarrierEventSink : public CNotifySinkImpl<CSatelliteView, ICarrierEvents> {
public:
    BEGIN_COM_MAP(CCarrierEventSink)
    COM_INTERFACE_ENTRY(ICarrierEvents)
    END_COM_MAP()

    HRESULT OnDataChanged(ICarrier* carrier, CARRIERDATA* data) override;
    HRESULT OnModulatorInserted(ICarrier*, IKwsModulator*) override { return ignored(); }
    HRESULT OnModulatorRemoved(ICarrier*, IKwsModulator*) override { return ignored(); }
    HRESULT OnDemodulatorInserted(ICarrier*, IKwsDemodulator*) override { return ignored(); }
    HRESULT OnDemodulatorRemoved(ICarrier*, IKwsDemodulator*) override { return ignored(); }

private:
    // An event the view has no use for still gets E_UNEXPECTED from a detached sink, as an event
    // with a missing record does.
    HRESULT ignored() const { return attached() ? S_OK : E_UNEXPECTED; }
};

// The satellite's own data change is ignored because the model keeps nothing of that record:
// extent and bounds come from transponders, pools, slots and carriers.
class CSatelliteEventSink : public CNotifySinkImpl<CSatelliteView, ISatelliteEvents> {
public:
    BEGIN_COM_MAP(CSatelliteEventSink)
    COM_INTERFACE_ENTRY(ISatelliteEvents)
    END_COM_MAP()

    HRESULT OnDataChanged(ISatellite*, SATELLITEDATA*) override { return ignored(); }
    HRESULT OnCarrierCreated(ISatellite* satellite, ICarrier* carrier) override;
    HRESULT OnCarrierDestroyed(ISatellite* satellite, ICarrier* carrier) override;
    HRESULT OnAntennaCreated(ISatellite*, IAntenna*) override { return ignored(); }
    HRESULT OnAntennaDestroyed(ISatellite*, IAntenna*) override { return ignored(); }
    HRESULT OnTransponderCreated(ISatellite* satellite, ITransponder* transponder) override;
    HRESULT OnTransponderDestroyed(ISatellite* satellite, ITransponder* transponder) override;
    HRESULT OnAntennaLinkCreated(ISatellite*, IAntennaLink*) override { return ignored(); }
    HRESULT OnAntennaLinkDestroyed(ISatellite*, IAntennaLink*) override { return ignored(); }

private:
    HRESULT ignored() const { return attached() ? S_OK : E_UNEXPECTED; }
};

// A pool event names its transponder as well, and a created pool needs it, since the model hangs
// each pool below its parent.
class CTransponderEventSink : public CNotifySinkImpl<CSatelliteView, ITransponderEvents> {
public:
    BEGIN_COM_MAP(CTransponderEventSink)
    COM_INTERFACE_ENTRY(ITransponderEvents)
    END_COM_MAP()

    HRESULT OnDataChanged(ITransponder* transponder, TRANSPONDERDATA* data) override;
    HRESULT OnPoolCreated(ITransponder* transponder, IPool* pool) override;
    HRESULT OnPoolDestroyed(ITransponder* transponder, IPool* pool) override;
};

class CPoolEventSink : public CNotifySinkImpl<CSatelliteView, IPoolEvents> {
public:
    BEGIN_COM_MAP(CPoolEventSink)
    COM_INTERFACE_ENTRY(IPoolEvents)
    END_COM_MAP()

    HRESULT OnDataChanged(IPool* pool, POOLDATA* data) override;
    HRESULT OnSlotCreated(IPool* pool, ISlot* slot) override;
    HRESULT OnSlotDestroyed(IPool* pool, ISlot* slot) override;
};

// Calls come in this order: read() takes the satellite and its state, create_window() makes the
// window part, connects the sinks and builds the model, and from then on the sinks post to the on_
// handlers, which update the model. Handlers and window part share m_model without a lock, so it
// may be touched on the UI thread only.
class CSatelliteView : public CComObjectRootEx<CComSingleThreadModel>,
                       public IViewImpl<CSatelliteView, ui::IView>,
                       public IPersistStreamImpl<CSatelliteView>,
                       public IMenu2Impl<CSatelliteView, ui::IMenu2>,
                       public IBandwidthView,
                       public satellite_view_events {
public:
    BEGIN_COM_MAP(CSatelliteView)
    COM_INTERFACE_ENTRY(ui::IView)
    COM_INTERFACE_ENTRY2(ui::IWindow, ui::IView)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY2(IPersist, IPersistStream)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY_IID(IID_IBandwidthView, IBandwidthView)
    END_COM_MAP()

    void FinalRelease() { close_window(); }

    // The state read once with depth 3, before the window is made.
    HRESULT read(ISatellite* satellite) {
        m_satellite = com_ptr<ISatellite>(satellite);
        return satellite->ReadState(3, &m_state.value);
    }
    // The sinks' connection source.
    ISatellite* object() const { return m_satellite.get(); }

    const view::model& model() const { return m_model; }

    // ---- ui::IView ----
    HRESULT Destroy() override {
        close_window();
        return IViewImpl<CSatelliteView, ui::IView>::Destroy();
    }

    // The window over the model, the sinks connected, the model built from the state and the extent shown
    // with its margin once the window has a width; any failure makes none.
    HWND create_window(HWND parent, const RECT& rect, DWORD) {
        // Read once into a local, so that the maker tested is the maker called, even if another
        // one is set meanwhile.
        const satellite_view_window_maker make = installed_satellite_view_window_maker();
        if (!make || !m_satellite)
            return nullptr;
        HWND handle = views::make_view_handle(window_class);
        if (!handle)
            return nullptr;
        // Set before the try block, so that close_window() can destroy the handle if a later step
        // throws.
        m_handle = handle;
        try {
            // The window part gets bare pointers to the model and this view, so it must go before
            // either of them; close_window() resets it before clearing the model.
            m_window_part =
                make(satellite_view_request{handle, parent, rect, &m_model, this, &allocator_name});
            if (!m_window_part)
                throw not_expected{};
            // Connected before the model is built. The sinks only post, so an event arriving now
            // is handled once this method lets the UI thread go on, and finds a complete model; an
            // object that the state already brought is refused there as a duplicate.
            m_carrier_sink.connect(this, true);
            m_satellite_sink.connect(this, true);
            m_transponder_sink.connect(this, true);
            m_pool_sink.connect(this, true);
            m_model.build(m_state.value);
            // Without a width yet the model keeps this range pending and applies it in resize().
            m_model.show_extent();
        } catch (...) {
            close_window();
            return nullptr;
        }
        return handle;
    }

    // ---- IPersistStream: the lowest and highest visible frequency ----
    const CLSID& class_id() const { return CLSID_SatelliteView; }
    ULONGLONG size_max() const { return 256; }
    void save_to(IStream* stream) {
        const std::array<std::byte, 16> bytes = m_model.save();
        write_exactly(stream, bytes.data(), 16);
    }
    // A short stream is STG_E_INCOMPLETE and a range whose top is not above its base E_INVALIDARG; either
    // leaves the range shown.
    void load_from(IStream* stream) {
        std::array<std::byte, 16> bytes{};
        read_exactly(stream, bytes.data(), 16);
        // All 16 bytes are there by now, so the model can't answer incomplete; what is left is a
        // refused range.
        if (m_model.load(bytes) != view::load_result::shown)
            com::raise(E_INVALIDARG, nullptr);
        repaint();
    }

    // ---- ui::IMenu2: "Zoom To" on the menu of a context object ----
    void menu_items_4(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Zoom To", cmd_zoom_to); }
    HRESULT run_command_4(const MENUCONTEXT* context, UINT offset) {
        if (offset != cmd_zoom_to)
            return S_OK;
        // Tested before the object is used, so zoom_to() sees exactly one object, not null.
        if (!context->objects || context->count != 1 || !context->objects[0])
            throw generic_error(u"one and only one object must be selected to execute this command");
        // False means that the model doesn't hold the object: the range stays, nothing is
        // repainted and the command still succeeds.
        if (m_model.zoom_to(context->objects[0]))
            repaint();
        return S_OK;
    }

    HRESULT run_command_0(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_1(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }

    // ---- IBandwidthView ----
    HRESULT GetAnchorFrequency(LONGLONG* frequency) override {
        if (!frequency)
            return E_POINTER;
        *frequency = m_model.anchor_frequency();
        return S_OK;
    }

    // ---- what the window tells ----
    // The hit object's menu with the view's and the site's, or the view's own when nothing is hit.
    void context_menu(const view::hit& under, POINT screen) override {
        // The view has several bases with an IUnknown of their own, so the cast has to name one,
        // ui::IView. The local reference keeps the view alive while the menu is open, even if a
        // command closes it.
        com_ptr<IUnknown> self(static_cast<ui::IView*>(this));
        ui::IWindow* owner = static_cast<ui::IView*>(this);
        if (under.any())
            ContextMenuEx(owner, under.identity.get(), nullptr, self.get(), site(), nullptr, &screen);
        else
            ContextMenuEx(owner, self.get(), nullptr, nullptr, nullptr, nullptr, &screen);
    }
    void focus_changed(bool got_focus) override {
        if (ui::IViewSite* view_site = site())
            got_focus ? view_site->ViewGotFocus(static_cast<ui::IView*>(this))
                      : view_site->ViewLostFocus(static_cast<ui::IView*>(this));
    }

    // ---- the events, on the UI thread in posting order ----
    void on_carrier_changed(com_ptr<ICarrier>& carrier, CARRIERDATA& data) {
        // Does nothing for a carrier the model doesn't hold, such as one whose removal was handled
        // first; the other change and removal handlers rely on the same kind of lookup.
        m_model.change_carrier(carrier.get(), data);
    }
    void on_carrier_created(com_ptr<ICarrier>& carrier) {
        owned<CARRIERSTATE> state;
        // The state is read when the event is handled, not when it was raised, so it can already
        // hold later changes, whose own events then just repeat them. A failed read adds nothing.
        if (carrier && SUCCEEDED(carrier->ReadState(0, &state.value)))
            m_model.add_carrier(state.value);
    }
    void on_carrier_destroyed(com_ptr<ICarrier>& carrier) { m_model.remove_carrier(carrier.get()); }
    void on_transponder_created(com_ptr<ITransponder>& transponder) {
        owned<TRANSPONDERSTATE> state;
        if (transponder && SUCCEEDED(transponder->ReadState(0, &state.value)))
            m_model.add_transponder(state.value);
    }
    void on_transponder_destroyed(com_ptr<ITransponder>& transponder) {
        m_model.remove_transponder(transponder.get());
    }
    void on_transponder_changed(com_ptr<ITransponder>& transponder, held_transponder_data& data) {
        // Name points at the held text for the length of the call only. The model copies the text,
        // so clearing the pointer afterwards loses nothing.
        data.value.Name = data.name.data();
        m_model.change_transponder(transponder.get(), data.value);
        data.value.Name = nullptr;
    }
    void on_pool_created(com_ptr<ITransponder>& transponder, com_ptr<IPool>& pool) {
        owned<POOLSTATE> state;
        if (pool && SUCCEEDED(pool->ReadState(0, &state.value)))
            m_model.add_pool(transponder.get(), state.value);
    }
    // The item knows its parent, so the pool alone is enough here.
    void on_pool_destroyed(com_ptr<IPool>& pool) { m_model.remove_pool(pool.get()); }
    void on_pool_changed(com_ptr<IPool>& pool, POOLDATA& data) { m_model.change_pool(pool.get(), data); }
    void on_slot_created(com_ptr<IPool>& pool, com_ptr<ISlot>& slot) {
        owned<SLOTSTATE> state;
        if (slot && SUCCEEDED(slot->ReadState(0, &state.value)))
            m_model.add_slot(pool.get(), state.value);
    }
    void on_slot_destroyed(com_ptr<ISlot>& slot) { m_model.remove_slot(slot.get()); }

private:
    void repaint() {
        // load_from() may run before create_window(), when there is no window part to repaint.
        if (m_window_part)
            m_window_part->restart_repaint();
    }

    // The sinks go first (carrier, satellite, transponder, pool), then the window and every item.
    void close_window() noexcept {
        // With the sinks gone first, no new event is posted while the rest comes down. The window
        // part follows before the model, whose address it holds.
        m_carrier_sink.disconnect();
        m_satellite_sink.disconnect();
        m_transponder_sink.disconnect();
        m_pool_sink.disconnect();
        m_window_part.reset();
        m_model.clear();
        // The member is emptied before DestroyWindow(), which sends messages while it runs: a
        // nested or later close_window() finds null and doesn't destroy the handle twice.
        if (HWND handle = std::exchange(m_handle, nullptr)) {
            if (m_window == handle)
                m_window = nullptr;
            DestroyWindow(handle);
        }
    }

    com_ptr<ISatellite> m_satellite;
    // Snapshot from read(), used by create_window() to build the model; later events change the
    // model, not this.
    owned<SATELLITESTATE> m_state;
    view::model m_model;
    HWND m_handle = nullptr;
    // Declared after m_model, so the window part is destroyed before the model it points to.
    std::unique_ptr<satellite_view_window> m_window_part;
    views::sink_slot<CCarrierEventSink> m_carrier_sink;
    views::sink_slot<CSatelliteEventSink> m_satellite_sink;
    views::sink_slot<CTransponderEventSink> m_transponder_sink;
    views::sink_slot<CPoolEventSink> m_pool_sink;
};

// A missing record is no error of its own: the answer is S_OK while attached and nothing is
// posted.
HRESULT CCarrierEventSink::OnDataChanged(ICarrier* carrier, CARRIERDATA* data) {
    if (!data)
        return attached() ? S_OK : E_UNEXPECTED;
    return post(&CSatelliteView::on_carrier_changed, carrier, *data);
}

// The satellite isn't passed on, as the view shows just one and the model hangs the carrier below
// it.
HRESULT CSatelliteEventSink::OnCarrierCreated(ISatellite*, ICarrier* carrier) {
    return post(&CSatelliteView::on_carrier_created, carrier);
}
HRESULT CSatelliteEventSink::OnCarrierDestroyed(ISatellite*, ICarrier* carrier) {
    return post(&CSatelliteView::on_carrier_destroyed, carrier);
}
HRESULT CSatelliteEventSink::OnTransponderCreated(ISatellite*, ITransponder* transponder) {
    return post(&CSatelliteView::on_transponder_created, transponder);
}
HRESULT CSatelliteEventSink::OnTransponderDestroyed(ISatellite*, ITransponder* transponder) {
    return post(&CSatelliteView::on_transponder_destroyed, transponder);
}

HRESULT CTransponderEventSink::OnDataChanged(ITransponder* transponder, TRANSPONDERDATA* data) {
    if (!data)
        return attached() ? S_OK : E_UNEXPECTED;
    // Wrapped so that the name travels with the record until the UI thread handles it.
    return post(&CSatelliteView::on_transponder_changed, transponder, held_transponder_data(*data));
}
HRESULT CTransponderEventSink::OnPoolCreated(ITransponder* transponder, IPool* pool) {
    return post(&CSatelliteView::on_pool_created, transponder, pool);
}
HRESULT CTransponderEventSink::OnPoolDestroyed(ITransponder*, IPool* pool) {
    return post(&CSatelliteView::on_pool_destroyed, pool);
}

HRESULT CPoolEventSink::OnDataChanged(IPool* pool, POOLDATA* data) {
    if (!data)
        return attached() ? S_OK : E_UNEXPECTED;
    return post(&CSatelliteView::on_pool_changed, pool, *data);
}
HRESULT CPoolEventSink::OnSlotCreated(IPool* pool, ISlot* slot) {
    return post(&CSatelliteView::on_slot_created, pool, slot);
}
HRESULT CPoolEventSink::OnSlotDestroyed(IPool*, ISlot* slot) {
    return post(&CSatelliteView::on_slot_destroyed, slot);
}

} // namespace

void set_satellite_view_window_maker(satellite_view_window_maker made) noexcept {
    maker.store(made);
}
satellite_view_window_maker installed_satellite_view_window_maker() noexcept {
    return maker.load();
}

HRESULT create_satellite_view(ISatellite* satellite, REFIID riid, void** result) {
    return views::create_view<CSatelliteView>(satellite, riid, result);
}

} // namespace bandwidth_console
