// The antenna view's object over a fake antenna, its RF tree drawn by Qt offscreen: the tree built from the
// state read with depth 2 (modems named and given their columns by their own UIs), the antenna's three
// event interfaces advised and their events from another thread applied on the UI thread, the expander
// clicked, the expanded flags stored and loaded, the sinks unadvised with the window; the window saved as
// PNG. And the loaded plug-in's antenna UI making the drawn view.
#include "view_fakes.h"

#include "antenna_view_window.h"
#include "antenna_view_widget.h"

#include <panekit/panekit.h>
#include <panekit/testing/plugin_kit.h>
#include <panekit/ui.h>
#include <panekit/testing/ui_notimpl.h>

#include <krx-ctrls/drag_drop.h>
#include <krx-ctrls/qt/view_drag.h>
#include <krx/com/ptr.h>
#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <krx/testing/build_file.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/objidl.h>
#include <win/ocidl.h>
#include <Bandwidth/testing/bandwidth_notimpl.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace antenna_view_tests {
namespace {

namespace rf = bandwidth_console::rf_tree;
using bandwidth_view_testing::fake_site;
using bandwidth_view_testing::task_text;
using krx::com::com_ptr;
using krx::qt::testing::app;
using krx::qt::testing::process_until;
using panekit::testing::make_object;

// A modulator that is its own UI: its name and two status columns, and the UI's two event interfaces.
class ui_modulator : public CComObjectRootEx<CComMultiThreadModel>,
                     public krx::testing::notimpl<IKwsModulator>,
                     public krx::testing::notimpl<ui::IInformation>,
                     public krx::testing::notimpl<ui::IItemStatus>,
                     public IConnectionPointContainerImpl<ui_modulator>,
                     public IConnectionPointImpl<ui_modulator, &ui::IID_IInformationEvents>,
                     public IConnectionPointImpl<ui_modulator, &ui::IID_IItemStatusEvents> {
public:
    // The modem and its UI are one COM object here, so a query on the modem reaches its name, its
    // columns and its event sources. ATL answers IUnknown with the first entry, which makes the
    // IKwsModulator base the object's identity.
    BEGIN_COM_MAP(ui_modulator)
    COM_INTERFACE_ENTRY(IKwsModulator)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(ui_modulator)
    CONNECTION_POINT_ENTRY(ui::IID_IInformationEvents)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    END_CONNECTION_POINT_MAP()

    // The sinks advised for events of interface iid.
    template <class I, const IID* iid>
    std::vector<com_ptr<I>> sinks() {
        // Each sink comes back in a com_ptr, so a test can go on calling it after the view has
        // unadvised it.
        return bandwidth_view_testing::advised_sinks<I, iid>(*this);
    }
    // A view that shows this modem advises one sink on each of the two connection points, so the
    // count is 2 while its row exists and 0 afterwards.
    std::size_t listeners() {
        return sinks<ui::IInformationEvents, &ui::IID_IInformationEvents>().size() +
               sinks<ui::IItemStatusEvents, &ui::IID_IItemStatusEvents>().size();
    }

    // The index is ignored: a query for the description would get the name as well.
    HRESULT QueryName(DWORD, LPWSTR buffer, UINT length) override { return copy(name, buffer, length); }
    // S_FALSE is a success code, so the view sees a UI that works but has no status to give; the
    // out value is left alone.
    HRESULT GetStatus(LONG*) override { return S_FALSE; }
    HRESULT GetColumnCount(ULONG* count) override {
        *count = 2;
        return S_OK;
    }
    HRESULT GetColumnName(ULONG, LPWSTR buffer, ULONG length) override { return copy(u"c", buffer, length); }
    // Column 0 follows the state field, which tests change; any other index gives the same fixed
    // text and is not refused. Ignoring an unknown column is thus up to the view.
    HRESULT GetColumnText(ULONG column, LPWSTR buffer, ULONG length) override {
        return copy(column == 0 ? state : std::u16string(u"512Kbps"), buffer, length);
    }
    HRESULT GetColumnValue(ULONG, LONG*) override { return S_FALSE; }

    // The length counts the terminator: "Transmitting" into 4 units gives "Tra". Zero is refused
    // first, because length - 1 would wrap round to a huge unsigned value.
    static HRESULT copy(const std::u16string& text, LPWSTR buffer, ULONG length) {
        if (length == 0)
            return E_INVALIDARG;
        const std::size_t n = std::min<std::size_t>(text.size(), length - 1);
        text.copy(buffer, n);
        buffer[n] = 0;
        return S_OK;
    }
    // Tests change these fields before they fire an event. The events carry no text, so the view
    // has to come back through QueryName or GetColumnText for the new value.
    std::u16string name = u"Mod";
    std::u16string state = u"Transmitting";
};

// An up converter that hands out its state by COM's ownership rules and records the modems
// inserted into it. An insertion neither changes modems nor raises an event, so a test can tell
// the request to the server from the server's answer.
class fake_up : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IUpConverter> {
public:
    BEGIN_COM_MAP(fake_up)
    COM_INTERFACE_ENTRY(IUpConverter)
    END_COM_MAP()
    HRESULT ReadState(UINT, UPCONVERTERSTATE* state) override {
        *state = UPCONVERTERSTATE{};
        // The state carries its own reference to the object, which whoever receives the state has
        // to release.
        state->Object = static_cast<IUpConverter*>(this);
        AddRef();
        state->Data.Name = task_text(name);
        // Without modems the list keeps the zero count and null pointer it got when the state was
        // cleared, and nothing is allocated.
        if (!modems.empty()) {
            // The array is COM task memory that passes to the receiver, and each pointer in it
            // carries a reference of its own.
            auto* items =
                static_cast<IKwsModulator**>(CoTaskMemAlloc(sizeof(IKwsModulator*) * modems.size()));
            for (std::size_t i = 0; i < modems.size(); ++i) {
                items[i] = modems[i].get();
                items[i]->AddRef();
            }
            state->Modulators = {static_cast<UINT>(modems.size()), items};
        }
        return S_OK;
    }
    HRESULT InsertModulator(IKwsModulator* modem) override {
        // A refusal returns before the modem is recorded, so inserted counts only the insertions
        // that were accepted.
        if (!refusal.empty())
            return panekit::testing::refuse(refusal.c_str());
        inserted.push_back(com_ptr<IKwsModulator>(modem));
        return S_OK;
    }
    std::u16string name = u"Up";
    std::vector<com_ptr<ui_modulator>> modems;
    std::vector<com_ptr<IKwsModulator>> inserted;
    std::u16string refusal; // InsertModulator fails with it when set
};

// The antenna is the event source for its converters too: fake_up has no connection points, and a
// modem inserted into a converter is announced through the antenna's IUpConverterEvents point.
class fake_antenna : public CComObjectRootEx<CComMultiThreadModel>,
                     public krx::testing::notimpl<IAntenna>,
                     public IConnectionPointContainerImpl<fake_antenna>,
                     public IConnectionPointImpl<fake_antenna, &IID_IAntennaEvents>,
                     public IConnectionPointImpl<fake_antenna, &IID_IUpConverterEvents>,
                     public IConnectionPointImpl<fake_antenna, &IID_IDownConverterEvents> {
public:
    BEGIN_COM_MAP(fake_antenna)
    COM_INTERFACE_ENTRY(IAntenna)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(fake_antenna)
    CONNECTION_POINT_ENTRY(IID_IAntennaEvents)
    CONNECTION_POINT_ENTRY(IID_IUpConverterEvents)
    CONNECTION_POINT_ENTRY(IID_IDownConverterEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT ReadState(UINT depth, ANTENNASTATE* state) override {
        // Each read leaves its depth here, so a test can check both how deep the view read and how
        // often.
        depths.push_back(depth);
        *state = ANTENNASTATE{};
        state->Object = static_cast<IAntenna*>(this);
        AddRef();
        state->Data.Name = task_text(u"Dish 1");
        if (!ups.empty()) {
            auto* items =
                static_cast<UPCONVERTERSTATE*>(CoTaskMemAlloc(sizeof(UPCONVERTERSTATE) * ups.size()));
            // The elements are raw task memory; each converter clears its own element before
            // filling it, so nothing uninitialised is passed on. The depth goes along, but fake_up
            // adds its modems whatever it is.
            for (std::size_t i = 0; i < ups.size(); ++i)
                ups[i]->ReadState(depth, &items[i]);
            state->UpConverters = {static_cast<UINT>(ups.size()), items};
        }
        return S_OK;
    }

    template <class I, const IID* iid>
    std::vector<com_ptr<I>> sinks() {
        return bandwidth_view_testing::advised_sinks<I, iid>(*this);
    }
    // One open view advises each of the three interfaces once, so this is 3 while its window
    // exists and 0 after Destroy.
    std::size_t listeners() {
        return sinks<IAntennaEvents, &IID_IAntennaEvents>().size() +
               sinks<IUpConverterEvents, &IID_IUpConverterEvents>().size() +
               sinks<IDownConverterEvents, &IID_IDownConverterEvents>().size();
    }

    std::vector<com_ptr<fake_up>> ups;
    std::vector<UINT> depths;
};

// The model of the window made last, not owned here. Each new window overwrites it, so a test with
// a view of its own copies the pointer straight after Create.
rf::model* made_tree = nullptr;
// Notes the model and then calls the real Qt maker, so the tests can look at the rows while the
// window stays the genuine one. It has to be installed before the view is created.
std::unique_ptr<bandwidth_console::antenna_view_window>
noting_maker(const bandwidth_console::antenna_view_request& request) {
    made_tree = request.model;
    return bandwidth_console::qt::make_antenna_view_window(request);
}

com_ptr<ui_modulator> modulator(std::u16string name) {
    auto m = make_object<ui_modulator>();
    m->name = std::move(name);
    return m;
}

// Lists a row, then its children in order, depth first. A collapsed row hides its whole subtree,
// even a child that is itself expanded, so a collapsed antenna gives just {"Dish 1"}.
std::vector<std::u16string> visible(const rf::item& it) {
    std::vector<std::u16string> out{it.label};
    if (it.expanded)
        for (const auto& c : it.children)
            for (auto& l : visible(*c))
                out.push_back(l);
    return out;
}

// A scroll area gets its mouse input through its viewport, so the click goes there and the point
// is in viewport coordinates. The cast is unchecked: w must be a QAbstractScrollArea.
void click(QWidget* w, QPoint at) {
    QWidget* target = static_cast<QAbstractScrollArea*>(w)->viewport();
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
}

TEST(antenna_view, builds_the_tree_follows_events_and_stores_its_expanded_rows) {
    app();
    static const HRESULT started = InitPanekit();
    ASSERT_EQ(started, S_OK);
    bandwidth_console::set_antenna_view_window_maker(&noting_maker);
    auto antenna = make_object<fake_antenna>();
    auto up = make_object<fake_up>();
    up->name = u"Up A";
    up->modems = {modulator(u"RT3180 Mod 1"), modulator(u"RT3180 Mod 2")};
    antenna->ups.push_back(up);
    auto site = make_object<fake_site>();

    com_ptr<ui::IView> view;
    ASSERT_EQ(bandwidth_console::create_antenna_view(static_cast<IAntenna*>(antenna.get()), ui::IID_IView,
                                                     view.put_void()),
              S_OK);
    // One entry means one read: the antenna, its converters and their modems all came from a
    // single call, before any window exists.
    EXPECT_EQ(antenna->depths, std::vector<UINT>{2});
    RECT rect{0, 0, 420, 200};
    HWND window = nullptr;
    ASSERT_EQ(view->Create(static_cast<ui::IViewSite*>(site.get()), nullptr, &rect, &window), S_OK);
    QWidget* w = krx::qt::widget_of(window);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), QStringLiteral("rf_tree"));
    w->show();
    ASSERT_NE(made_tree, nullptr);
    rf::model& tree = *made_tree;
    EXPECT_EQ(antenna->listeners(), 3u);
    // One antenna, one up converter and two modulators; the zeros are kinds this tree does not
    // have. Rows are counted although the collapsed root still hides them.
    EXPECT_EQ(tree.counts(), (std::array<std::size_t, 5>{1, 1, 0, 2, 0}));
    EXPECT_EQ(visible(*tree.root()), std::vector<std::u16string>{u"Dish 1"});

