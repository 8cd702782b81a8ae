// The plug-in's windows drawn by the Qt backend offscreen, the user's part played on the widgets, each
// saved as PNG: the antenna sheet's "Out of band" page with its rows, the channel dialog with a refused
// bit rate shown under its field, the page after Enable; the manager view filled, following a state
// event from a server thread, and its row's menu sending a Reset.
#include "../offchannel_ui_fakes.h"

#include <panekit/panekit.h>
#include <panekit/testing/sheet.h>
#include <krx/testing/build_file.h>

#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <win/prsht.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace {

using namespace offchannel_console_testing;
using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::find;
using krx::qt::testing::when;
using panekit::testing::outer_object;

// Looks the name up against both the object name and the window title, since the sheet is sought
// as "sheet" and the channel dialog by its caption "Dialog". Null while no modal widget is active
// or another one is, so a wait condition can poll it before the window exists.
QWidget* modal(const QString& name_or_title) {
    QWidget* shown = QApplication::activeModalWidget();
    return shown && (shown->objectName() == name_or_title || shown->windowTitle() == name_or_title) ? shown
                                                                                                    : nullptr;
}

// Null when the sheet has no tab widget yet; QTabWidget::widget also gives null for an index
// without a page, so a caller tests one pointer for both cases.
QWidget* first_page(QWidget* sheet) {
    auto* tabs = find<QTabWidget>(QStringLiteral("tabs"), sheet);
    return tabs ? tabs->widget(0) : nullptr;
}

QStringList rows_of(QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + QStringLiteral("|") + list->topLevelItem(i)->text(1);
    return rows;
}

// A part made by a loaded row's creator under an outer object.
struct made_part {
    // Declared before inner, so it is destroyed after it: the part's reference is released while
    // the outer object it was created under still exists.
    outer_object outer;
    com_ptr<IUnknown> inner;
    // Starts as a failure, so the caller's check of made passes on nothing but the creator's own
    // result.
    HRESULT made = E_FAIL;

    made_part(bool manager, IUnknown* object) {
        // Takes the creator from the first row of an enumerator: the class list for the manager's
        // part, the category list for the antenna's. The enumerator is released at the end of its
        // block, before the creator is called.
        UI_INSTANCE_CREATOR create = nullptr;
        if (manager) {
            com_ptr<IEnumCLASSUI> classes;
            plugin::get().enum_classes(classes.put());
            CLASSUI row{};
            ULONG fetched = 0;
            classes->Next(1, &row, &fetched);
            create = row.instance_ui;
        } else {
            com_ptr<IEnumCATEGORYUI> categories;
            plugin::get().enum_categories(categories.put());
            CATEGORYUI row{};
            ULONG fetched = 0;
            categories->Next(1, &row, &fetched);
            create = row.instance_ui;
        }
        IUnknown* raw = nullptr;
        made = create(object, &outer, &raw);
        // The reference returned by the creator passes to inner, and the outer object gets the
        // same pointer.
        inner = com_ptr<IUnknown>::attach(raw);
        outer.inner = raw;
    }
    // Asks the part's inner unknown, not the outer object. The result of the query is not kept, so
    // a caller sees success by the pointer alone.
    template <class I>
    com_ptr<I> as() {
        com_ptr<I> p;
        inner->QueryInterface(krx::com::uuid_of<I>(), p.put_void());
        return p;
    }
};

class offchannel_console_widgets : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        // A function-local static, so InitPanekit runs once in the process and later tests check
        // the stored result again. The application is set up before it. A failed ASSERT here keeps
        // the test body from running.
        static const HRESULT started = InitPanekit();
        ASSERT_EQ(started, S_OK);
        ASSERT_NE(plugin::get().module, nullptr) << KRX_OFFCHANNEL_UI;
    }
};

