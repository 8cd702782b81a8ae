// The outlet list, the in-progress notice of a backup, the three redundancy dialogs and the strip's page
// drawn by the Qt backend offscreen, each saved as PNG: the rows with their coloured status, the notice
// while the backup is held on its worker, the dialogs with their presets, the page with its write
// community typed unseen.
#include "../outlet_fakes.h"
#include "../sparehold_fakes.h"

#include <panekit/panekit.h>

#include <krx/qt/metrics.h>
#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <krx/testing/build_file.h>
#include <win/prsht.h>
#include <win/winuser.h>
#include <panekit/testing/ui_notimpl.h>
#include <panekit/testing/sheet.h>
#include <panekit/testing/view_site.h>

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::find;
using krx::qt::testing::when;
using sparehold_testing::part;
using sparehold_testing::plugin;

// Every dialog here and the strip's page are searched by these ids. IDC_NAME is in all of them;
// the type and the two communities are looked up only where a strip is described.
constexpr int IDC_NAME = 201, IDC_READ_COMMUNITY = 202, IDC_WRITE_COMMUNITY = 204, IDC_TYPE = 205,
              IDC_STRIP_ICON = 206;

using null_site = panekit::testing::null_view_site;

// SetUp asserts each step, so a test body starts only when panekit is up and the plug-in is
// loaded.
class sparehold_console_widgets : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        // A function-local static, so InitPanekit runs once per process however many tests there
        // are. Its result is kept, and a failed start fails each later test at the assert below.
        static const HRESULT started = InitPanekit();
        ASSERT_EQ(started, S_OK);
        ASSERT_NE(plugin().module, nullptr) << KRX_SPAREHOLD_CONSOLE;
    }
};

// The strip's outlet list through the plug-in's strip UI, its widget shown.
struct shown_list {
    // Declared before the view, so it is destroyed after it: the destructor's body calls Destroy,
    // then the view's reference is released, and the plug-in part goes last.
    std::unique_ptr<part> strip_ui;
    krx::com::com_ptr<ui::IView> view;
    QTableView* table = nullptr;

    // A constructor can't use gtest's ASSERT macros, so failures are only recorded here. When the
    // window isn't drawn by a QTableView the cast leaves table null, which is why each test
    // asserts it before use.
    explicit shown_list(sparehold_outlet_testing::fake_strip* strip) {
        strip_ui = std::make_unique<part>(plugin(), CLSID_CStrip, static_cast<IRedundancyStrip*>(strip));
        EXPECT_EQ(strip_ui->made, S_OK);
        EXPECT_EQ(strip_ui->as<ui::IViewable>()->CreateView(0, ui::IID_IView, view.put_void()), S_OK);
        auto site = panekit::testing::make_object<null_site>();
        RECT rect{0, 0, 520, 160};
        HWND window = nullptr;
        EXPECT_EQ(view->Create(static_cast<ui::IViewSite*>(site.get()), nullptr, &rect, &window), S_OK);
        table = qobject_cast<QTableView*>(krx::qt::widget_of(window));
        if (table) {
            // The size matches the rectangle given to Create, and the table is shown before any
            // test asks for a row's rectangle or a grab.
            table->resize(520, 160);
            table->show();
        }
    }
    // Destroy has to be called while the reference is still held; the check covers a view that was
    // never created.
    ~shown_list() {
        if (view)
            view->Destroy();
    }
    QString cell(int row, int column) const { return table->model()->index(row, column).data().toString(); }
    // Reads the foreground role of the model, not painted pixels. Without such a brush the answer
    // would be the default brush's black, which none of the expected colours is.
    QColor colour(int row, int column) const {
        return table->model()->index(row, column).data(Qt::ForegroundRole).value<QBrush>().color();
    }
};

