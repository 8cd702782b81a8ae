// The console frame in-process, offscreen: its parts and bars, top-level and child frames, the history,
// the view pane with its errors, views and status panes, the item bar's clicks, and the frame's settings.
#include "frame.h"
#include "view_settings.h"

#include <krx-ctrls/krx_ctrls.h>

#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <tarnview/module.h>
#include <modulekit/service_contract.h>
#include <naming/moniker_support.h>
#include <tarnview/tarnview.h>
#include <win/registry.h>
#include <win/servprov.h>
#include <win/oleauto.h>
#include <panekit/testing/ui_notimpl.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::qt::testing::process_until;
using krx::qt::testing::when;
using namespace tarnview;

// Registration and creation in new_window both name the window class through this constant;
// CreateWindowExW fails if the two differ.
constexpr WCHAR view_class[] = u"TarnViewTest.View";

// Passes each message to the default handler. The test windows exist for their handles; what a
// fake view draws comes from its Qt widget, so no message needs handling here.
LRESULT CALLBACK plain_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// Makes a message-only window: HWND_MESSAGE as parent keeps it off the screen, and the zero
// rectangle does not matter since the widget carries the geometry. The caller owns the handle and
// destroys it, as fake_view does in Destroy.
HWND new_window() {
    // The initializer of a function static runs on the first call alone, so the class is
    // registered once and its outcome remembered. A second RegisterClassW under the same name
    // would fail and make later views look broken.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = plain_procedure;
        wc.lpszClassName = view_class;
        return RegisterClassW(&wc) != 0;
    }();
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. As
    // the flag is remembered, a failed registration is reported again at each later call.
    EXPECT_TRUE(registered);
    return CreateWindowExW(0, view_class, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// A view drawn by a plain widget in its parent's widget.
class fake_view : public CComObjectRootEx<CComSingleThreadModel>, public ui::IView {
public:
    // A COM map is not inherited through CComObject: the most derived class's map answers the
    // queries. That is why fake_tree, which derives from this class, lists IView and IWindow again
    // in its own map.
    BEGIN_COM_MAP(fake_view)
    COM_INTERFACE_ENTRY(ui::IView)
    COM_INTERFACE_ENTRY(ui::IWindow)
    END_COM_MAP()

    HRESULT GetWindow(HWND* window) override {
        *window = m_window;
        return S_OK;
    }
    // Builds the view in two halves, a window for its handle and a widget for its picture, and
    // ties them with bind_window before the handle is given out. The widget becomes a Qt child of
    // the parent's widget, so it moves and hides with the pane.
    HRESULT Create(IUnknown* site, HWND parent, const RECT* rect, HWND* window) override {
        // The check comes before anything is made, so a refused call leaves no window, widget or
        // site reference behind.
        if (!site || !rect || !window)
            return E_POINTER;
        // The site is held from here until Destroy. Keeping it longer would let view and site keep
        // each other alive, and the lock count compared in TearDown would not return to its start.
        m_site = com_ptr<IUnknown>(site);
        m_window = new_window();
        m_widget = new QWidget(krx::qt::widget_of(parent));
        m_widget->setObjectName(QStringLiteral("fake-view"));
        // A RECT's right and bottom lie one past the area while a QRect's corner belongs to it,
        // hence the minus one: left 0 and right 100 give the corner 99 and a width of 100.
        m_widget->setGeometry(
            QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)));
        krx::qt::bind_window(m_widget, m_window);
        *window = m_window;
        return S_OK;
    }
    // Undoes Create. The widget is deleted at once instead of waiting for its Qt parent, so
    // findChild no longer finds a "fake-view" once the pane has destroyed its view. The null
    // pointer afterwards makes a further delete do nothing.
    HRESULT Destroy() override {
        DestroyWindow(m_window);
        delete m_widget;
        m_widget = nullptr;
        m_site.reset();
        return S_OK;
    }

private:
    HWND m_window = nullptr;
    QWidget* m_widget = nullptr;
    com_ptr<IUnknown> m_site;
};

// A server object that is its own UI: a name; with views, one view (or the failure of making it) and
// status columns (the second one's text unreadable).
class fake_object : public CComObjectRootEx<CComSingleThreadModel>,
                    public ui::IInformation,
                    public krx::testing::notimpl<ui::IViewable>,
                    public ui::IItemStatus {
public:
    // The two view interfaces go through viewable_entry because their presence is decided per
    // object, not per class: a plain entry would answer for them even when m_views is false.
    // IInformation stands first as an ordinary entry, which ATL needs to serve IUnknown.
    BEGIN_COM_MAP(fake_object)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY_FUNC(ui::IID_IViewable, 0, viewable_entry)
    COM_INTERFACE_ENTRY_FUNC(ui::IID_IItemStatus, 0, viewable_entry)
    END_COM_MAP()

    static com_ptr<IUnknown> make(std::u16string name, bool views, HRESULT view_result = S_OK) {
        // CreateInstance gives an object with a reference count of zero. The fields are set
        // through the raw pointer, and the com_ptr built from GetUnknown then takes the first
        // reference.
        CComObject<fake_object>* object = nullptr;
        CComObject<fake_object>::CreateInstance(&object);
        object->m_name = std::move(name);
        object->m_views = views;
        object->m_view_result = view_result;
        return com_ptr<IUnknown>(object->GetUnknown());
    }
    // Called by the COM map with the object as self. It must do what an ordinary entry does by
    // itself: null the result, cast to the wanted interface and add the caller's reference. With
    // m_views false it answers E_NOINTERFACE, which is how the tests get an object without a view.
    static HRESULT viewable_entry(void* self, REFIID iid, void** result, DWORD_PTR) {
        auto* me = static_cast<fake_object*>(self);
        *result = nullptr;
        if (!me->m_views)
            return E_NOINTERFACE;
        // Each base interface has its own address inside the object, so the cast has to match the
        // requested id. Storing self directly would hand out a pointer to the wrong function
        // table.
        if (IsEqualIID(iid, ui::IID_IViewable))
            *result = static_cast<ui::IViewable*>(me);
        else
            *result = static_cast<ui::IItemStatus*>(me);
        me->AddRef();
        return S_OK;
    }

    // Gives the same name for whatever kind is asked, so the choice between kinds is left to the
    // item that receives NameChanged.
    HRESULT QueryName(DWORD, LPWSTR buffer, UINT length) override {
        // One unit is kept back for the terminator, so the buffer must hold at least one. A name
        // of 7 units in a buffer of 5 becomes its first 4 and a zero.
        const std::size_t n = std::min<std::size_t>(m_name.size(), length - 1);
        std::copy_n(m_name.begin(), n, buffer);
        buffer[n] = 0;
        return S_OK;
    }
    // Success with a null icon means a name without a picture. add_object_item accepts that, so
    // the tests can add such objects to a bar and see their text.
    HRESULT QueryIcon(DWORD, int, int, HICON* icon) override {
        *icon = nullptr;
        return S_OK;
    }
    HRESULT GetViewCount(ULONG* count) override {
        *count = 1;
        return S_OK;
    }
    // The index is not looked at, in keeping with the count of one given above. The object either
    // fails with m_view_result and a description for the user, or makes a new fake_view on each
    // call.
    HRESULT CreateView(ULONG, REFIID riid, void** view) override {
        *view = nullptr;
        if (FAILED(m_view_result)) {
            // COM's way of sending a text along with a failure: the description is written through
            // ICreateErrorInfo, then the same object is set as the thread's error through
            // IErrorInfo. The view pane test expects exactly this sentence in error_text.
            com_ptr<ICreateErrorInfo> info;
            CreateErrorInfo(info.put());
            info->SetDescription(const_cast<LPOLESTR>(u"The unit does not answer."));
            com_ptr<IErrorInfo> error;
            info->QueryInterface(IID_IErrorInfo, error.put_void());
            SetErrorInfo(0, error.get());
            return m_view_result;
        }
        CComObject<fake_view>* made = nullptr;
        CComObject<fake_view>::CreateInstance(&made);
        // The new view has no reference yet. Holding it across the query keeps it alive, and if
        // the query fails, the release at the end of the function deletes it.
        com_ptr<IUnknown> held(made->GetUnknown());
        return held->QueryInterface(riid, view);
    }
    // Changes the stored name without telling anyone. The tests call NameChanged on the item
    // themselves, which lets them check the state before and after the notification.
    void rename(std::u16string name) { m_name = std::move(name); }
    HRESULT GetStatus(LONG* status) override {
        *status = 0;
        return S_OK;
    }
    // The three columns give two status panes: "Alarms: 3" from column 0, nothing from column 1
    // whose text fails, and "Uptime: 12 days" from column 2.
    HRESULT GetColumnCount(ULONG* count) override {
        *count = 3;
        return S_OK;
    }
    HRESULT GetColumnName(ULONG column, LPWSTR buffer, ULONG length) override {
        return copy(column == 0 ? u"Alarms" : column == 1 ? u"Load" : u"Uptime", buffer, length);
    }
    // The failure sits in the middle column on purpose: a reader that stopped at the first error
    // would lose the uptime pane behind it.
    HRESULT GetColumnText(ULONG column, LPWSTR buffer, ULONG length) override {
        if (column == 1)
            return E_FAIL;
        return copy(column == 0 ? u"3" : u"12 days", buffer, length);
    }
    // S_FALSE is a success code, and the value is left unwritten; a caller that tests with FAILED
    // alone would read whatever its variable held.
    HRESULT GetColumnValue(ULONG, LONG*) override { return S_FALSE; }

private:
    // Cuts and terminates as QueryName does, with the same need for a buffer of at least one unit.
    static HRESULT copy(const std::u16string& text, LPWSTR buffer, ULONG length) {
        const std::size_t n = std::min<std::size_t>(text.size(), length - 1);
        std::copy_n(text.begin(), n, buffer);
        buffer[n] = 0;
        return S_OK;
    }
    std::u16string m_name;
    bool m_views = false;
    HRESULT m_view_result = S_OK;
};