    // The antenna's expander, then the converter's, clicked.
    click(w, QPoint(8, 8));
    // The point is one indent of 16 and one row of 20 further on, at (24, 28). The antenna has to
    // be opened first, or there is no converter row to hit.
    click(w, QPoint(16 + 8, 20 + 8));
    EXPECT_EQ(visible(*tree.root()),
              (std::vector<std::u16string>{u"Dish 1", u"Up A", u"RT3180 Mod 1", u"RT3180 Mod 2"}));
    // Rows are found by kind and object. The modem has several COM bases, so the cast names the
    // IKwsModulator one, the interface under which the server's state lists it.
    const rf::item* first = tree.find(rf::kind::modulator, static_cast<IKwsModulator*>(up->modems[0].get()));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->columns, (std::vector<std::u16string>{u"Transmitting", u"512Kbps"}));

    // Events from another thread: a modulator inserted, a new up converter with one, a modulator removed.
    auto m3 = modulator(u"RT3180 Mod 3");
    auto up2 = make_object<fake_up>();
    up2->name = u"Up B";
    up2->modems = {modulator(u"RT3180 Mod 4")};
    // The UI thread blocks in join while these calls run, so a sink must queue the event and
    // return S_OK at once. One that waited for the UI thread would deadlock here.
    std::thread server([&] {
        auto ups = antenna->sinks<IUpConverterEvents, &IID_IUpConverterEvents>();
        auto own = antenna->sinks<IAntennaEvents, &IID_IAntennaEvents>();
        EXPECT_EQ(ups.at(0)->OnModulatorInserted(up.get(), m3.get()), S_OK);
        EXPECT_EQ(own.at(0)->OnUpConverterCreated(antenna.get(), up2.get()), S_OK);
        // The removal is sent last and is what the wait below looks for; the check after it then
        // expects the two earlier events to have been applied as well.
        EXPECT_EQ(ups.at(0)->OnModulatorRemoved(up.get(), up->modems[0].get()), S_OK);
    });
    server.join();
    ASSERT_TRUE(process_until(
        [&] { return !tree.find(rf::kind::modulator, static_cast<IKwsModulator*>(up->modems[0].get())); }));
    // Up A was open and shows its new modem at the end. Up B arrives collapsed, so its own modem
    // is not in the list.
    EXPECT_EQ(visible(*tree.root()),
              (std::vector<std::u16string>{u"Dish 1", u"Up A", u"RT3180 Mod 2", u"RT3180 Mod 3", u"Up B"}));
    EXPECT_EQ(tree.root()->child_count, 2);
    // The point lies in the second row. A pixel that is not white there shows that the row was
    // really painted, not just added to the model.
    ASSERT_TRUE(process_until([&] { return w->grab().toImage().pixelColor(40, 30) != QColor(Qt::white); }));
    krx::qt::testing::save_grab(w, "antenna_view");

    // The expanded rows stored: root expanded, one up converter expanded of two, no down converter.
    com_ptr<IPersistStream> persist;
    ASSERT_EQ(view->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    // TRUE asks Save to clear the dirty flag, which is why IsDirty must then answer S_FALSE.
    ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    LARGE_INTEGER start{};
    // Save leaves the stream position behind what it wrote, so it has to be moved back before
    // reading.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    BYTE bytes[16] = {};
    ULONG read = 0;
    stream->Read(bytes, 16, &read);
    // The vector is built from the bytes actually read, so the comparison checks the length of the
    // record as well as its content.
    EXPECT_EQ(std::vector<BYTE>(bytes, bytes + read), (std::vector<BYTE>{1, 0, 1, 2, 0, 0, 0, 1, 0}));
    // Loaded back after a collapse: the flags return; a cut record is STG_E_INCOMPLETE.
    click(w, QPoint(8, 8));
    // The root must be seen collapsed first; otherwise the check after Load would pass even if
    // Load did nothing.
    EXPECT_FALSE(tree.root()->expanded);
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(persist->Load(stream.get()), S_OK);
    EXPECT_TRUE(tree.root()->expanded);
    com_ptr<IStream> cut;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, cut.put()), S_OK);
    ULONG written = 0;
    // Six of the nine bytes are written, so Load runs out of data in the middle of the record.
    cut->Write(bytes, 6, &written);
    cut->Seek(start, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(persist->Load(cut.get()), STG_E_INCOMPLETE);

    // The window goes: the sinks are unadvised and a kept sink refuses.
    com_ptr<IUpConverterEvents> kept = antenna->sinks<IUpConverterEvents, &IID_IUpConverterEvents>().at(0);
    EXPECT_EQ(view->Destroy(), S_OK);
    EXPECT_EQ(antenna->listeners(), 0u);
    EXPECT_EQ(kept->OnModulatorInserted(up.get(), m3.get()), E_UNEXPECTED);
    // The maker is a process-wide setting, so it is put back for the tests that follow.
    bandwidth_console::set_antenna_view_window_maker(nullptr);
}