TEST_F(offchannel_console_widgets, antenna_page_and_channel_dialog) {
    auto manager = make_object<fake_manager>();
    auto road = make_object<fake_road>();
    auto antenna = make_object<fake_antenna>();
    auto a = make_modulator(u"RT3180 Remote 10.9.1.2 Mod");
    auto c = make_modulator(u"RT3180 Hub 10.9.1.1 Mod");
    // The fakes form the chain antenna, road, manager. The page is given just the antenna, so the
    // stored settings have to be found along these links.
    road->manager = manager;
    antenna->road = road;
    antenna->up_converters = {{a}, {c}};
    // Settings for the hub's modulator alone. Power is in hundredths of a dBm, so -1050 shows as
    // -10.5dBm, and 512000 shows as 512Kbps; the remote one has no entry and is listed as
    // Disabled.
    manager->stored = {{c.get(), 1, 512000, -1050, {}}};

    made_part part(false, static_cast<IAntenna*>(antenna.get()));
    ASSERT_EQ(part.made, S_OK);
    com_ptr<ui::IObjectProperties> properties;
    ASSERT_EQ(
        part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, properties.put()),
        S_OK);
    ASSERT_EQ(properties->Revert(), S_OK);

    // Filled by the steps while the sheet is up and checked after it closed. The two flags start
    // as the opposite of what is expected, so a step that never ran cannot pass for a good one.
    struct {
        QStringList before, after;
        QString tab, caption, bit_rate, power, error;
        bool error_under_field = false, extra_enabled = true;
        std::string page_grab, dialog_grab, error_grab, after_grab;
    } seen;
    auto list_of = [](QWidget* page) { return control<QTreeWidget>(page, 201); };
    // Registered before show_sheet is called, because the steps need the sheet to be up and the
    // last of them closes it. Each later wait is set from within the step before it.
    when(
        [&] {
            // The order matters: the sheet, then its page, are tested for null before the list is
            // read. Waiting for two rows makes sure the list is filled before it is recorded.
            return modal(QStringLiteral("sheet")) && first_page(modal(QStringLiteral("sheet"))) &&
                   list_of(first_page(modal(QStringLiteral("sheet"))))->topLevelItemCount() == 2;
        },
        [&] {
            QWidget* sheet = modal(QStringLiteral("sheet"));
            QWidget* page = first_page(sheet);
            auto* tabs = find<QTabWidget>(QStringLiteral("tabs"), sheet);
            seen.tab = tabs->tabText(0);
            seen.before = rows_of(list_of(page));
            seen.page_grab = krx::qt::testing::save_grab(sheet, "antenna_page");
            // Selects the remote modulator, the row still Disabled, so that the button pressed
            // below opens the dialog for it.
            list_of(page)->setCurrentItem(list_of(page)->topLevelItem(0));
            // The channel dialog: a bit rate with a blank before its unit is refused under its field.
            when([] { return modal(QStringLiteral("Dialog")) != nullptr; },
                 [&] {
                     QWidget* dialog = modal(QStringLiteral("Dialog"));
                     seen.caption = dialog->windowTitle();
                     // The modulator has no stored settings, so these are the values the dialog
                     // offers by itself: 256Kbps and -12.5dBm are expected below.
                     seen.bit_rate = control<QLineEdit>(dialog, 206)->text();
                     seen.power = control<QLineEdit>(dialog, 207)->text();
                     seen.extra_enabled = control<QPushButton>(dialog, 208)->isEnabled();
                     seen.dialog_grab = krx::qt::testing::save_grab(dialog, "channel_dialog");
                     auto* rate = control<QLineEdit>(dialog, 206);
                     rate->selectAll();
                     QTest::keyClicks(rate, QStringLiteral("512 Kbps"));
                     QTest::mouseClick(control<QPushButton>(dialog, IDOK), Qt::LeftButton);
                     // Waits for the message that the refused OK brings up. The dialog and field
                     // pointers are captured by value because they are locals of the enclosing
                     // step, which may have returned by the time this one runs; seen belongs to
                     // the test body and is captured by reference.
                     when([] { return find<QLabel>(QStringLiteral("help_popup")) != nullptr; },
                          [&, dialog, rate] {
                              auto* popup = find<QLabel>(QStringLiteral("help_popup"));
                              seen.error = popup->text();
                              const QRect field(rate->mapToGlobal(QPoint(0, 0)), rate->size());
                              // Both rectangles are in screen coordinates. QRect::bottom is top
                              // plus height minus one, so a field at 100 with height 20 ends at
                              // 119 and a popup whose top is 119 or more counts as under it.
                              seen.error_under_field = popup->geometry().top() >= field.bottom();
                              seen.error_grab = krx::qt::testing::save_grab(popup, "channel_dialog_error");
                              popup->close();
                              // Selecting everything first makes the typed text replace the
                              // refused one instead of being added to it. The power is left alone,
                              // so its default goes into the final row.
                              rate->selectAll();
                              QTest::keyClicks(rate, QStringLiteral("1.5Mbps"));
                              QTest::mouseClick(control<QPushButton>(dialog, IDOK), Qt::LeftButton);
                          });
                 });
            // The wait for the dialog is already registered at this point, as the dialog runs
            // inside this click and the click returns when it has ended.
            QTest::mouseClick(control<QPushButton>(page, 203), Qt::LeftButton);
            // Back on the page once the dialog ended.
            when([list_of,
                  page] { return list_of(page)->topLevelItem(0)->text(1) != QStringLiteral("Disabled"); },
                 [&, sheet, page] {
                     seen.after = rows_of(list_of(page));
                     seen.after_grab = krx::qt::testing::save_grab(sheet, "antenna_page_enabled");
                     // Pressing ok closes the sheet, which lets show_sheet return and the checks
                     // below begin.
                     QTest::mouseClick(find<QPushButton>(QStringLiteral("ok"), sheet), Qt::LeftButton);
                 });
        });
    panekit::testing::show_sheet(properties.get(), 1, u"RT3180 Antenna");
    // Closing the sheet leaves the change pending: the properties report themselves dirty, and
    // Apply is what is expected to bring the write to the manager.
    EXPECT_EQ(properties->IsDirty(), S_OK);
    EXPECT_EQ(properties->Apply(), S_OK);

    EXPECT_EQ(seen.tab, QStringLiteral("Out of band"));
    // Rows come in the order of the antenna's up converters, remote first, although the manager
    // has settings for the hub alone.
    EXPECT_EQ(seen.before, (QStringList{QStringLiteral("RT3180 Remote 10.9.1.2 Mod|Disabled"),
                                        QStringLiteral("RT3180 Hub 10.9.1.1 Mod|-10.5dBm@512Kbps")}));
    EXPECT_EQ(seen.caption, QStringLiteral("Dialog"));
    EXPECT_EQ(seen.bit_rate, QStringLiteral("256Kbps"));
    EXPECT_EQ(seen.power, QStringLiteral("-12.5dBm"));
    EXPECT_FALSE(seen.extra_enabled);
    EXPECT_EQ(seen.error, QStringLiteral("expected a unit specifier"));
    EXPECT_TRUE(seen.error_under_field);
    EXPECT_EQ(seen.after.value(0), QStringLiteral("RT3180 Remote 10.9.1.2 Mod|-12.5dBm@1.5Mbps"));
    // Loads every picture back from its path, so a grab that was not written or cannot be decoded
    // shows as a null image.
    for (const std::string* grab : {&seen.page_grab, &seen.dialog_grab, &seen.error_grab, &seen.after_grab})
        EXPECT_FALSE(QImage(QString::fromStdString(*grab)).isNull()) << *grab;
    // One write for the whole edit. The typed 1.5Mbps arrives as 1500000 bits per second, with the
    // channel enabled.
    ASSERT_EQ(manager->writes.size(), 1u);
    EXPECT_EQ(manager->writes[0][0].bit_rate, 1500000);
    EXPECT_EQ(manager->writes[0][0].enabled, 1);
}