std::vector<std::u16string> texts_of(bar_group* group) {
    std::vector<std::u16string> texts;
    for (bar_item* item : group->items)
        texts.push_back(item->text);
    return texts;
}

// Collects in bar order, group after group, so a test can compare the buttons from left to right.
// Items that stand for an object are skipped; otherwise the home object's item would disturb the
// list of numbers.
std::vector<int> numbers_of(item_bar* bar) {
    std::vector<int> ids;
    for (bar_group* group : bar->groups())
        for (bar_item* item : group->items)
            if (item->id.what == item_id::kind::number)
                ids.push_back(item->id.number);
    return ids;
}

// Checks after each test that nothing stayed alive. Bar items hold a module lock while they exist,
// so a leaked reference shows up as a count above the one noted in SetUp.
class console_frame : public ::testing::Test {
protected:
    // The application comes first because Qt allows no widget before it exists. The lock count is
    // noted rather than taken as zero, so the later comparison does not depend on what already
    // held a lock.
    void SetUp() override {
        krx::qt::testing::app();
        m_locks = the_module().lock_count();
    }
    void TearDown() override {
        // The order matters: the deferred self-references go first, which can destroy frames, then
        // their widgets' deferred deletions run, and the locks are counted last. The test body's
        // own com_ptrs are gone by now, since the body has returned.
        the_module().release_deferred();
        // The frames' widgets go at the next loop, as in the program.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Every frame and item of a test is gone with it: the console could end now.
        EXPECT_EQ(the_module().lock_count(), m_locks);
    }

    // Turns the reference that CFrame::make hands out into a held one. The com_ptr adds its own
    // before the extra one is released; in the opposite order the frame could be destroyed in
    // between.
    static com_ptr<CFrame> make_frame(CFrame* parent = nullptr) {
        CFrame* frame = nullptr;
        EXPECT_EQ(CFrame::make(parent, &frame), S_OK);
        com_ptr<CFrame> held(frame);
        frame->Release();
        return held;
    }

    // Waits for the posted navigations to run.
    static bool settled(CFrame* frame, IUnknown* current) {
        // Navigate updates the history at once but shows the object later, from the event loop, so
        // current() has to be waited for. This suits objects with a view: for a failing object or
        // one without a view, current() is null and the wait would not succeed.
        return process_until([&] { return frame->current() == current; });
    }

    LONG m_locks = 0;
};