// Three rows for three states: a device with status 1 reads Faulted in red, one whose status is
// left as the fake makes it reads Ok in green, and an outlet without a device reads (none) with
// its status in grey. The using directive stays inside the test because both namespaces of fakes
// have a fake_strip.
TEST_F(sparehold_console_widgets, the_outlet_list_shows_its_rows_with_coloured_status) {
    using namespace sparehold_outlet_testing;
    auto strip = make_object<fake_strip>();
    auto faulted = make_object<fake_device>();
    faulted->name = u"RT3180 #1";
    faulted->status = 1;
    auto healthy = make_object<fake_device>();
    healthy->name = u"RT3180 #2";
    strip->add(0, 1, moniker_of(faulted));
    strip->add(1, 2, moniker_of(healthy));
    strip->add(2);
    shown_list shown(strip.get());
    ASSERT_NE(shown.table, nullptr);
    ASSERT_EQ(shown.table->model()->rowCount(), 3);
    QStringList captions;
    for (int c = 0; c < 6; ++c)
        captions << shown.table->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(captions, (QStringList{"Port", "Role", "Power", "Activity", "Device", "Status"}));
    EXPECT_EQ(shown.cell(0, 4), QStringLiteral("RT3180 #1"));
    EXPECT_EQ(shown.cell(0, 5), QStringLiteral("Faulted"));
    EXPECT_EQ(shown.colour(0, 5), QColor(255, 0, 0));
    EXPECT_EQ(shown.cell(1, 5), QStringLiteral("Ok"));
    EXPECT_EQ(shown.colour(1, 5), QColor(0, 255, 0));
    EXPECT_EQ(shown.cell(2, 4), QStringLiteral("(none)"));
    EXPECT_EQ(shown.colour(2, 5), QColor(192, 192, 192));
    // The program's 128 pixels, drawn at the application font's scale.
    EXPECT_EQ(shown.table->columnWidth(4), krx::qt::scaled(128));
    // The grab returns the path it saved to. Loading that path again proves the PNG was written
    // and can be decoded, though not what it depicts.
    const std::string grab = krx::qt::testing::save_grab(shown.table, "outlet_list");
    EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());
}

// One sendEvent drives the whole test. The menu and the notice are both handled by callbacks
// registered with when, which run while that call is still in progress; they note what they see,
// and the expectations are checked after it returns.
TEST_F(sparehold_console_widgets, a_backup_shows_the_notice_while_its_worker_runs) {
    using namespace sparehold_outlet_testing;
    auto strip = make_object<fake_strip>();
    auto outlet = strip->add(0);
    gate held;
    // The gate is closed before the outlet gets its address, so the backup call can't slip through
    // before the notice has been looked at.
    held.set(false);
    outlet->held = &held;
    shown_list shown(strip.get());
    ASSERT_NE(shown.table, nullptr);
    struct {
        QStringList items;
        QString notice;
        bool worker_waiting = false;
        std::string grab, menu_grab;
    } seen;
    // Registered before the click, since the click doesn't return until the menu has been dealt
    // with.
    when([] { return find<QMenu>(QStringLiteral("popup")) != nullptr; },
         [&] {
             auto* menu = find<QMenu>(QStringLiteral("popup"));
             for (QAction* action : menu->actions())
                 seen.items << (action->isSeparator() ? QStringLiteral("-") : action->text());
             seen.menu_grab = krx::qt::testing::save_grab(menu, "outlet_menu");
             // The action is chosen by its caption, so this step doesn't depend on its place in
             // the menu; the order is checked separately below.
             for (QAction* action : menu->actions())
                 if (action->text() == QStringLiteral("Config Backup")) {
                     // Return triggers the active action, so the item is made active first.
                     menu->setActiveAction(action);
                     QTest::keyClick(menu, Qt::Key_Return);
                 }
             when(
                 [&] {
                     QWidget* modal = QApplication::activeModalWidget();
                     // Both are required: a modal window alone would not show that the worker had
                     // started, and a waiting worker alone would leave nothing to look at. Until
                     // then null keeps the wait going.
                     return modal && held.someone_waiting() ? modal : nullptr;
                 },
                 [&](QWidget* notice) {
                     seen.worker_waiting = true;
                     // The texts of all labels are joined, so the comparison below also fails if
                     // another label with text appears in the notice.
                     for (QLabel* label : notice->findChildren<QLabel*>())
                         seen.notice += label->text();
                     seen.grab = krx::qt::testing::save_grab(notice, "in_progress");
                     // Opened last, after the grab: from here the worker may finish and the notice
                     // may close at any moment. Without it the backup would stay blocked.
                     held.set(true);
                 });
         });
    // visualRect answers in the viewport's coordinates, so the event goes to the viewport and
    // carries the same point mapped to the screen.
    const QRect first = shown.table->visualRect(shown.table->model()->index(0, 1));
    QContextMenuEvent click(QContextMenuEvent::Mouse, first.center(),
                            shown.table->viewport()->mapToGlobal(first.center()));
    QApplication::sendEvent(shown.table->viewport(), &click);
    EXPECT_EQ(seen.items, (QStringList{"Config Backup", "Config Restore", "-", "None", "Primary", "Backup",
                                       "-", "Clear Device", "-", "Switch On", "Switch Off"}));
    EXPECT_TRUE(seen.worker_waiting);
    EXPECT_EQ(seen.notice, QStringLiteral("Operation is in progress... please wait."));
    // The whole list is compared, so a second backup or any other recorded call on the outlet
    // would fail here.
    EXPECT_EQ(outlet->calls, std::vector<std::u16string>{u"BackupConfiguration"});
    EXPECT_TRUE(outlet->off_ui_thread);
    EXPECT_FALSE(QImage(QString::fromStdString(seen.grab)).isNull());
    EXPECT_FALSE(QImage(QString::fromStdString(seen.menu_grab)).isNull());
}