// A view over antenna drawn offscreen in a window of 300 by 200, the antenna row expanded.
struct open_view {
    // Members are destroyed in reverse order, so the view goes before the site and the antenna it
    // was opened on.
    com_ptr<fake_antenna> antenna = make_object<fake_antenna>();
    com_ptr<fake_site> site = make_object<fake_site>();
    com_ptr<ui::IView> view;
    QAbstractScrollArea* widget = nullptr;
    rf::model* tree = nullptr;

    // Converters have to be on the antenna before this call, since the state is read when the view
    // is created. An ASSERT in here returns from open alone, so callers check HasFatalFailure
    // before they use the widget or the tree.
    void open(int height = 200) {
        app();
        // The static is shared by every open_view, so InitPanekit runs once however many views are
        // opened through it.
        static const HRESULT started = InitPanekit();
        ASSERT_EQ(started, S_OK);
        bandwidth_console::set_antenna_view_window_maker(&noting_maker);
        ASSERT_EQ(bandwidth_console::create_antenna_view(static_cast<IAntenna*>(antenna.get()), ui::IID_IView,
                                                         view.put_void()),
                  S_OK);
        RECT rect{0, 0, 300, height};
        HWND window = nullptr;
        ASSERT_EQ(view->Create(static_cast<ui::IViewSite*>(site.get()), nullptr, &rect, &window), S_OK);
        widget = dynamic_cast<QAbstractScrollArea*>(krx::qt::widget_of(window));
        ASSERT_NE(widget, nullptr);
        widget->show();
        tree = made_tree;
        click(widget, QPoint(8, 8));
        ASSERT_TRUE(tree->root()->expanded);
    }
    // Closes the view if the test still holds it. A test that has called Destroy itself resets the
    // pointer first, so that it is not called twice.
    ~open_view() {
        if (view)
            view->Destroy();
        bandwidth_console::set_antenna_view_window_maker(nullptr);
    }
    // The middle of a row's label, in the viewport.
    static QPoint on_label(const rf::item* row) {
        return QPoint((row->label_box.left + row->label_box.right) / 2,
                      (row->label_box.top + row->label_box.bottom) / 2);
    }
};