TEST_F(offchannel_console_widgets, manager_view_follows_events_and_resets_a_row) {
    auto manager = make_object<fake_manager>();
    auto a = make_modulator(u"RT3180 Remote 10.9.1.2 Mod");
    auto b = make_modulator(u"RT3180 Remote 10.9.1.3 Mod");
    auto idle = make_modulator(u"RT3180 Hub 10.9.1.1 Mod");
    // Expected as the row's texts: Switched, Automatic, 14250000000 as 14.25GHz and 512000 as
    // 512Kbps.
    OBS_CHANNEL_STATE switched{2, 2, 512000, a.get(), 14250000000};
    // A state of zeros is known to the manager but gets no row, which is why the view starts with
    // one row for two states.
    OBS_CHANNEL_STATE at_rest{0, 0, 0, idle.get(), 0};
    manager->states = {switched, at_rest};

    made_part part(true, static_cast<IOffchannelManager*>(manager.get()));
    ASSERT_EQ(part.made, S_OK);
    com_ptr<ui::IView> view;
    ASSERT_EQ(part.as<ui::IViewable>()->CreateView(0, ui::IID_IView, view.put_void()), S_OK);

    // A view made without a parent's widget is a window of its own.
    HWND parent = nullptr;
    RECT rect{0, 0, 520, 200};
    HWND window = nullptr;
    // The least a view needs of its site here: the focus calls and Notify succeed, while the
    // requests that would need a real console answer E_NOTIMPL.
    struct site_object : CComObjectRootEx<CComSingleThreadModel>, ui::IViewSite {
        BEGIN_COM_MAP(site_object)
        COM_INTERFACE_ENTRY(ui::IViewSite)
        END_COM_MAP()
        HRESULT ViewGotFocus(IUnknown*) override { return S_OK; }
        HRESULT ViewLostFocus(IUnknown*) override { return S_OK; }
        HRESULT QueryHost(REFIID, void**) override { return E_NOTIMPL; }
        HRESULT Reserved(DWORD, DWORD) override { return E_NOTIMPL; }
        HRESULT OpenObject(IUnknown*) override { return E_NOTIMPL; }
        HRESULT Navigate(IUnknown*) override { return E_NOTIMPL; }
        HRESULT Notify(UINT, UINT) override { return S_OK; }
    };
    auto site = make_object<site_object>();
    ASSERT_EQ(view->Create(static_cast<ui::IViewSite*>(site.get()), parent, &rect, &window), S_OK);
    QWidget* widget = krx::qt::widget_of(window);
    ASSERT_NE(widget, nullptr);
    auto* table = qobject_cast<QTableView*>(widget);
    ASSERT_NE(table, nullptr);
    widget->resize(520, 200);
    widget->show();

    // Reads the model and not the painted text, and looks the index up anew at every call, so it
    // stays usable after rows came or went.
    auto cell = [table](int row, int column) { return table->model()->index(row, column).data().toString(); };
    // Checked without running the event loop first, so the initial rows have to be there once
    // Create has returned.
    ASSERT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), QStringLiteral("RT3180 Remote 10.9.1.2 Mod"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("Switched"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("Automatic"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("14.25GHz"));
    EXPECT_EQ(cell(0, 4), QStringLiteral("512Kbps"));
    QStringList captions;
    for (int c = 0; c < 5; ++c)
        captions << table->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(captions,
              (QStringList{QStringLiteral("Modulator"), QStringLiteral("Status"), QStringLiteral("Type"),
                           QStringLiteral("Frequency"), QStringLiteral("Bit Rate")}));

    // Events from a server thread: the hub starts a switch, a modulator never listed comes in.
    std::thread server([&] {
        // The hub was among the manager's first states, so its row can show its name. The
        // modulator in the next event was not, and its row is expected as "Unknown"; its leading 3
        // gives the type Scheduled where the first row's 2 gave Automatic.
        manager->fire(OBS_CHANNEL_STATE{1, 1, 64000, idle.get(), 14251000000});
        manager->fire(OBS_CHANNEL_STATE{3, 2, 128000, b.get(), 14252000000});
    });
    // Joined first, so both events have been fired before the wait starts. The rows follow when
    // the UI thread's loop runs: one row plus two new ones makes three.
    server.join();
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return table->model()->rowCount() == 3; }));
    EXPECT_EQ(cell(1, 0), QStringLiteral("RT3180 Hub 10.9.1.1 Mod"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("Busy"));
    EXPECT_EQ(cell(2, 0), QStringLiteral("Unknown"));
    EXPECT_EQ(cell(2, 2), QStringLiteral("Scheduled"));
    const std::string grab = krx::qt::testing::save_grab(widget, "manager_view");
    EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());

    // The second row's menu: Reset.
    QStringList entries;
    // Has to be registered before the click is sent, since the menu runs its own loop inside
    // sendEvent and nothing after that call executes until the menu closes.
    when([] { return find<QMenu>(QStringLiteral("popup")) != nullptr; },
         [&] {
             auto* menu = find<QMenu>(QStringLiteral("popup"));
             for (QAction* action : menu->actions())
                 entries << action->text();
             krx::qt::testing::save_grab(menu, "manager_view_menu");
             // A second pass, so that the entries are complete and the picture taken before Return
             // closes the menu. Return triggers the active action, hence setActiveAction first.
             for (QAction* action : menu->actions())
                 if (action->text() == QStringLiteral("Reset")) {
                     menu->setActiveAction(action);
                     QTest::keyClick(menu, Qt::Key_Return);
                 }
         });
    // visualRect is in viewport coordinates, so the event goes to the viewport and not to the
    // table, with the same point mapped to the screen for the menu's position.
    const QRect second = table->visualRect(table->model()->index(1, 0));
    QContextMenuEvent click(QContextMenuEvent::Mouse, second.center(),
                            table->viewport()->mapToGlobal(second.center()));
    QApplication::sendEvent(table->viewport(), &click);
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Revert"), QStringLiteral("Reset")}));
    ASSERT_EQ(manager->switches.size(), 1u);
    EXPECT_EQ(manager->switches[0].Flags, 0x80);
    // The hub's modulator and not the first row's: the command has to act on the row under the
    // click.
    EXPECT_EQ(manager->switches[0].Modulator, idle.get());
    EXPECT_EQ(table->model()->rowCount(), 3) << "rows change only through events";

    // Back at rest: the row goes.
    std::thread rest([&] { manager->fire(OBS_CHANNEL_STATE{0, 0, 0, idle.get(), 0}); });
    // The hub's row at index 1 is the one removed, so the unnamed modulator moves up from index 2
    // to 1.
    rest.join();
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return table->model()->rowCount() == 2; }));
    EXPECT_EQ(cell(1, 0), QStringLiteral("Unknown"));
    krx::qt::testing::save_grab(widget, "manager_view_after_revert");

    // Destroy itself has to end the subscription: the listener count is read while this test still
    // holds its reference to the view.
    view->Destroy();
    EXPECT_EQ(manager->listeners(), 0u);
}

} // namespace