TEST_F(console_frame, top_level_and_child_frames_have_their_parts_bars_and_buttons) {
    com_ptr<CFrame> top = make_frame();
    QWidget* widget = top->widget();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->objectName(), "frame");
    EXPECT_EQ(widget->windowTitle(), "TarnView");
    for (const char* name : {"tree", "view", "top-bar", "bottom-bar", "splitter"})
        EXPECT_NE(widget->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(krx::qt::widget_of(top->window()), widget);
    // The frame's handle and its widget stand for each other: COM clients get the handle from
    // GetWindow, and the Qt side finds the widget from it.
    HWND window = nullptr;
    EXPECT_EQ(top->GetWindow(&window), S_OK);
    EXPECT_EQ(window, top->window());
    EXPECT_EQ(top->GetWindow(nullptr), E_POINTER);

    ASSERT_EQ(top->Show(TRUE), S_OK);
    EXPECT_TRUE(process_until([&] { return widget->isVisible(); }));
    EXPECT_EQ(top->top_bar()->height(), 44);
    EXPECT_EQ(top->bottom_bar()->height(), 20);
    // The other tests show what the numbers do: 1 opens the frame menu, 3 goes home, 5 back, 4
    // forward, and 7 opens Help. The order is that of the bar, where back stands before forward.
    EXPECT_EQ(numbers_of(top->top_bar()), (std::vector<int>{1, 3, 5, 4, 7}));
    // Help ends the top bar 5 pixels from its right edge.
    bar_item* help = top->top_bar()->groups().back()->items.front();
    // QRect::right() is the last pixel inside, so one is added to reach the edge, one for the
    // group's border and 5 for the margin. In a bar 800 pixels wide the button's last column is
    // therefore 793.
    EXPECT_EQ(help->outer.right() + 1 + 1 + 5, top->top_bar()->width());
    // The tree pane and its splitter exist from the start but stay hidden until ShowTree. isHidden
    // asks about the widget's own state, whereas isVisible would also depend on its parents.
    EXPECT_TRUE(top->tree_pane().pane->isHidden());
    EXPECT_TRUE(widget->findChild<QWidget*>(QStringLiteral("splitter"))->isHidden());

    com_ptr<CFrame> child = make_frame(top.get());
    ASSERT_EQ(child->Show(TRUE), S_OK);
    EXPECT_FALSE(child->top_level());
    EXPECT_EQ(child->top_bar()->height(), 28);
    EXPECT_EQ(child->bottom_bar()->height(), 20);
    // A child frame has neither home, back nor forward, which goes with its lower bar of 28 pixels
    // against 44.
    EXPECT_EQ(numbers_of(child->top_bar()), (std::vector<int>{1, 7}));
    EXPECT_TRUE(child->widget()->windowFlags() & Qt::Tool);
    EXPECT_FALSE(child->widget()->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(child->widget()->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(child->widget()->parentWidget(), widget);
    EXPECT_EQ(top->children(), (std::vector<CFrame*>{child.get()}));
    krx::qt::testing::save_grab(widget, "top_level_frame");

    // Closing the parent closes the child; both hide and give their self-reference to the idle moment.
    widget->close();
    EXPECT_FALSE(widget->isVisible());
    EXPECT_FALSE(child->widget()->isVisible());
    EXPECT_TRUE(top->children().empty());
    EXPECT_TRUE(the_module().has_deferred());
    // In the program the event loop does this when it is about to wait. The test does it by hand;
    // both frames survive it because top and child still hold references.
    the_module().release_deferred();
    // A child that goes leaves its parent's list.
    com_ptr<CFrame> second = make_frame(top.get());
    EXPECT_EQ(top->children().size(), 1u);
    // This frame was not shown and so has no reference to itself: the reset destroys it at once,
    // and it takes itself out of the parent's list of plain pointers.
    second.reset();
    EXPECT_TRUE(top->children().empty());
}

TEST_F(console_frame, history_walks_back_and_forward_and_a_new_navigation_drops_what_lay_ahead) {
    com_ptr<CFrame> frame = make_frame();
    com_ptr<IUnknown> home = fake_object::make(u"home", true);
    com_ptr<IUnknown> a = fake_object::make(u"a", true);
    com_ptr<IUnknown> b = fake_object::make(u"b", true);
    com_ptr<IUnknown> c = fake_object::make(u"c", true);
    ASSERT_EQ(frame->Open(home.get()), S_OK);
    // Open with the home object it has changes nothing.
    ASSERT_EQ(frame->Open(home.get()), S_OK);
    // Still one entry after two calls: opening the same home object again must not append it,
    // unlike the home button further down, which does.
    ASSERT_EQ(frame->history().size(), 1u);
    // The frame group shows the home object's item.
    EXPECT_EQ(texts_of(frame->top_bar()->groups().front()).back(), u"home");
    frame->Navigate(a.get());
    frame->Navigate(b.get());
    // Reduces the history to plain pointers, so that entries are compared by object identity and a
    // failed comparison prints a short list.
    auto entries = [&] {
        std::vector<IUnknown*> list;
        for (const auto& entry : frame->history())
            list.push_back(entry.get());
        return list;
    };
    EXPECT_EQ(entries(), (std::vector<IUnknown*>{home.get(), a.get(), b.get()}));
    EXPECT_EQ(frame->history_index(), 2);
    // Calls the frame's click handler directly, as the bar would, so the history is tested apart
    // from mouse handling.
    auto click = [&](int id) { frame->on_item_click(false, QRect(), item_id::of(id)); };
    click(4); // forward at the last entry: nothing
    EXPECT_EQ(frame->history_index(), 2);
    // From index 2 the two back clicks lead over 1 to 0. The entries themselves stay, which is
    // what makes the forward click below possible.
    click(5);
    click(5);
    EXPECT_EQ(frame->history_index(), 0);
    click(5); // back at the first entry: nothing
    EXPECT_EQ(frame->history_index(), 0);
    click(4);
    EXPECT_EQ(frame->history_index(), 1);
    // At index 1 the history is home, a, b. Navigating to c first drops b, which lay ahead, and
    // then appends, giving home, a, c with the index at 2.
    frame->Navigate(c.get());
    EXPECT_EQ(entries(), (std::vector<IUnknown*>{home.get(), a.get(), c.get()}));
    // Home appends another entry for the home object; a null object is ignored.
    click(3);
    frame->Navigate(nullptr);
    EXPECT_EQ(entries(), (std::vector<IUnknown*>{home.get(), a.get(), c.get(), home.get()}));
    EXPECT_EQ(frame->history_index(), 3);
    // The posted navigations run in order: the last one shows the home object.
    EXPECT_TRUE(settled(frame.get(), home.get()));
}

TEST_F(console_frame,
       the_view_pane_shows_views_status_panes_and_errors_and_each_navigation_clears_the_error) {
    com_ptr<CFrame> frame = make_frame();
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    com_ptr<IUnknown> home = fake_object::make(u"home", true);
    com_ptr<IUnknown> failing = fake_object::make(u"failing", true, E_FAIL);
    com_ptr<IUnknown> plain = fake_object::make(u"plain", false);
    com_ptr<IUnknown> viewed = fake_object::make(u"viewed", true);
    // A reference into the frame, so it is valid while the com_ptr above holds the frame.
    view_site& pane = frame->view_pane();

    ASSERT_EQ(frame->Open(home.get()), S_OK);
    ASSERT_TRUE(settled(frame.get(), home.get()));
    ASSERT_TRUE(pane.has_view());
    // The home object has no item of its own in the view pane's group: the frame group has it.
    EXPECT_TRUE(pane.top_group->items.empty());
    // A view without the marker gets a 1-pixel border inside the pane.
    EXPECT_TRUE(pane.bordered);
    QWidget* view = pane.pane->findChild<QWidget*>(QStringLiteral("fake-view"));
    ASSERT_NE(view, nullptr);
    // The pane's rectangle shrunk by one pixel on each side leaves the border visible: a pane of
    // 300 by 200 gives the view 298 by 198 at (1, 1).
    EXPECT_EQ(view->geometry(), pane.pane->rect().adjusted(1, 1, -1, -1));
    // Three columns, the second unreadable: two panes.
    EXPECT_EQ(texts_of(pane.bottom_group), (std::vector<std::u16string>{u"Alarms: 3", u"Uptime: 12 days"}));
    krx::qt::testing::save_grab(frame->widget(), "frame_with_view");

    frame->Navigate(failing.get());
    // The wait is for the error text, because current() does not become the failing object. Once
    // the text is there, the old view, its status panes and the new item must already be gone.
    ASSERT_TRUE(process_until([&] { return !pane.error_text.empty(); }));
    EXPECT_EQ(pane.error_text, u"The unit does not answer.");
    EXPECT_EQ(frame->current(), nullptr);
    EXPECT_FALSE(pane.has_view());
    EXPECT_TRUE(pane.bottom_group->items.empty());
    EXPECT_TRUE(pane.top_group->items.empty()) << "the failed object's item is taken back";
    krx::qt::testing::save_grab(frame->widget(), "frame_with_error");

    // An object without a view leaves the pane empty, and the earlier error is gone.
    frame->Navigate(plain.get());
    // The error text was filled before this navigation, so its emptiness proves that the
    // navigation has run. Waiting for current() to be null would not: it was null already.
    ASSERT_TRUE(process_until([&] { return pane.error_text.empty(); }));
    EXPECT_FALSE(pane.has_view());
    EXPECT_EQ(frame->current(), nullptr);

    frame->Navigate(viewed.get());
    ASSERT_TRUE(settled(frame.get(), viewed.get()));
    EXPECT_EQ(texts_of(pane.top_group), (std::vector<std::u16string>{u"viewed"}));
    EXPECT_EQ(pane.object(), viewed.get());
    // Closing is needed in each test that shows a frame. Without it the frame's reference to
    // itself would remain and TearDown would count a lock too many.
    frame->widget()->close();
}

// Follows a button through press, leaving and release. The objects have no views, which is enough
// here, since the history moves without waiting for the event loop.
TEST_F(console_frame, item_bar_reports_a_click_released_outside_the_button) {
    com_ptr<CFrame> frame = make_frame();
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    com_ptr<IUnknown> home = fake_object::make(u"home", false);
    com_ptr<IUnknown> a = fake_object::make(u"a", false);
    frame->Open(home.get());
    frame->Navigate(a.get());
    ASSERT_EQ(frame->history_index(), 1);
    item_bar* bar = frame->top_bar();
    bar_item* back = frame->top_bar()->groups().front()->find_item(item_id::of(5));
    ASSERT_NE(back, nullptr);
    const QPoint on = back->outer.center();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, on);
    // A press sets both flags, but they part afterwards: pressed follows the pointer and is
    // cleared when it leaves the button, while highlighted lasts until the release.
    EXPECT_TRUE(back->highlighted);
    EXPECT_TRUE(back->pressed);
    // Built by hand to tell the two button arguments apart: no button changed in this event, but
    // the left one is still held. The position lies 30 pixels below the bar's bottom edge.
    QMouseEvent off(QEvent::MouseMove, QPointF(on.x(), bar->height() + 30),
                    bar->mapToGlobal(QPointF(on.x(), 30)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &off);
    EXPECT_FALSE(back->pressed);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(on.x(), bar->height() + 30));
    EXPECT_FALSE(back->highlighted);
    // The index falls from 1 to 0 because the release outside still counts as a click on the back
    // button. A change to the usual rule, where leaving cancels the click, would break this.
    EXPECT_EQ(frame->history_index(), 0) << "the click is reported";
    frame->widget()->close();
}

// Null when no popup is open, and also when the open popup is not a menu, as qobject_cast checks
// the type. The waiting conditions below rely on that.
QMenu* popup() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Writes a menu as a list to compare: a separator becomes "-" and a checked command gets
// "(checked)" appended. A plain "&Show Tree" therefore also proves that the command is not
// checked.
QStringList texts_of(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isChecked() ? "(checked)" : ""));
    return texts;
}