// What the window answers a drag event at a point: accepted with its action, or ignored.
Qt::DropAction drag_event(QWidget* viewport, QEvent::Type type, QPoint at, QMimeData* data) {
    // All three actions are offered, so the one that comes back is the window's own choice.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // The enter and move events derive from QDropEvent, so one pointer serves all three. The event
    // does not own the mime data; the caller keeps it alive.
    std::unique_ptr<QDropEvent> e;
    if (type == QEvent::DragEnter)
        e = std::make_unique<QDragEnterEvent>(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    else if (type == QEvent::DragMove)
        e = std::make_unique<QDragMoveEvent>(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    else
        e = std::make_unique<QDropEvent>(QPointF(at), offered, data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the answer can be read from the event on the next
    // line.
    QApplication::sendEvent(viewport, e.get());
    return e->isAccepted() ? e->dropAction() : Qt::IgnoreAction;
}

// A modem dragged over the tree: every row under the cursor is marked, only an up converter links a
// modulator; the drop asks the server and leaves the rows to its event; a refusal shows "Drop Failed"
// with the server's text; data without a dragged object is never taken.
TEST(antenna_view, a_modulator_dropped_on_an_up_converter_is_inserted_on_the_server) {
    open_view v;
    auto up = make_object<fake_up>();
    up->name = u"Up A";
    v.antenna->ups.push_back(up);
    v.open();
    ASSERT_FALSE(HasFatalFailure());
    QWidget* viewport = v.widget->viewport();
    EXPECT_TRUE(viewport->acceptDrops());
    const rf::item* up_row = v.tree->find(rf::kind::up_converter, static_cast<IUpConverter*>(up.get()));
    ASSERT_NE(up_row, nullptr);
    const QPoint on_up = open_view::on_label(up_row);
    const QPoint on_antenna = open_view::on_label(v.tree->root());

    auto modem = modulator(u"RT3180 Mod 9");
    // The modem is packed as the drag's object and then turned into the mime data that a Qt drag
    // event carries.
    const krx_ctrls::drag carried(static_cast<IKwsModulator*>(modem.get()));
    const std::unique_ptr<QMimeData> data = krx_ctrls::qt::mime_data_of(carried.formats());
    EXPECT_EQ(drag_event(viewport, QEvent::DragEnter, on_up, data.get()), Qt::LinkAction);
    EXPECT_TRUE(up_row->drop_target);
    // Moving on to the antenna must carry the mark along: the new row gets it even though the drop
    // would be ignored, and the converter loses it.
    EXPECT_EQ(drag_event(viewport, QEvent::DragMove, on_antenna, data.get()), Qt::IgnoreAction);
    EXPECT_TRUE(v.tree->root()->drop_target) << "marked although it refuses";
    EXPECT_FALSE(up_row->drop_target);
    EXPECT_EQ(drag_event(viewport, QEvent::DragMove, on_up, data.get()), Qt::LinkAction);
    // Leaving ends the drag without a drop, so the mark must go here too, and the drop that
    // follows needs a new enter event.
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    EXPECT_FALSE(up_row->drop_target);

    EXPECT_EQ(drag_event(viewport, QEvent::DragEnter, on_up, data.get()), Qt::LinkAction);
    EXPECT_EQ(drag_event(viewport, QEvent::Drop, on_up, data.get()), Qt::LinkAction);
    ASSERT_EQ(up->inserted.size(), 1u);
    EXPECT_EQ(up->inserted[0].get(), static_cast<IKwsModulator*>(modem.get()));
    EXPECT_FALSE(up_row->drop_target);
    EXPECT_TRUE(up_row->children.empty()) << "the row comes with the server's event";

    // Not a modulator, and no dragged object at all.
    const krx_ctrls::drag converter(static_cast<IUpConverter*>(make_object<fake_up>().get()));
    const std::unique_ptr<QMimeData> other = krx_ctrls::qt::mime_data_of(converter.formats());
    EXPECT_EQ(drag_event(viewport, QEvent::DragEnter, on_up, other.get()), Qt::IgnoreAction);
    EXPECT_EQ(drag_event(viewport, QEvent::Drop, on_up, other.get()), Qt::IgnoreAction);
    QMimeData plain;
    plain.setText(QStringLiteral("RT3180 Mod 9"));
    EXPECT_EQ(drag_event(viewport, QEvent::DragEnter, on_up, &plain), Qt::IgnoreAction);
    EXPECT_EQ(drag_event(viewport, QEvent::Drop, on_up, &plain), Qt::IgnoreAction);
    // The drops above were sent although their enter events had been ignored, so the count shows
    // that the drop handler judges the data for itself.
    EXPECT_EQ(up->inserted.size(), 1u);

    // The server refuses: its text under "Drop Failed".
    up->refusal = u"The modulator is already attached to another up converter.";
    QString title, text;
    // The message box runs its own event loop inside the drop, so the callback must be in place
    // beforehand. It reads the title and the text and then closes the box; without it the drop
    // would not return.
    krx::qt::testing::when_modal(nullptr, [&](QWidget* box) {
        title = box->windowTitle();
        // QMessageBox gives the label that holds its main text this object name.
        if (auto* label = krx::qt::testing::find<QLabel>(QStringLiteral("qt_msgbox_label"), box))
            text = label->text();
        krx::qt::testing::save_grab(box, "antenna_view_drop_failed");
        static_cast<QDialog*>(box)->done(0);
    });
    EXPECT_EQ(drag_event(viewport, QEvent::DragEnter, on_up, data.get()), Qt::LinkAction);
    drag_event(viewport, QEvent::Drop, on_up, data.get());
    EXPECT_EQ(title, QStringLiteral("Drop Failed"));
    EXPECT_EQ(text, QStringLiteral("The modulator is already attached to another up converter."));
    EXPECT_EQ(up->inserted.size(), 1u);
}

// A modem row follows its UI's events: a new name and a column's new text show, a column it does not
// have changes nothing; its two sinks go with its row and with the window, and a kept sink then refuses.
TEST(antenna_view, modem_rows_follow_their_uis_events_until_they_go) {
    open_view v;
    auto up = make_object<fake_up>();
    up->modems = {modulator(u"Mod 1"), modulator(u"Mod 2")};
    v.antenna->ups.push_back(up);
    v.open();
    ASSERT_FALSE(HasFatalFailure());
    ui_modulator& first = *up->modems[0];
    ui_modulator& second = *up->modems[1];
    // Only the antenna row is open, so the modems are still hidden, and yet both are already
    // advised.
    EXPECT_EQ(first.listeners(), 2u);
    EXPECT_EQ(second.listeners(), 2u);
    // Looks the row up again at each use, so no pointer to a row is kept across an event that may
    // remove it.
    auto row = [&](ui_modulator& m) {
        return v.tree->find(rf::kind::modulator, static_cast<IKwsModulator*>(&m));
    };
    IUnknown* source = static_cast<IKwsModulator*>(&first);

    auto names = first.sinks<ui::IInformationEvents, &ui::IID_IInformationEvents>();
    auto states = first.sinks<ui::IItemStatusEvents, &ui::IID_IItemStatusEvents>();
    ASSERT_EQ(names.size(), 1u);
    ASSERT_EQ(states.size(), 1u);
    // The new name must be in place before the event is fired, because the view reads it back
    // during the call.
    first.name = u"Mod 1 renamed";
    EXPECT_EQ(names[0]->NameChanged(source, 0), S_OK);
    // This event is raised on the UI thread, and the label is already new when the call returns,
    // with no event processing in between.
    EXPECT_EQ(row(first)->label, u"Mod 1 renamed");
    first.state = u"Transmitting with a longer state text";
    // The edge is noted before the long text arrives, so that its move to the right can be
    // measured.
    const int edge = v.tree->column_edges().at(1);
    EXPECT_EQ(states[0]->ColumnChanged(source, 0), S_OK);
    EXPECT_EQ(row(first)->columns.at(0), u"Transmitting with a longer state text");
    EXPECT_GT(v.tree->column_edges().at(1), edge) << "every row's next column moves right";
    // Columns line up over all modem rows: the longer text in the first row moves the second row's
    // next column by the same amount.
    EXPECT_EQ(row(second)->column_boxes.at(1).left, row(first)->column_boxes.at(1).left);
    // The state changes without an event for column 0. The old text must stay, which shows that
    // neither the unknown column nor the status event makes the view read the columns again.
    first.state = u"Idle";
    EXPECT_EQ(states[0]->ColumnChanged(source, 7), S_OK) << "a column it does not have";
    EXPECT_EQ(states[0]->StatusChanged(source, 1), S_OK);
    EXPECT_EQ(row(first)->columns.at(0), u"Transmitting with a longer state text");
    // An object without a row: answered, nothing changes.
    auto stranger = modulator(u"Stranger");
    EXPECT_EQ(names[0]->NameChanged(static_cast<IKwsModulator*>(stranger.get()), 0), S_OK);

    // The first modulator removed on the server: its sinks go; the window goes: the second's too.
    auto server = v.antenna->sinks<IUpConverterEvents, &IID_IUpConverterEvents>();
    ASSERT_EQ(server.size(), 1u);
    EXPECT_EQ(server[0]->OnModulatorRemoved(up.get(), &first), S_OK);
    // The removal may be applied after the call has returned, so the test runs the event loop
    // until the first modem's sinks are gone. The second modem must keep both of its own.
    ASSERT_TRUE(process_until([&] { return first.listeners() == 0; }));
    EXPECT_EQ(second.listeners(), 2u);
    EXPECT_EQ(v.view->Destroy(), S_OK);
    // Dropping the pointer keeps open_view's destructor from calling Destroy a second time.
    v.view.reset();
    EXPECT_EQ(second.listeners(), 0u);
    // names and states still hold the first modem's sinks, which outlived both the row and the
    // window and must now refuse.
    EXPECT_EQ(names[0]->NameChanged(source, 0), E_UNEXPECTED);
    EXPECT_EQ(states[0]->ColumnChanged(source, 0), E_UNEXPECTED);
}

// One wheel notch scrolls the system's lines per notch, each 1/100 of the rows' extent.
TEST(antenna_view, a_wheel_notch_scrolls_the_systems_lines_of_a_hundredth_of_the_extent) {
    open_view v;
    auto up = make_object<fake_up>();
    // Forty modems are far more than the low window below can show. Their names run from "Mod A"
    // to "Mod h", so no two are alike.
    for (int i = 0; i < 40; ++i)
        up->modems.push_back(modulator(u"Mod " + std::u16string(1, static_cast<char16_t>(u'A' + i))));
    v.antenna->ups.push_back(up);
    v.open(100);
    ASSERT_FALSE(HasFatalFailure());
    // open has expanded the antenna, so this opens the converter and brings the extent to 42 rows,
    // which is what makes the bar scroll.
    click(v.widget, QPoint(16 + 8, 20 + 8));
    QScrollBar* bar = v.widget->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // An extent of 840 pixels would give a line of 8. The lower bound of 1 keeps the step from
    // becoming 0 when the extent is under 100.
    const int line = std::max(1, v.tree->extent_height() / 100);
    EXPECT_EQ(bar->singleStep(), line);
    const QPoint at(50, 50);
    // Qt counts a wheel in eighths of a degree, 120 to a notch. The negative value turns the wheel
    // towards the user, so the bar's value grows.
    QWheelEvent notch(at, v.widget->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(v.widget->viewport(), &notch);
    // The bar starts at 0, so its value is the distance scrolled: with 3 lines to a notch and a
    // line of 8 it would be 24.
    EXPECT_EQ(bar->value(), QApplication::wheelScrollLines() * line);
}

TEST(antenna_view, the_loaded_plugins_antenna_ui_makes_the_drawn_tree) {
    app();
    static const HRESULT started = InitPanekit();
    ASSERT_EQ(started, S_OK);
    // The view is made by the plug-in's own code and noting_maker is not installed, so there is no
    // model to look into. The test goes by the widget's name, the advised sinks and the painted
    // pixels.
    const auto& plugin = panekit::testing::ui_plugin::load(KRX_BANDWIDTH_CONSOLE);
    ASSERT_NE(plugin.module, nullptr);
    com_ptr<IEnumCLASSUI> classes;
    ASSERT_EQ(plugin.enum_classes(classes.put()), S_OK);
    // Two rows are enough, because the antenna's class is the second in the table. More rows
    // follow, so the full request is S_OK.
    CLASSUI rows[2] = {};
    ULONG fetched = 0;
    ASSERT_EQ(classes->Next(2, rows, &fetched), S_OK);
    auto antenna = make_object<fake_antenna>();
    auto up = make_object<fake_up>();
    up->modems = {modulator(u"RT3180 Mod 1")};
    antenna->ups.push_back(up);
    // The UI is created as the inner part of this outer object, as in COM aggregation. Being
    // declared first, outer is destroyed after the com_ptr that holds the inner part.
    panekit::testing::outer_object outer;
    IUnknown* raw = nullptr;
    ASSERT_EQ(rows[1].instance_ui(static_cast<IAntenna*>(antenna.get()), &outer, &raw), S_OK);
    // attach takes over the reference that instance_ui returned; adding another would leave the UI
    // alive after the test.
    com_ptr<IUnknown> part = com_ptr<IUnknown>::attach(raw);
    outer.inner = raw;
    com_ptr<ui::IViewable> viewable;
    ASSERT_EQ(part->QueryInterface(ui::IID_IViewable, viewable.put_void()), S_OK);
    com_ptr<ui::IView> made;
    ASSERT_EQ(viewable->CreateView(0, ui::IID_IView, made.put_void()), S_OK);
    auto site = make_object<fake_site>();
    RECT rect{0, 0, 300, 200};
    HWND window = nullptr;
    ASSERT_EQ(made->Create(static_cast<ui::IViewSite*>(site.get()), nullptr, &rect, &window), S_OK);
    QWidget* w = krx::qt::widget_of(window);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), QStringLiteral("rf_tree"));
    EXPECT_EQ(antenna->listeners(), 3u);
    // The plug-in's own icons: the antenna's (blue dish) and the expander.
    w->show();
    com_ptr<IPersistStream> persist;
    ASSERT_EQ(made->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    const BYTE expanded[] = {1, 0, 1, 1, 0, 0, 0, 1};
    ULONG written = 0;
    stream->Write(expanded, sizeof expanded, &written);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    // Loading a stored record opens the rows without a click, so the picture saved below shows
    // more than the antenna row.
    ASSERT_EQ(persist->Load(stream.get()), S_OK);
    // The point lies in the first row, right of its expander, so a pixel that is not white there
    // means the antenna's row has been painted.
    ASSERT_TRUE(process_until([&] { return w->grab().toImage().pixelColor(26, 10) != QColor(Qt::white); }));
    krx::qt::testing::save_grab(w, "antenna_view_from_the_plugin");
    EXPECT_EQ(made->Destroy(), S_OK);
    EXPECT_EQ(antenna->listeners(), 0u);
}

} // namespace
} // namespace antenna_view_tests