TEST_F(sparehold_console_widgets, the_three_dialogs_with_their_presets) {
    using namespace sparehold_testing;
    auto container = make_object<fake_container>();
    container->name = u"Rack A";
    part c(plugin(), CLSID_CContainer, static_cast<IRedundancyContainer*>(container.get()));
    ASSERT_EQ(c.made, S_OK);
    name_of(c.information().get(), 0);
    // Type and the two flags keep their defaults for a dialog that lacks those fields.
    struct shown {
        QString title, name, type, write;
        bool write_hidden = false, read_hidden = false;
        std::string grab;
    };
    std::vector<shown> seen;
    // Arms one look at the next dialog and must be called before the command that opens it, as
    // ExecuteCommand returns only once the dialog is closed. The file name is captured by value
    // because look has returned by the time the callback runs, and a reference to its parameter
    // would dangle.
    auto look = [&](const char* file) {
        when(
            [] {
                QWidget* modal = QApplication::activeModalWidget();
                return modal && control<QLineEdit>(modal, IDC_NAME) ? modal : nullptr;
            },
            [&, file](QWidget* dialog) {
                shown s;
                s.title = dialog->windowTitle();
                s.name = control<QLineEdit>(dialog, IDC_NAME)->text();
                if (auto* type = control<QComboBox>(dialog, IDC_TYPE))
                    s.type = type->currentText();
                // Only a dialog with a write community gets this far, and it is expected to have a
                // read community too. The text is typed before the grab, so the picture shows how
                // the field hides it; any echo mode but Normal counts as hidden.
                if (auto* write = control<QLineEdit>(dialog, IDC_WRITE_COMMUNITY)) {
                    write->setText(QStringLiteral("secret"));
                    s.write_hidden = write->echoMode() != QLineEdit::Normal;
                    s.read_hidden =
                        control<QLineEdit>(dialog, IDC_READ_COMMUNITY)->echoMode() != QLineEdit::Normal;
                }
                s.grab = krx::qt::testing::save_grab(dialog, file);
                seen.push_back(s);
                // Cancel comes after the grab and the record, and it lets the waiting
                // ExecuteCommand return.
                QTest::mouseClick(control<QPushButton>(dialog, IDCANCEL), Qt::LeftButton);
            });
    };
    // Command 1 opens the group dialog, 2 the strip dialog and 0 the rename. Each answers S_OK
    // although its dialog is cancelled.
    MENUCONTEXT context{0, nullptr, 0, nullptr};
    look("create_group");
    EXPECT_EQ(c.as<ui::IMenu2>()->ExecuteCommand(&context, 1), S_OK);
    look("new_power_strip");
    EXPECT_EQ(c.as<ui::IMenu2>()->ExecuteCommand(&context, 2), S_OK);
    look("rename_item");
    EXPECT_EQ(c.as<ui::IMenu2>()->ExecuteCommand(&context, 0), S_OK);
    // Asserted, because the indexes below would run past the end if a dialog had never been seen.
    // The entries are in the order of the three commands.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].title, QStringLiteral("Create New Redundancy Group"));
    EXPECT_EQ(seen[0].name, QString());
    EXPECT_EQ(seen[1].title, QStringLiteral("New Power Strip"));
    EXPECT_EQ(seen[1].name, QStringLiteral("unnamed"));
    EXPECT_EQ(seen[1].type, QStringLiteral("Unknown"));
    // The flag starts as false, so true also proves that the field was found.
    EXPECT_TRUE(seen[1].write_hidden);
    EXPECT_FALSE(seen[1].read_hidden);
    EXPECT_EQ(seen[2].title, QStringLiteral("Rename Item"));
    EXPECT_EQ(seen[2].name, QStringLiteral("Rack A"));
    for (const shown& s : seen)
        EXPECT_FALSE(QImage(QString::fromStdString(s.grab)).isNull());
    EXPECT_TRUE(container->groups.empty() && container->strips.empty() && container->renamed.empty())
        << "Cancel acts on nothing";
}