TEST_F(console_frame, the_menus_offer_their_commands_and_the_about_box_tells_the_version_until_escape) {
    com_ptr<CFrame> frame = make_frame();
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    // The frame menu of a top-level frame, dismissed.
    QStringList menu;
    // The click handler does not return while its menu is open, so the reaction has to be arranged
    // beforehand. It runs from the menu's own event loop, notes the texts and closes the menu with
    // Escape, which lets the call below come back.
    when([] { return popup() != nullptr; },
         [&] {
             menu = texts_of(popup());
             QTest::keyClick(popup(), Qt::Key_Escape);
         });
    frame->on_item_click(false, QRect(10, 10, 40, 40), item_id::of(1));
    EXPECT_EQ(menu, (QStringList{"&Show Tree", "-", "&Close"}));

    // Help, About: the box with the version line, closed by Escape.
    QString version;
    bool modal_to_frame = false;
    // Both steps are arranged before the click, because the menu and then the box run inside that
    // single call. This one picks About by making it the active action and pressing Return; the
    // next one waits for the box that follows.
    when([] { return popup() != nullptr; },
         [&] {
             menu = texts_of(popup());
             popup()->setActiveAction(popup()->actions().front());
             QTest::keyClick(popup(), Qt::Key_Return);
         });
    when([] { return QApplication::activeModalWidget() != nullptr; },
         [&] {
             // Everything about the box is noted while it is open, since it is gone when the click
             // returns. If the label named "1007" is missing, version stays empty and the
             // comparison fails instead of a null pointer being used.
             QWidget* box = QApplication::activeModalWidget();
             modal_to_frame = box->parentWidget() == frame->widget();
             if (auto* line = box->findChild<QLabel*>(QStringLiteral("1007")))
                 version = line->text();
             krx::qt::testing::save_grab(box, "about_box");
             QTest::keyClick(box, Qt::Key_Escape);
         });
    frame->on_item_click(false, QRect(700, 10, 40, 40), item_id::of(7));
    EXPECT_EQ(menu, (QStringList{"&About"}));
    EXPECT_EQ(version, "3.6.7.2345");
    EXPECT_TRUE(modal_to_frame);
    frame->widget()->close();
}

TEST_F(console_frame, item_bar_measures_items_and_follows_an_object_name) {
    com_ptr<CFrame> frame = make_frame();
    item_bar* bar = frame->top_bar();
    // An icon-only button: the icon, 4 pixels around.
    bar_item* menu = bar->groups().front()->items.front();
    EXPECT_TRUE(menu->icon_only());
    // Its text is not shown, but it has one: 2 pixels after the icon.
    EXPECT_EQ(menu->content.size(), QSize(34, 32));
    EXPECT_EQ(menu->outer.size(), QSize(42, 40));
    // 5 pixels of margin and 1 of group border from the left, and 1 of margin and 1 of border from
    // the top. With 2 pixels again below the 40 of the button this fills the 44 pixels of the top
    // bar.
    EXPECT_EQ(menu->outer.topLeft(), QPoint(5 + 1, 1 + 1));
    // Groups without items take no room: the view pane's group follows the frame group at once.
    bar_group* view_group = frame->view_pane().top_group;
    bar_group* first = bar->groups().front();
    com_ptr<IUnknown> named = fake_object::make(u"short", false);
    bar_item* item = nullptr;
    ASSERT_EQ(view_group->add_object_item(named.get(), item_id::of(named.get()), true, true, &item), S_OK);
    // right() is the group's last pixel: one more is the start of the next group, and another one
    // passes its border. Any width given to an empty group in between would show up here.
    EXPECT_EQ(item->outer.left(), first->rect.right() + 1 + 1);
    const int before = item->outer.width();
    // A static pane has 2 pixels around its text.
    bar_item* status =
        frame->view_pane().bottom_group->add_item({}, {}, {}, u"Alarms: 3", item_id::of(0), false, true);
    EXPECT_EQ(status->outer.width(), status->content.width() + 4);

    // Another kind of name changes nothing; a new name re-measures the item.
    auto* object =
        static_cast<fake_object*>(static_cast<ui::IInformation*>(named.as<ui::IInformation>().get()));
    object->rename(u"a much longer name");
    // The object already has its new name, so an unchanged width proves that kind 1 was ignored
    // and not merely that nothing new could be read. Kind 0 below makes the item read the name
    // again.
    EXPECT_EQ(item->NameChanged(named.get(), 1), S_OK);
    EXPECT_EQ(item->outer.width(), before);
    EXPECT_EQ(item->NameChanged(named.get(), 0), S_OK);
    EXPECT_EQ(item->text, u"a much longer name");
    EXPECT_GT(item->outer.width(), before);
    // remove releases the item and the group held its reference, so the pointer must not be used
    // after this.
    item->remove();
    EXPECT_TRUE(view_group->items.empty());
}

