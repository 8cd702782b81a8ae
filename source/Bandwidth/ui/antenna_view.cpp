// The antenna view's object: the RF tree built from the state read with depth 2, its window made by the
// installed maker, the antenna's three event interfaces posted to the UI thread, modems named through
// their own UIs and followed through their UI events, modems dropped on converters inserted on the server,
// and the stored expanded flags.
#include "antenna_view_window.h"
#include "satellite_view.h"
#include "state_records.h"
#include "view_parts.h"

#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>

#include <krx-ctrls/drag_drop.h>
#include <krx/com/ptr.h>
#include <win/objidl.h>
#include <win/winuser.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace bandwidth_console {

namespace {

using krx::com::com_ptr;
using records::owned;

constexpr const WCHAR* window_class = u"Bandwidth.AntennaView";
constexpr UINT full_depth = 0xFFFFFFFF;

// Empty until set_antenna_view_window_maker is called, and create_window gives no window until
// then. Atomic, so it may be set and read on different threads.
std::atomic<antenna_view_window_maker> maker{nullptr};

// A modem's name and status columns through its UI; an error leaves its row out.
rf_tree::modem_info describe_modem(rf_tree::kind, IUnknown* modem) {
    com_ptr<ui::IInformation> information;
    com::check(QueryInstanceUI(modem, ui::IID_IInformation, information.put_void()));
    // A success code with a null pointer is treated as an error as well, before the pointer is
    // used.
    if (!information)
        throw bad_pointer{};
    WCHAR text[260] = {};
    com::check(information->QueryName(0x80000000, text, 260));
    // The last unit is forced to null, so the text ends inside the buffer whatever the modem's UI
    // wrote into it.
    text[259] = 0;
    rf_tree::modem_info info{text, {}, nullptr};
    // A modem without an icon is drawn without one.
    if (FAILED(information->QueryIcon(0, 16, 16, &info.icon)))
        info.icon = nullptr;
    com_ptr<ui::IItemStatus> status;
    com::check(QueryInstanceUI(modem, ui::IID_IItemStatus, status.put_void()));
    if (!status)
        throw bad_pointer{};
    ULONG columns = 0;
    com::check(status->GetColumnCount(&columns));
    // The count comes from the modem's UI, so it is capped: a UI that reports 100 columns has
    // columns 0 to 63 read.
    for (ULONG c = 0; c < columns && c < 64; ++c) {
        WCHAR column[260] = {};
        com::check(status->GetColumnText(c, column, 260));
        column[259] = 0;
        info.columns.emplace_back(column);
    }
    return info;
}

// One status column of a modem through its UI; a failure raises the error with its error info.
std::u16string modem_column(IUnknown* modem, ULONG column) {
    // Given to the tree as a callback in the view's constructor, so one column can be read again
    // without asking for name, icon and the other columns. The index is passed on as it came, and
    // a refusal by the UI becomes the error.
    com_ptr<ui::IItemStatus> status;
    com::check(QueryInstanceUI(modem, ui::IID_IItemStatus, status.put_void()));
    if (!status)
        throw bad_pointer{};
    WCHAR text[260] = {};
    com::check(status->GetColumnText(column, text, 260));
    text[259] = 0;
    return text;
}

// The width of a text until a window measures it: 6 pixels a character.
int rough_width(const std::u16string& text) {
    // "Modem 1" has 7 characters and so counts as 42 pixels.
    return static_cast<int>(text.size()) * 6;
}

// Declared ahead because the sinks below name the view as their target; their methods that post to
// it are defined after the class is complete.
class CAntennaView;

// Each method that changes the tree posts a handler of the view with the interfaces it needs, so
// the tree is touched on the UI thread alone. A data change alters no row, so it only answers
// whether a view is still attached.
class CAntennaEventSink : public CNotifySinkImpl<CAntennaView, IAntennaEvents> {
public:
    BEGIN_COM_MAP(CAntennaEventSink)
    COM_INTERFACE_ENTRY(IAntennaEvents)
    END_COM_MAP()
    HRESULT OnDataChanged(IAntenna*, ANTENNADATA*) override { return attached() ? S_OK : E_UNEXPECTED; }
    HRESULT OnUpConverterCreated(IAntenna* antenna, IUpConverter* converter) override;
    HRESULT OnUpConverterDestroyed(IAntenna* antenna, IUpConverter* converter) override;
    HRESULT OnDownConverterCreated(IAntenna* antenna, IDownConverter* converter) override;
    HRESULT OnDownConverterDestroyed(IAntenna* antenna, IDownConverter* converter) override;
};

// Hears modulators come and go on up converters and posts them with their converter, which the
// view needs to find the parent row.
class CUpConverterEventSink : public CNotifySinkImpl<CAntennaView, IUpConverterEvents> {
public:
    BEGIN_COM_MAP(CUpConverterEventSink)
    COM_INTERFACE_ENTRY(IUpConverterEvents)
    END_COM_MAP()
    HRESULT OnDataChanged(IUpConverter*, UPCONVERTERDATA*) override {
        return attached() ? S_OK : E_UNEXPECTED;
    }
    HRESULT OnModulatorInserted(IUpConverter* converter, IKwsModulator* modulator) override;
    HRESULT OnModulatorRemoved(IUpConverter* converter, IKwsModulator* modulator) override;
};

// The same for down converters and demodulators; both pairs end in the same two handler templates
// of the view.
class CDownConverterEventSink : public CNotifySinkImpl<CAntennaView, IDownConverterEvents> {
public:
    BEGIN_COM_MAP(CDownConverterEventSink)
    COM_INTERFACE_ENTRY(IDownConverterEvents)
    END_COM_MAP()
    HRESULT OnDataChanged(IDownConverter*, DOWNCONVERTERDATA*) override {
        return attached() ? S_OK : E_UNEXPECTED;
    }
    HRESULT OnDemodulatorInserted(IDownConverter* converter, IKwsDemodulator* demodulator) override;
    HRESULT OnDemodulatorRemoved(IDownConverter* converter, IKwsDemodulator* demodulator) override;
};

// The modem rows' UI events, one sink for all rows; called on the UI thread, they change the tree at once.
// Unbound from its view it answers E_UNEXPECTED.
class CModemUISink : public CComObjectRootEx<CComSingleThreadModel>,
                     public ui::IInformationEvents,
                     public ui::IItemStatusEvents {
public:
    BEGIN_COM_MAP(CModemUISink)
    COM_INTERFACE_ENTRY(ui::IInformationEvents)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    END_COM_MAP()

    HRESULT NameChanged(IUnknown* source, DWORD) override;
    HRESULT IconChanged(IUnknown* source, DWORD) override;
    HRESULT StatusChanged(IUnknown*, LONG) override { return m_view ? S_OK : E_UNEXPECTED; }
    HRESULT ColumnChanged(IUnknown* source, ULONG column) override;

    // A plain pointer, not a reference: the view owns this sink, and a counted pointer back would
    // keep both alive. close_window() sets it to null, because a modem's UI may hold the sink
    // longer than the view lives.
    CAntennaView* m_view = nullptr;
};

// Used in a fixed order: read() fetches the state, create_window() builds tree, window and sinks
// from it, and close_window() takes them down again in reverse dependence. After that, handlers on
// the UI thread update the tree and call changed() when a row was affected.
class CAntennaView : public CComObjectRootEx<CComSingleThreadModel>,
                     public IViewImpl<CAntennaView, ui::IView>,
                     public IPersistStreamImpl<CAntennaView>,
                     public antenna_view_events {
public:
    BEGIN_COM_MAP(CAntennaView)
    COM_INTERFACE_ENTRY(ui::IView)
    COM_INTERFACE_ENTRY2(ui::IWindow, ui::IView)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY2(IPersist, IPersistStream)
    END_COM_MAP()

    CAntennaView() : m_tree(&describe_modem, &rough_width) {
        // The tree calls these for its modem rows: one advises a modem, one undoes it with the
        // cookies returned, one reads a single column. Capturing this is sound because the tree is
        // a member of the view.
        m_tree.set_watch({[this](rf_tree::kind, IUnknown* modem) { return advise_modem(modem); },
                          [](IUnknown* modem, const std::array<DWORD, 2>& cookies) {
                              // Cookie 0 marks a kind of event that was never advised, so there is
                              // nothing to undo for it.
                              if (cookies[0])
                                  UnadviseUI(modem, ui::IID_IInformationEvents, cookies[0]);
                              if (cookies[1])
                                  UnadviseUI(modem, ui::IID_IItemStatusEvents, cookies[1]);
                          },
                          &modem_column});
    }
    // Runs while the members still exist, so the sinks and the window are gone before the tree is
    // destroyed. After an earlier Destroy() it finds nothing left to do.
    void FinalRelease() { close_window(); }

    // Must come before create_window(), which refuses to run without m_antenna and builds the tree
    // from m_state.
    HRESULT read(IAntenna* antenna) {
        m_antenna = com_ptr<IAntenna>(antenna);
        return antenna->ReadState(2, &m_state.value);
    }
    IAntenna* object() const { return m_antenna.get(); }
    const rf_tree::model& tree() const { return m_tree; }

    HRESULT Destroy() override {
        // The view's own sinks, tree and window go first, then the base does its part.
        close_window();
        return IViewImpl<CAntennaView, ui::IView>::Destroy();
    }

    // The tree built from the state, the window over it, then the three sinks.
    HWND create_window(HWND parent, const RECT& rect, DWORD) {
        const antenna_view_window_maker make = installed_antenna_view_window_maker();
        if (!make || !m_antenna)
            return nullptr;
        HWND handle = views::make_view_handle(window_class);
        if (!handle)
            return nullptr;
        // Stored before anything can throw, so close_window() in the handler below finds the
        // handle and destroys it.
        m_handle = handle;
        try {
            // The modem sink has to exist before the tree is built: advise_modem() returns zero
            // cookies without it, and the rows would then hear nothing of their modems.
            CComObject<CModemUISink>* sink = nullptr;
            com::check(CComObject<CModemUISink>::CreateInstance(&sink));
            // ATL creates the object with a reference count of 0, and this pointer takes the first
            // reference. m_modem_events is the same object as its class, valid for as long as
            // m_modem_sink holds it.
            m_modem_sink = com_ptr<IUnknown>(sink->GetUnknown());
            m_modem_events = sink;
            sink->m_view = this;
            m_tree.build(m_state.value);
            // The window part receives the address of m_tree and the view itself, so it must be
            // destroyed before either of them.
            m_window_part = make(antenna_view_request{handle, parent, rect, &m_tree, this});
            if (!m_window_part)
                throw not_expected{};
            // Connected last, when both the tree that events change and the window that is told of
            // it are ready.
            m_antenna_sink.connect(this, false);
            m_up_sink.connect(this, false);
            m_down_sink.connect(this, false);
        } catch (...) {
            // Undoes whatever had been set up when the error came; each step of close_window()
            // copes with parts that were not created.
            close_window();
            return nullptr;
        }
        return handle;
    }

    // ---- IPersistStream: the expanded flags ----
    const CLSID& class_id() const { return CLSID_SatelliteView; }
    ULONGLONG size_max() const { return 256; }
    void save_to(IStream* stream) {
        // Written without a length in front, which is why load_from() has to work out the size
        // from the counts inside.
        const std::vector<std::byte> bytes = m_tree.save();
        write_exactly(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
    }
    // Read as far as the record goes: the counts tell how many bytes follow.
    void load_from(IStream* stream) {
        // The bytes are gathered here and handed to the tree in one piece, so a stream that ends
        // early leaves the tree's flags as they were.
        std::vector<std::byte> bytes;
        auto take = [&](ULONG count) {
            const std::size_t at = bytes.size();
            bytes.resize(at + count);
            read_exactly(stream, bytes.data() + at, count);
        };
        // Low byte first: the bytes 2C 01 give 0x012C, which is 300.
        auto u16 = [&](std::size_t at) {
            return static_cast<ULONG>(bytes[at]) | static_cast<ULONG>(bytes[at + 1]) << 8;
        };
        take(2);
        const ULONG roots = u16(0);
        for (ULONG r = 0; r < roots; ++r) {
            // Each root has 5 bytes, one byte and then two 16-bit counts, followed by one byte for
            // each thing counted. With one root and counts of 2 and 1 the reads are 2, 5 and 3
            // bytes, 10 in all.
            const std::size_t at = bytes.size();
            take(5);
            take(u16(at + 1) + u16(at + 3));
        }
        m_tree.load(bytes);
        changed();
    }

    // ---- what the window tells ----
    void row_menu(const rf_tree::item& row, POINT screen) override {
        com_ptr<IUnknown> self(static_cast<ui::IView*>(this));
        ui::IWindow* owner = static_cast<ui::IView*>(this);
        // A row at the top of the tree has no parent, so its menu gets a null context.
        IUnknown* context = row.parent ? row.parent->identity.get() : nullptr;
        ContextMenuEx(owner, row.identity.get(), context, self.get(), site(), nullptr, &screen);
    }

    // Everything this process knows how to take from a drag: the drag's own data object, or the object its
    // moniker names over the antenna's server.
    com_ptr<IUnknown> dragged(const krx_ctrls::drag_formats& formats) override {
        com_ptr<IDropObject> data = krx_ctrls::dropped_object(formats, m_antenna.get());
        com_ptr<IUnknown> object;
        // No known format and a failed query give the same null answer; the reset drops whatever a
        // failed call may have left in the pointer.
        if (!data || FAILED(data->QueryObject(object.put())))
            object.reset();
        return object;
    }

    // The converter asked to take the modem; the row comes with the server's event.
    void drop(const rf_tree::item& row, IUnknown* object) override {
        // The tree is not changed here, so a drop the server refuses leaves no row behind. Rows
        // that are not converters ignore the drop, and an error is shown over the view's window.
        try {
            if (row.type == rf_tree::kind::up_converter)
                insert<IUpConverter, IKwsModulator>(row, object, &IUpConverter::InsertModulator);
            else if (row.type == rf_tree::kind::down_converter)
                insert<IDownConverter, IKwsDemodulator>(row, object, &IDownConverter::InsertDemodulator);
        } catch (const ::error& e) {
            ui::show_error(m_handle, u"Drop Failed", e);
        }
    }

    // ---- the modem UIs' events, on the UI thread ----
    void modem_changed(IUnknown* modem) {
        // The window is told only when the tree reports a change.
        if (m_tree.refresh_modem(modem))
            changed();
    }
    void column_changed(IUnknown* modem, ULONG column) {
        if (m_tree.refresh_column(modem, column))
            changed();
    }

    // ---- the events, on the UI thread ----
    void on_up_created(com_ptr<IUpConverter>& converter) {
        // The event brings just the converter, so its state is read here, with full depth. The
        // conditions are checked in order: a null converter or a failed read never reaches the
        // tree, and the window hears only of a row that was added.
        owned<UPCONVERTERSTATE> state;
        if (converter && SUCCEEDED(converter->ReadState(full_depth, &state.value)) &&
            m_tree.add_up_converter(state.value))
            changed();
    }
    void on_down_created(com_ptr<IDownConverter>& converter) {
        owned<DOWNCONVERTERSTATE> state;
        if (converter && SUCCEEDED(converter->ReadState(full_depth, &state.value)) &&
            m_tree.add_down_converter(state.value))
            changed();
    }
    template <class Parent, class Child>
    void on_removed(com_ptr<Parent>& parent, com_ptr<Child>& child) {
        // Serves a converter leaving the antenna as well as a modem leaving a converter; the
        // parent is passed along so that the row is sought in the right place.
        if (m_tree.remove(parent.get(), child.get()))
            changed();
    }
    template <class Parent, class Child>
    void on_inserted(com_ptr<Parent>& parent, com_ptr<Child>& child) {
        // Adding goes by parent and modem; as modem rows are described through describe_modem(),
        // no state is read here.
        if (m_tree.add_modem(parent.get(), child.get()))
            changed();
    }

private:
    template <class Converter, class Modem>
    static void insert(const rf_tree::item& row, IUnknown* object, HRESULT (Converter::*call)(Modem*)) {
        // Both objects are asked for the interface the call needs. A demodulator dropped on an up
        // converter has no IKwsModulator to give, so the second check raises an error before the
        // server is called, and drop() shows it.
        com_ptr<Converter> converter;
        com::check(row.identity->QueryInterface(krx::com::uuid_of<Converter>(), converter.put_void()));
        com_ptr<Modem> modem;
        com::check(object->QueryInterface(krx::com::uuid_of<Modem>(), modem.put_void()));
        com::check((converter.get()->*call)(modem.get()));
    }

    // The modem's UI events advised with the view's sink; a refusal leaves that kind unheard.
    std::array<DWORD, 2> advise_modem(IUnknown* modem) {
        // Both cookies start at 0, the mark for "not advised" that the unadvise callback tests.
        std::array<DWORD, 2> cookies{};
        if (!m_modem_sink)
            return cookies;
        // The two kinds are advised independently: a modem that refuses name and icon events can
        // still report its columns.
        if (FAILED(AdviseUI(modem, m_modem_sink.get(), ui::IID_IInformationEvents, &cookies[0])))
            cookies[0] = 0;
        if (FAILED(AdviseUI(modem, m_modem_sink.get(), ui::IID_IItemStatusEvents, &cookies[1])))
            cookies[1] = 0;
        return cookies;
    }

    void changed() {
        // There is no window part before create_window() has finished or after close_window(), so
        // a load or an event at such a time changes the tree alone.
        if (m_window_part)
            m_window_part->rows_changed();
    }

    void close_window() noexcept {
        // The order matters. The antenna's sinks go first so that no further event works on a view
        // being taken down, then the window part, which points into the tree, and then the tree.
        m_antenna_sink.disconnect();
        m_up_sink.disconnect();
        m_down_sink.disconnect();
        m_window_part.reset();
        // Done while m_modem_sink still holds the sink that the rows are advised with.
        m_tree.clear(); // the modem rows unadvise their UIs
        // A modem UI that still keeps the sink now gets E_UNEXPECTED from it instead of reaching a
        // view that is gone.
        if (m_modem_events)
            m_modem_events->m_view = nullptr;
        m_modem_events = nullptr;
        m_modem_sink.reset();
        // The handle is taken out of the member before it is destroyed, so a second call, such as
        // FinalRelease() after Destroy(), does nothing here. m_window is cleared as well if it
        // names the same window.
        if (HWND handle = std::exchange(m_handle, nullptr)) {
            if (m_window == handle)
                m_window = nullptr;
            DestroyWindow(handle);
        }
    }

    com_ptr<IAntenna> m_antenna;
    // The state as first read, from which create_window() builds the tree; later events change the
    // tree and not this copy.
    owned<ANTENNASTATE> m_state;
    rf_tree::model m_tree;
    HWND m_handle = nullptr;
    std::unique_ptr<antenna_view_window> m_window_part;
    views::sink_slot<CAntennaEventSink> m_antenna_sink;
    views::sink_slot<CUpConverterEventSink> m_up_sink;
    views::sink_slot<CDownConverterEventSink> m_down_sink;
    com_ptr<IUnknown> m_modem_sink;
    CModemUISink* m_modem_events = nullptr;
};

HRESULT CModemUISink::NameChanged(IUnknown* source, DWORD) {
    if (!m_view)
        return E_UNEXPECTED;
    m_view->modem_changed(source);
    return S_OK;
}
// Name and icon are both read by describe_modem(), so one refresh of the row covers either change.
HRESULT CModemUISink::IconChanged(IUnknown* source, DWORD) {
    return NameChanged(source, 0);
}
HRESULT CModemUISink::ColumnChanged(IUnknown* source, ULONG column) {
    if (!m_view)
        return E_UNEXPECTED;
    m_view->column_changed(source, column);
    return S_OK;
}

// The antenna is left out, as on_up_created() needs the converter alone; the removal below passes
// both because the tree removes by parent and child.
HRESULT CAntennaEventSink::OnUpConverterCreated(IAntenna*, IUpConverter* converter) {
    return post(&CAntennaView::on_up_created, converter);
}
HRESULT CAntennaEventSink::OnUpConverterDestroyed(IAntenna* antenna, IUpConverter* converter) {
    return post(&CAntennaView::on_removed<IAntenna, IUpConverter>, antenna, converter);
}
HRESULT CAntennaEventSink::OnDownConverterCreated(IAntenna*, IDownConverter* converter) {
    return post(&CAntennaView::on_down_created, converter);
}
HRESULT CAntennaEventSink::OnDownConverterDestroyed(IAntenna* antenna, IDownConverter* converter) {
    return post(&CAntennaView::on_removed<IAntenna, IDownConverter>, antenna, converter);
}
// The template arguments must be spelled out, since the address of a handler template names no
// function until its types are chosen.
HRESULT CUpConverterEventSink::OnModulatorInserted(IUpConverter* converter, IKwsModulator* modulator) {
    return post(&CAntennaView::on_inserted<IUpConverter, IKwsModulator>, converter, modulator);
}
HRESULT CUpConverterEventSink::OnModulatorRemoved(IUpConverter* converter, IKwsModulator* modulator) {
    return post(&CAntennaView::on_removed<IUpConverter, IKwsModulator>, converter, modulator);
}
HRESULT CDownConverterEventSink::OnDemodulatorInserted(IDownConverter* converter,
                                                       IKwsDemodulator* demodulator) {
    return post(&CAntennaView::on_inserted<IDownConverter, IKwsDemodulator>, converter, demodulator);
}
HRESULT CDownConverterEventSink::OnDemodulatorRemoved(IDownConverter* converter,
                                                      IKwsDemodulator* demodulator) {
    return post(&CAntennaView::on_removed<IDownConverter, IKwsDemodulator>, converter, demodulator);
}

} // namespace

// Replaces any maker set before. Views that already have a window keep it, as the maker is asked
// for only in create_window(); null takes the maker away again.
void set_antenna_view_window_maker(antenna_view_window_maker made) noexcept {
    maker.store(made);
}
antenna_view_window_maker installed_antenna_view_window_maker() noexcept {
    return maker.load();
}

// The view class is given as template argument, and the antenna, the interface wanted and the
// place for the result are passed through unchanged.
HRESULT create_antenna_view(IAntenna* antenna, REFIID riid, void** result) {
    return views::create_view<CAntennaView>(antenna, riid, result);
}

} // namespace bandwidth_console