TEST_F(sparehold_console_widgets, the_strip_page_types_the_write_community_unseen) {
    using namespace sparehold_testing;
    auto strip = make_object<sparehold_testing::fake_strip>();
    strip->name = u"Rack A strip";
    // The combo box has to turn this number into the type's name. The read community isn't set
    // here, so the text expected for it comes from the fake's own settings.
    strip->settings.type = 2;
    part s(plugin(), CLSID_CStrip, static_cast<IRedundancyStrip*>(strip.get()));
    ASSERT_EQ(s.made, S_OK);
    com_ptr<ui::IObjectProperties> properties;
    ASSERT_EQ(s.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, properties.put()),
              S_OK);
    ASSERT_EQ(properties->Revert(), S_OK);
    struct {
        QString name, type, read;
        bool write_hidden = false;
        QSize icon;
        std::string grab;
    } seen;
    when(
        [] {
            QWidget* modal = QApplication::activeModalWidget();
            // The cast gives this return the same type as the one at the end, QWidget*, which a
            // lambda without a declared return type needs.
            if (!modal || modal->objectName() != QStringLiteral("sheet"))
                return static_cast<QWidget*>(nullptr);
            auto* tabs = find<QTabWidget>(QStringLiteral("tabs"), modal);
            // The first tab is taken only once it holds the write community field; a sheet still
            // without its tabs or page answers null and is asked about again.
            QWidget* page = tabs ? tabs->widget(0) : nullptr;
            return page && control<QLineEdit>(page, IDC_WRITE_COMMUNITY) ? page : nullptr;
        },
        [&](QWidget* page) {
            // The callback is handed the page, while the grab and the Cancel button belong to the
            // sheet around it.
            QWidget* sheet = QApplication::activeModalWidget();
            seen.name = control<QLineEdit>(page, IDC_NAME)->text();
            seen.type = control<QComboBox>(page, IDC_TYPE)->currentText();
            seen.read = control<QLineEdit>(page, IDC_READ_COMMUNITY)->text();
            seen.write_hidden =
                control<QLineEdit>(page, IDC_WRITE_COMMUNITY)->echoMode() != QLineEdit::Normal;
            seen.icon = control<QLabel>(page, IDC_STRIP_ICON)->pixmap().size();
            seen.grab = krx::qt::testing::save_grab(sheet, "strip_general");
            QTest::mouseClick(find<QPushButton>(QStringLiteral("cancel"), sheet), Qt::LeftButton);
        });
    // Returns after the callback has pressed Cancel, so seen is filled by the lines below.
    panekit::testing::show_sheet(properties.get(), 1, u"Rack A strip");
    EXPECT_EQ(seen.name, QStringLiteral("Rack A strip"));
    EXPECT_EQ(seen.type, QStringLiteral("APC"));
    EXPECT_EQ(seen.read, QStringLiteral("public"));
    EXPECT_TRUE(seen.write_hidden);
    EXPECT_EQ(seen.icon, QSize(32, 32)) << "the strip icon, 203";
    EXPECT_FALSE(QImage(QString::fromStdString(seen.grab)).isNull());
    // Opening the page and cancelling it must not write the settings back.
    EXPECT_EQ(strip->settings.writes, 0);
}

} // namespace