// Items that outgrow an 800-pixel bar show their icon alone before Help (no caption drawn in part), or are
// left out when no room is left: nothing is drawn over another, Help keeps its place and its clicks, and
// only what shows is hit and told.
TEST_F(console_frame, items_past_the_room_before_help_are_cut_and_nothing_overlaps) {
    com_ptr<CFrame> frame = make_frame();
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    item_bar* bar = frame->top_bar();
    // Where items are cut depends on the bar's width, so the test waits until the window really
    // has its 800 pixels before noting Help's place.
    ASSERT_TRUE(process_until([&] { return bar->isVisible() && frame->widget()->width() == 800; }));
    bar_item* help = bar->groups().back()->items.front();
    const QRect help_place = help->outer;
    std::vector<com_ptr<IUnknown>> objects;
    // Adds an item for a new object that the objects vector keeps alive. The icon is set after the
    // item was measured, so it takes up room from the next layout on, which the first NameChanged
    // in the loop brings about.
    auto add = [&](bar_group* group, const std::u16string& name) {
        objects.push_back(fake_object::make(name, false));
        bar_item* item = nullptr;
        EXPECT_EQ(group->add_object_item(objects.back().get(), item_id::of(objects.back().get()), true, true,
                                         &item),
                  S_OK);
        // An icon as the console's objects have.
        QPixmap picture(bar->icon_size(), bar->icon_size());
        picture.fill(Qt::darkBlue);
        item->normal = QIcon(picture);
        return item;
    };
    add(frame->tree_pane().top_group, u"Tarnwick Equipment Manager");
    add(frame->tree_pane().top_group, u"Tree View");
    bar_item* growing = add(frame->view_pane().top_group, u"Unregistered Modems");
    add(frame->view_pane().top_group, u"List View");
    // Index 2 is the third object added, the one behind the growing item; adding another object
    // before it would shift the index used here and in the loop.
    auto* named =
        static_cast<fake_object*>(static_cast<ui::IInformation*>(objects[2].as<ui::IInformation>().get()));

    // Lists the items in bar order, the order in which the overlap check below pairs each item
    // with those after it.
    auto all_items = [&] {
        std::vector<bar_item*> items;
        for (bar_group* group : bar->groups())
            for (bar_item* item : group->items)
                items.push_back(item);
        return items;
    };
    // Sends a move without any button held and returns the item the bar then regards as hot, so
    // hit testing is checked through the same path as real mouse input.
    auto hot_at = [&](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), bar->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        return bar->hot_item();
    };
    bool some_cut = false;
    bool some_left_out = false;
    bool grabbed = false;
    std::u16string name = u"Unregistered Modems";
    // The name grows by 9 units a round, from 19 to 118 in the twelfth, well below the 259 an item
    // keeps. The items after it are pushed right step by step, so each passes from whole over icon
    // alone to left out.
    for (int round = 0; round < 12; ++round, name += u" and more") {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        named->rename(name);
        ASSERT_EQ(growing->NameChanged(objects[2].get(), 0), S_OK);
        EXPECT_EQ(help->shown, help_place) << "Help keeps its place whole";
        const std::vector<bar_item*> items = all_items();
        bool cut_now = false;
        for (std::size_t i = 0; i < items.size(); ++i) {
            bar_item* item = items[i];
            // The pixel left of Help belongs to its group's border. An item that ends before it
            // has all the room it needs and must not be shortened.
            if (item->outer.right() < help_place.left() - 1) {
                EXPECT_EQ(item->shown, item->outer) << "an item with room shows whole";
            }
            // An item left out has no rectangle, so it has no centre to point at and nothing to
            // overlap; the remaining checks are skipped for it.
            if (item->shown.isEmpty()) {
                some_left_out = true;
                continue;
            }
            EXPECT_TRUE(item->outer.contains(item->shown));
            EXPECT_TRUE(bar->rect().contains(item->shown));
            if (item->shown != item->outer) {
                cut_now = some_cut = true;
                EXPECT_TRUE(item->caption_cut);
                // The 20 pixels separate a dropped caption from one merely clipped: a text with a
                // few pixels missing at its end would fail here.
                EXPECT_LT(item->shown.width(), item->outer.width() - 20) << "the icon alone";
            }
            // Starting at i + 1 compares each pair once, and not an item with itself.
            for (std::size_t j = i + 1; j < items.size(); ++j)
                EXPECT_FALSE(item->shown.intersects(items[j]->shown)) << i << " over " << j;
            EXPECT_EQ(hot_at(item->shown.center()), item);
        }
        // Where a cut item would have run under Help, Help is hit.
        EXPECT_EQ(hot_at(help_place.center()), help);
        if (cut_now && !grabbed) {
            krx::qt::testing::save_grab(frame->widget(), "top_bar_cut_before_help");
            grabbed = true;
        }
    }
    // These two guard the loop itself: with a different font or bar width it could pass without an
    // item ever having been cut or left out.
    EXPECT_TRUE(some_cut);
    EXPECT_TRUE(some_left_out);
    krx::qt::testing::save_grab(frame->widget(), "top_bar_items_left_out");
    for (bar_group* group : bar->groups())
        if (group != bar->groups().front() && group != bar->groups().back())
            group->clear();
    frame->widget()->close();
}

TEST_F(console_frame, other_objects_menus_get_open_from_the_frame_which_opens_a_child_frame) {
    com_ptr<CFrame> frame = make_frame();
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    com_ptr<IUnknown> viewed = fake_object::make(u"viewed", true);
    com_ptr<IUnknown> plain = fake_object::make(u"plain", false);
    HMENU menu = CreatePopupMenu();
    // Asks the frame to add to another object's menu, starting at position 0 with command ids from
    // 1000 to 1100, and returns the result with the position afterwards. The position grows by one
    // for each entry added, so 0 means that the menu was left alone.
    auto ask = [&](DWORD kind, IUnknown* object) {
        IUnknown* objects[] = {object};
        const MENUCONTEXT context{kind, nullptr, 1, objects};
        UINT position = 0;
        const HRESULT hr = frame->QueryMenu(&context, menu, &position, 1000, 1100);
        return std::make_pair(hr, position);
    };
    EXPECT_EQ(ask(5, plain.get()), std::make_pair(S_OK, 0u)) << "no view, no Open";
    EXPECT_EQ(ask(0, viewed.get()), std::make_pair(S_OK, 0u));
    EXPECT_EQ(ask(2, viewed.get()).first, E_UNEXPECTED);
    // The earlier calls added nothing, so the menu is still empty and Open lands at index 0, where
    // its text is read next. ASSERT because that reading makes no sense without the entry.
    ASSERT_EQ(ask(5, viewed.get()), std::make_pair(S_OK, 1u));
    WCHAR text[32] = {};
    GetMenuStringW(menu, 0, text, 32, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(text), u"Open");
    EXPECT_EQ(frame->QueryMenu(nullptr, menu, nullptr, 0, 0), E_POINTER);
    DestroyMenu(menu);

    IUnknown* objects[] = {viewed.get()};
    const MENUCONTEXT open{5, nullptr, 1, objects};
    // The number is an offset within the commands the frame added, not a menu id. Open is offset
    // 0, so 1 names nothing and is refused.
    EXPECT_EQ(frame->ExecuteCommand(&open, 1), E_UNEXPECTED);
    const MENUCONTEXT own{0, nullptr, 1, objects};
    EXPECT_EQ(frame->ExecuteCommand(&own, 0), E_NOTIMPL);
    // The new frame is in the list and visible as soon as the call returns, while its view arrives
    // later through the event loop; hence the wait for current() further down.
    ASSERT_EQ(frame->ExecuteCommand(&open, 0), S_OK);
    ASSERT_EQ(frame->children().size(), 1u);
    CFrame* child = frame->children().front();
    EXPECT_EQ(child->home(), viewed.get());
    EXPECT_TRUE(child->widget()->isVisible());
    EXPECT_TRUE(settled(child, viewed.get()));
    // The pane forwards the frame's menu, and a child frame's pane opens navigations in new frames.
    com_ptr<ui::IMenu2> pane_menu;
    ASSERT_EQ(child->view_pane().QueryInterface(ui::IID_IMenu2, pane_menu.put_void()), S_OK);
    EXPECT_EQ(pane_menu->ExecuteCommand(&own, 0), E_NOTIMPL);
    // In a child frame the pane does not replace its content: the object opens in a frame below
    // it. The result is a chain of three frames, which closing the outermost one takes down.
    ASSERT_EQ(child->view_pane().Navigate(plain.get()), S_OK);
    EXPECT_EQ(child->children().size(), 1u);
    frame->widget()->close();
}

// A memory stream over bytes in hand.
com_ptr<IStream> stream_over(const std::vector<std::uint8_t>& bytes) {
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ULONG written = 0;
    if (!bytes.empty())
        stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return stream;
}

// A seek of zero from the end reports the size, and a second one returns to the start before
// reading. The zero offset serves for both.
std::vector<std::uint8_t> bytes_of(IStream* stream) {
    LARGE_INTEGER start{};
    ULARGE_INTEGER end{};
    stream->Seek(start, STREAM_SEEK_END, &end);
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end.QuadPart));
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
}

