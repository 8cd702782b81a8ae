// The antenna view's object: the RF tree built from the state read with depth 2, its window made by the
// installed maker, the antenna's three event interfaces posted to the UI thread, modems named through
// their own UIs, and the stored expanded flags.
#include "antenna_view_window.h"
#include "satellite_view.h"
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
#include <string>
#include <utility>
#include <vector>

namespace bandwidth_console {

namespace {

using krx::com::com_ptr;
using records::owned;

constexpr const WCHAR* window_class = u"Bandwidth.AntennaView";
constexpr UINT full_depth = 0xFFFFFFFF;

std::atomic<antenna_view_window_maker> maker{nullptr};

// A modem's name and status columns through its UI; an error leaves its row out.
rf_tree::modem_info describe_modem(rf_tree::kind, IUnknown* modem) {
    com_ptr<ui::IInformation> information;
    com::check(QueryInstanceUI(modem, ui::IID_IInformation, information.put_void()));
    if (!information)
        throw bad_pointer{};
    WCHAR text[260] = {};
    com::check(information->QueryName(0x80000000, text, 260));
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
    for (ULONG c = 0; c < columns && c < 64; ++c) {
        WCHAR column[260] = {};
        com::check(status->GetColumnText(c, column, 260));
        column[259] = 0;
        info.columns.emplace_back(column);
    }
    return info;
}

// The width of a text until a window measures it: 6 pixels a character.
int rough_width(const std::u16string& text) {
    return static_cast<int>(text.size()) * 6;
}

class CAntennaView;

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

    CAntennaView() : m_tree(&describe_modem, &rough_width) {}
    void FinalRelease() { close_window(); }

    HRESULT read(IAntenna* antenna) {
        m_antenna = com_ptr<IAntenna>(antenna);
        return antenna->ReadState(2, &m_state.value);
    }
    IAntenna* object() const { return m_antenna.get(); }
    const rf_tree::model& tree() const { return m_tree; }

    HRESULT Destroy() override {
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
        m_handle = handle;
        try {
            m_tree.build(m_state.value);
            m_window_part = make(antenna_view_request{handle, parent, rect, &m_tree, this});
            if (!m_window_part)
                throw not_expected{};
            m_antenna_sink.connect(this, false);
            m_up_sink.connect(this, false);
            m_down_sink.connect(this, false);
        } catch (...) {
            close_window();
            return nullptr;
        }
        return handle;
    }

    // ---- IPersistStream: the expanded flags ----
    const CLSID& class_id() const { return CLSID_SatelliteView; }
    ULONGLONG size_max() const { return 256; }
    void save_to(IStream* stream) {
        const std::vector<std::byte> bytes = m_tree.save();
        write_exactly(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
    }
    // Read as far as the record goes: the counts tell how many bytes follow.
    void load_from(IStream* stream) {
        std::vector<std::byte> bytes;
        auto take = [&](ULONG count) {
            const std::size_t at = bytes.size();
            bytes.resize(at + count);
            read_exactly(stream, bytes.data() + at, count);
        };
        auto u16 = [&](std::size_t at) {
            return static_cast<ULONG>(bytes[at]) | static_cast<ULONG>(bytes[at + 1]) << 8;
        };
        take(2);
        const ULONG roots = u16(0);
        for (ULONG r = 0; r < roots; ++r) {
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
        IUnknown* context = row.parent ? row.parent->identity.get() : nullptr;
        ContextMenuEx(owner, row.identity.get(), context, self.get(), site(), nullptr, &screen);
    }

    // ---- the events, on the UI thread ----
    void on_up_created(com_ptr<IUpConverter>& converter) {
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
        if (m_tree.remove(parent.get(), child.get()))
            changed();
    }
    template <class Parent, class Child>
    void on_inserted(com_ptr<Parent>& parent, com_ptr<Child>& child) {
        if (m_tree.add_modem(parent.get(), child.get()))
            changed();
    }

private:
    void changed() {
        if (m_window_part)
            m_window_part->rows_changed();
    }

    void close_window() noexcept {
        m_antenna_sink.disconnect();
        m_up_sink.disconnect();
        m_down_sink.disconnect();
        m_window_part.reset();
        m_tree.clear();
        if (HWND handle = std::exchange(m_handle, nullptr)) {
            if (m_window == handle)
                m_window = nullptr;
            DestroyWindow(handle);
        }
    }

    com_ptr<IAntenna> m_antenna;
    owned<ANTENNASTATE> m_state;
    rf_tree::model m_tree;
    HWND m_handle = nullptr;
    std::unique_ptr<antenna_view_window> m_window_part;
    views::sink_slot<CAntennaEventSink> m_antenna_sink;
    views::sink_slot<CUpConverterEventSink> m_up_sink;
    views::sink_slot<CDownConverterEventSink> m_down_sink;
};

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

void set_antenna_view_window_maker(antenna_view_window_maker made) noexcept {
    maker.store(made);
}
antenna_view_window_maker installed_antenna_view_window_maker() noexcept {
    return maker.load();
}

HRESULT create_antenna_view(IAntenna* antenna, REFIID riid, void** result) {
    return views::create_view<CAntennaView>(antenna, riid, result);
}

} // namespace bandwidth_console