TEST_F(console_frame, settings_hold_the_placement_and_split_and_damaged_ones_change_nothing) {
    com_ptr<CFrame> frame = make_frame();
    // By COM's convention S_OK means changed and S_FALSE unchanged. A new frame counts as changed
    // until a Save with TRUE, which says that the saved state is now the current one.
    EXPECT_EQ(frame->IsDirty(), S_OK);
    frame->widget()->setGeometry(40, 50, 700, 500);
    frame->split().position = 250;
    com_ptr<IStream> saved = stream_over({});
    ASSERT_EQ(frame->Save(saved.get(), TRUE), S_OK);
    EXPECT_EQ(frame->IsDirty(), S_FALSE);
    const std::vector<std::uint8_t> bytes = bytes_of(saved.get());
    // Placement, split, no current object's moniker, no children.
    ASSERT_EQ(bytes.size(), 44u + 4 + 16 + 4);
    // The placement begins with its own length, 44, which Load checks. The damaged copy further
    // down changes just this byte.
    EXPECT_EQ(bytes[0], 44);
    // The shift binds tighter than the or, so this puts a little-endian number together: 250 is
    // stored as the bytes 250 and 0.
    EXPECT_EQ(bytes[44] | bytes[45] << 8, 250);
    EXPECT_TRUE(std::all_of(bytes.begin() + 48, bytes.end(), [](std::uint8_t b) { return b == 0; }));
    ULARGE_INTEGER size{};
    EXPECT_EQ(frame->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 256u);
    CLSID clsid{};
    EXPECT_EQ(frame->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Frame);

    com_ptr<CFrame> again = make_frame();
    // The temporary stream lives until the end of the full expression, long enough for Load to
    // read from its raw pointer.
    ASSERT_EQ(again->Load(stream_over(bytes).get()), S_OK);
    EXPECT_EQ(again->widget()->geometry(), QRect(40, 50, 700, 500));
    EXPECT_EQ(again->split().position, 250);

    // A damaged placement, and a stream cut short: the frame keeps what it had.
    com_ptr<CFrame> third = make_frame();
    const QRect before = third->widget()->geometry();
    std::vector<std::uint8_t> damaged = bytes;
    // The length now reads 7 instead of 44. The remaining bytes are intact, so a refusal can come
    // from this member alone.
    damaged[0] = 7;
    EXPECT_TRUE(FAILED(third->Load(stream_over(damaged).get())));
    // 30 bytes end in the middle of the 44-byte placement. The unchanged geometry below shows that
    // a partly read placement is not applied.
    EXPECT_EQ(third->Load(stream_over({bytes.begin(), bytes.begin() + 30}).get()), STG_E_INCOMPLETE);
    EXPECT_EQ(third->widget()->geometry(), before);
    EXPECT_EQ(third->Load(nullptr), E_POINTER);
    EXPECT_EQ(third->Save(nullptr, TRUE), E_POINTER);
}

// ---- The settings cache ----

constexpr CLSID CLSID_FakeMoniker = {
    0x5A0C1E10, 0x2B3D, 0x4C5E, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x01}};
// The cache test expects this id, written out as text, as the name of the entry for the object's
// class; the two spellings have to change together.
constexpr CLSID CLSID_FakeItem = {
    0x5A0C1E10, 0x2B3D, 0x4C5E, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x02}};
// Part of the registry path that the cache test spells out, so the id and that text must agree.
constexpr CLSID CLSID_FakeSettingsView = {
    0x5A0C1E10, 0x2B3D, 0x4C5E, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x03}};

// The objects the fake monikers bind to, by name.
std::map<std::u16string, com_ptr<IUnknown>>& named_objects() {
    static std::map<std::u16string, com_ptr<IUnknown>> objects;
    return objects;
}

// A moniker "fake:<name>" that binds to the object named so; its data is the name's length and units.
class fake_moniker : public CComObjectRootEx<CComMultiThreadModel>,
                     public naming::moniker_defaults<IMoniker> {
public:
    BEGIN_COM_MAP(fake_moniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    static com_ptr<IMoniker> make(std::u16string name) {
        CComObject<fake_moniker>* made = nullptr;
        CComObject<fake_moniker>::CreateInstance(&made);
        made->name = std::move(name);
        return com_ptr<IMoniker>(made);
    }

    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID_FakeMoniker;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    // Reads what Save writes: a 4-byte count, then that many 2-byte units, so "a" is 01 00 00 00
    // 61 00. The limit of 1000 is checked before the resize, so a damaged count cannot ask for
    // gigabytes.
    HRESULT Load(IStream* stream) override {
        std::uint32_t size = 0;
        ULONG read = 0;
        if (stream->Read(&size, 4, &read) != S_OK || size > 1000)
            return STG_E_INCOMPLETE;
        name.resize(size);
        return stream->Read(name.data(), size * 2, &read) == S_OK ? S_OK : STG_E_INCOMPLETE;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        const auto size = static_cast<std::uint32_t>(name.size());
        ULONG written = 0;
        stream->Write(&size, 4, &written);
        return stream->Write(name.data(), size * 2, &written);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = 4 + name.size() * 2;
        return S_OK;
    }
    // Looks the name up at each call and returns the very object registered under it. That
    // identity lets a test compare a reopened frame's current() with the original pointer.
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** result) override {
        *result = nullptr;
        auto it = named_objects().find(name);
        return it == named_objects().end() ? MK_E_NOOBJECT : it->second->QueryInterface(riid, result);
    }
    HRESULT IsEqual(IMoniker*) override { return S_FALSE; }
    // The text is allocated with CoTaskMemAlloc because COM has the caller free it with
    // CoTaskMemFree. The extra unit takes the terminator, which c_str() supplies to the copy.
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* display) override {
        const std::u16string text = u"fake:" + name;
        *display = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
        std::copy_n(text.c_str(), text.size() + 1, *display);
        return S_OK;
    }

    std::u16string name;
};

// Lets a moniker be made from its class id alone, as reading one back from a stream requires: it
// starts with an empty name, and Load then fills it in.
class fake_moniker_factory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
public:
    BEGIN_COM_MAP(fake_moniker_factory)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** result) override {
        // The temporary com_ptr keeps the new moniker alive during the query and then lets go,
        // leaving the caller's reference.
        return fake_moniker::make(u"")->QueryInterface(riid, result);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// A server object with a name the fake moniker gives, of class FakeItem; with a view, and a service
// provider as the home objects of the system are (answering nothing).
class named_object : public CComObjectRootEx<CComSingleThreadModel>,
                     public IMonikerSource,
                     public IPersist,
                     public IServiceProvider,
                     public ui::IInformation,
                     public krx::testing::notimpl<ui::IViewable> {
public:
    BEGIN_COM_MAP(named_object)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IViewable)
    END_COM_MAP()

    static com_ptr<IUnknown> make(const std::u16string& name) {
        // Also enters the object in named_objects, so its moniker can find it at once. A second
        // object with the same name takes the first one's place there.
        CComObject<named_object>* made = nullptr;
        CComObject<named_object>::CreateInstance(&made);
        made->m_name = name;
        com_ptr<IUnknown> held(made->GetUnknown());
        named_objects()[name] = held;
        return held;
    }
    // Makes a new moniker per call. detach gives its reference to the caller instead of releasing
    // it at the end of the statement.
    HRESULT GetMoniker(IMoniker** moniker) override {
        *moniker = fake_moniker::make(m_name).detach();
        return S_OK;
    }
    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID_FakeItem;
        return S_OK;
    }
    HRESULT QueryService(REFGUID, REFIID, void** result) override {
        *result = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT QueryName(DWORD, LPWSTR buffer, UINT length) override {
        const std::size_t n = std::min<std::size_t>(m_name.size(), length - 1);
        std::copy_n(m_name.begin(), n, buffer);
        buffer[n] = 0;
        return S_OK;
    }
    HRESULT QueryIcon(DWORD, int, int, HICON* icon) override {
        *icon = nullptr;
        return S_OK;
    }
    HRESULT GetViewCount(ULONG* count) override {
        *count = 1;
        return S_OK;
    }
    HRESULT CreateView(ULONG, REFIID riid, void** view) override {
        CComObject<fake_view>* made = nullptr;
        CComObject<fake_view>::CreateInstance(&made);
        com_ptr<IUnknown> held(made->GetUnknown());
        return held->QueryInterface(riid, view);
    }

private:
    std::u16string m_name;
};

// A view's settings: the bytes it holds.
class settings_view : public CComObjectRootEx<CComSingleThreadModel>, public IPersistStream {
public:
    BEGIN_COM_MAP(settings_view)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
    static com_ptr<settings_view> make(std::string state = {}) {
        CComObject<settings_view>* made = nullptr;
        CComObject<settings_view>::CreateInstance(&made);
        made->state = std::move(state);
        return com_ptr<settings_view>(made);
    }
    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID_FakeSettingsView;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_OK; }
    // Reads at most 64 bytes, so the tests keep their states short. The count read, not a
    // terminator, sets the length of the result.
    HRESULT Load(IStream* stream) override {
        char buffer[64] = {};
        ULONG read = 0;
        stream->Read(buffer, sizeof buffer, &read);
        state.assign(buffer, read);
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        ULONG written = 0;
        return stream->Write(state.data(), static_cast<ULONG>(state.size()), &written);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = state.size();
        return S_OK;
    }
    std::string state;
};

// Adds to console_frame what stored settings need: a registered moniker class, so that saved
// monikers can be read back, and objects that can be found by name.
class settings_cache : public console_frame {
protected:
    void SetUp() override {
        console_frame::SetUp();
        CComObject<fake_moniker_factory>* factory = nullptr;
        CComObject<fake_moniker_factory>::CreateInstance(&factory);
        m_factory = com_ptr<IUnknown>(factory->GetUnknown());
        ASSERT_EQ(CoRegisterClassObject(CLSID_FakeMoniker, m_factory.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
    }
    // Undoes SetUp in reverse. The base class comes last because it counts the locks, which should
    // happen after the map has let go of its objects.
    void TearDown() override {
        CoRevokeClassObject(m_cookie);
        named_objects().clear();
        console_frame::TearDown();
    }
    com_ptr<IUnknown> m_factory;
    DWORD m_cookie = 0;
};

// False as well when the key itself is missing. With null for type, data and size the query tests
// the value's existence without reading it.
bool value_exists(const std::u16string& key, const std::u16string& value) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    const bool found =
        RegQueryValueExW(k, value.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(k);
    return found;
}

TEST_F(settings_cache, views_keep_their_settings_per_object_and_per_class) {
    com_ptr<IUnknown> a = named_object::make(u"a");
    com_ptr<IUnknown> b = named_object::make(u"b");
    const std::u16string key = view_settings::key_path(CLSID_FakeSettingsView);
    EXPECT_EQ(key,
              u"SOFTWARE\\Tarnwick\\KRX\\3.0\\ViewSettingsCache\\{5A0C1E10-2B3D-4C5E-8F60-718293A4B503}");

    // Nothing stored: the lookup's failure, and the view keeps its defaults.
    com_ptr<settings_view> fresh = settings_view::make("defaults");
    EXPECT_TRUE(FAILED(view_settings::Load(a.get(), fresh.get())));
    EXPECT_EQ(fresh->state, "defaults");

    // One Save writes two entries, one under the object's display name and one under its class id.
    // Load prefers the first and falls back to the second, as b shows below.
    ASSERT_EQ(view_settings::Save(a.get(), settings_view::make("of a").get()), S_OK);
    EXPECT_TRUE(value_exists(key, u"fake:a"));
    EXPECT_TRUE(value_exists(key, u"{5A0C1E10-2B3D-4C5E-8F60-718293A4B502}"));
    com_ptr<settings_view> view = settings_view::make();
    ASSERT_EQ(view_settings::Load(a.get(), view.get()), S_OK);
    EXPECT_EQ(view->state, "of a");
    // b has no entry of its own: the last settings of its class.
    ASSERT_EQ(view_settings::Load(b.get(), view.get()), S_OK);
    EXPECT_EQ(view->state, "of a");
    // This replaces the class entry, which still held a's settings. That a afterwards gets "of a"
    // back proves that its own entry was read.
    ASSERT_EQ(view_settings::Save(b.get(), settings_view::make("of b").get()), S_OK);
    ASSERT_EQ(view_settings::Load(a.get(), view.get()), S_OK);
    EXPECT_EQ(view->state, "of a");

    // Display names longer than 259 units share the entry of their first 259.
    const std::u16string stem(300, u'n');
    com_ptr<IUnknown> long1 = named_object::make(stem + u"1");
    com_ptr<IUnknown> long2 = named_object::make(stem + u"2");
    ASSERT_EQ(view_settings::Save(long1.get(), settings_view::make("long").get()), S_OK);
    // Overwrites the class entry before long2 is loaded. Without this, "long" could have come from
    // the class entry and would prove nothing about the shared name.
    ASSERT_EQ(view_settings::Save(b.get(), settings_view::make("class").get()), S_OK);
    ASSERT_EQ(view_settings::Load(long2.get(), view.get()), S_OK);
    EXPECT_EQ(view->state, "long");
    EXPECT_TRUE(value_exists(key, (u"fake:" + stem).substr(0, 259)));

    // An object with neither moniker nor class id takes no part.
    com_ptr<IUnknown> anonymous = fake_object::make(u"anonymous", false);
    EXPECT_EQ(view_settings::Save(anonymous.get(), view.get()), S_OK);
    EXPECT_TRUE(FAILED(view_settings::Load(anonymous.get(), view.get())));
}

TEST_F(settings_cache,
       a_frame_opened_again_on_its_home_object_returns_with_its_placement_split_and_children) {
    com_ptr<IUnknown> home = named_object::make(u"home");
    com_ptr<IUnknown> a = named_object::make(u"a");
    com_ptr<IUnknown> b = named_object::make(u"b");
    {
        // The block ends the first frame's life before the second begins, so that what returns
        // below can only have come from the stored settings.
        com_ptr<CFrame> frame = make_frame();
        ASSERT_EQ(frame->Open(home.get()), S_OK);
        ASSERT_EQ(frame->Show(TRUE), S_OK);
        frame->widget()->setGeometry(30, 40, 720, 540);
        frame->split().position = 300;
        frame->Navigate(a.get());
        ASSERT_TRUE(settled(frame.get(), a.get()));
        ASSERT_EQ(frame->open_in_new_frame(b.get()), S_OK);
        ASSERT_EQ(frame->children().size(), 1u);
        frame->widget()->close();
        the_module().release_deferred();
    }
    EXPECT_EQ(the_module().lock_count(), m_locks) << "closed, the frames went";

    com_ptr<CFrame> again = make_frame();
    ASSERT_EQ(again->Open(home.get()), S_OK);
    EXPECT_EQ(again->widget()->geometry(), QRect(30, 40, 720, 540));
    EXPECT_EQ(again->split().position, 300);
    // The stored moniker of a is read back and bound through named_objects, which yields the same
    // object. The frame goes there instead of to its home object.
    EXPECT_TRUE(settled(again.get(), a.get())) << "the current object is navigated to";
    ASSERT_EQ(again->children().size(), 1u);
    EXPECT_EQ(again->children().front()->home(), b.get());
    again->Show(TRUE);
    krx::qt::testing::save_grab(again->widget(), "frame_opened_again");
    again->widget()->close();
}

TEST_F(settings_cache, a_damaged_frame_entry_gives_defaults) {
    com_ptr<IUnknown> home = named_object::make(u"home");
    // The frame's entry, damaged: a placement whose length member is wrong, then nothing.
    const std::u16string key = view_settings::key_path(CLSID_Frame);
    HKEY k = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
        ERROR_SUCCESS);
    // The first four bytes read as a length of 0x09090909 instead of 44, and with 7 bytes in all
    // the placement is incomplete as well.
    const BYTE garbage[] = {9, 9, 9, 9, 1, 2, 3};
    ASSERT_EQ(RegSetValueExW(k, u"fake:home", 0, REG_BINARY, garbage, sizeof garbage), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(key,
              u"SOFTWARE\\Tarnwick\\KRX\\3.0\\ViewSettingsCache\\" + view_settings::class_name(CLSID_Frame));

    com_ptr<CFrame> frame = make_frame();
    const QRect before = frame->widget()->geometry();
    // Open succeeds all the same: unreadable settings cost the user the stored layout, not the
    // frame. The split stays at its default of 196.
    ASSERT_EQ(frame->Open(home.get()), S_OK);
    EXPECT_EQ(frame->widget()->geometry(), before);
    EXPECT_EQ(frame->split().position, 196);
    // Nothing loaded: the frame navigates to its home object.
    EXPECT_TRUE(settled(frame.get(), home.get()));
}

// The tree test writes this id as text into the registry for the frame to find, so the two must
// stay the same.
constexpr CLSID CLSID_FakeTree = {
    0x5A0C1E10, 0x2B3D, 0x4C5E, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x04}};

// The tree view the frame shows in its tree pane: a view that hears the frame's navigations and keeps
// its settings.
class fake_tree : public fake_view, public ui::IViewerEvents, public IPersistStream {
public:
    BEGIN_COM_MAP(fake_tree)
    COM_INTERFACE_ENTRY(ui::IView)
    COM_INTERFACE_ENTRY(ui::IWindow)
    COM_INTERFACE_ENTRY(ui::IViewerEvents)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    HRESULT ViewerChanged(void* argument) override {
        heard.push_back(static_cast<IUnknown*>(argument));
        return S_OK;
    }
    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID_FakeTree;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_OK; }
    HRESULT Load(IStream*) override { return S_OK; }
    // Writes four bytes without a terminator, matching GetSizeMax. The content does not matter
    // here; the test looks for the entry's existence.
    HRESULT Save(IStream* stream, BOOL) override {
        ULONG written = 0;
        return stream->Write("tree", 4, &written);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = 4;
        return S_OK;
    }
    std::vector<IUnknown*> heard;
    com_ptr<IUnknown> root;
};

// Makes the tree from the object it is to show as its root, which a plain IClassFactory has no
// parameter for.
class fake_tree_factory : public CComObjectRootEx<CComMultiThreadModel>, public ICreateInstanceFromUnknown {
public:
    BEGIN_COM_MAP(fake_tree_factory)
    COM_INTERFACE_ENTRY(ICreateInstanceFromUnknown)
    END_COM_MAP()
    HRESULT CreateInstanceFromUnknown(IUnknown* root, REFIID riid, void** result) override {
        CComObject<fake_tree>* made = nullptr;
        CComObject<fake_tree>::CreateInstance(&made);
        made->root = com_ptr<IUnknown>(root);
        // Gives the test access to a tree that the frame creates and owns. No reference is taken,
        // so the pointer is good while the frame holds its tree.
        last = made;
        com_ptr<IUnknown> held(made->GetUnknown());
        return held->QueryInterface(riid, result);
    }
    static inline fake_tree* last = nullptr;
};

TEST_F(settings_cache,
       the_tree_pane_follows_navigation_and_its_splitter_stays_between_a_sixth_and_five_sixths) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Tarnwick.Tree.View.1\\CLSID", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The frame finds the tree's class through this registry entry. A REG_SZ length counts bytes
    // with the terminator: 38 units and one more, times two, make 78.
    const std::u16string text = u"{5A0C1E10-2B3D-4C5E-8F60-718293A4B504}";
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(key);
    CComObject<fake_tree_factory>* factory = nullptr;
    CComObject<fake_tree_factory>::CreateInstance(&factory);
    com_ptr<IUnknown> held(factory->GetUnknown());
    DWORD cookie = 0;
    ASSERT_EQ(
        CoRegisterClassObject(CLSID_FakeTree, held.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        S_OK);

    com_ptr<IUnknown> home = named_object::make(u"home");
    com_ptr<IUnknown> a = named_object::make(u"a");
    com_ptr<CFrame> frame = make_frame();
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    frame->widget()->resize(602, 400);
    ASSERT_EQ(frame->Open(home.get()), S_OK);
    ASSERT_EQ(frame->ShowTree(TRUE), S_OK);
    ASSERT_TRUE(frame->tree_shown());
    fake_tree* tree = fake_tree_factory::last;
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->root.get(), home.get());
    QWidget* splitter = frame->widget()->findChild<QWidget*>(QStringLiteral("splitter"));
    EXPECT_TRUE(splitter->isVisible());
    // The splitter starts one pixel below the 44-pixel top bar and ends one above the 20-pixel
    // bottom bar: 400 - 1 - 20 - 45 = 334. The view pane follows at 196 + 5 = 201.
    EXPECT_EQ(splitter->geometry(), QRect(196, 45, 5, 400 - 1 - 20 - 45));
    EXPECT_EQ(frame->view_pane().pane->geometry().left(), 201);
    EXPECT_NE(frame->tree_pane().pane->findChild<QWidget*>(QStringLiteral("fake-view")), nullptr);
    // The tree pane keeps no object: the tree's settings are the home object's.
    EXPECT_EQ(frame->tree_pane().object(), nullptr);

    frame->Navigate(a.get());
    ASSERT_TRUE(settled(frame.get(), a.get()));
    EXPECT_EQ(tree->heard.back(), a.get());

    // A drag past five sixths stops there; a smaller window pulls the bar back into range.
    QTest::mousePress(splitter, Qt::LeftButton, Qt::NoModifier, QPoint(2, 50));
    // The position is relative to the splitter, which stands at 196, so 560 - 196 points at 560 in
    // the frame. That is beyond the limit of 501, which is 602 * 5 / 6 rounded down.
    QMouseEvent move(QEvent::MouseMove, QPointF(560 - 196, 50), splitter->mapToGlobal(QPointF(560 - 196, 50)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(splitter, &move);
    QTest::mouseRelease(splitter, Qt::LeftButton, Qt::NoModifier, QPoint(560 - 196, 50));
    EXPECT_EQ(frame->split().position, 602 * 5 / 6);
    frame->widget()->resize(300, 400);
    // The range moves with the width: at 300 pixels its upper end is 250, so the bar at 501 has to
    // follow. The wait gives the resize time to arrive.
    EXPECT_TRUE(process_until([&] { return frame->split().position == 300 * 5 / 6; }));
    krx::qt::testing::save_grab(frame->widget(), "frame_with_tree");

    // Hidden, the tree stores its settings under the home object.
    ASSERT_EQ(frame->ShowTree(FALSE), S_OK);
    EXPECT_FALSE(frame->tree_shown());
    EXPECT_FALSE(splitter->isVisible());
    EXPECT_TRUE(value_exists(view_settings::key_path(CLSID_FakeTree), u"fake:home"));
    EXPECT_EQ(frame->ShowTree(FALSE), S_OK) << "no tree: nothing";
    frame->widget()->close();
    CoRevokeClassObject(cookie);
}

} // namespace
