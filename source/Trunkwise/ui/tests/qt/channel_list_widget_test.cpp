// The channel list and "Channel Settings" drawn by the Qt backend offscreen, each saved as PNG: the states
// in their colours after a header click, the dialog with a refused bit rate shown under its field, and a
// saved layout (widths, column order, keys) that comes back in a second view.
#include "../trunkwise_ui_fakes.h"

#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/testing/outer_object.h>
#include <panekit/ui.h>
#include <panekit/testing/ui_notimpl.h>
#include <panekit/testing/view_site.h>
#include <krx/testing/build_file.h>

#include <krx/qt/metrics.h>
#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <win/library.h>
#include <win/objidl.h>
#include <win/text.h>

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace trunkwise_console_testing;
using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::find;
using krx::qt::testing::when;
using panekit::testing::outer_object;

// Runs the channel list UI from a dynamically loaded library against a fake service and checks
// what its Qt widgets show. The creator found in the library builds the UI object inside a
// shown_view, which makes a view from it and keeps the QTableView behind the view's window. The
// fixture fills the fake service with five channels before a test body runs, so a view must be
// built after SetUp. Tests then send mouse, key and context-menu events to the widgets and read
// the results back through the table's model or the dialog's controls.
UI_INSTANCE_CREATOR service_creator() {
    static HMODULE module = LoadLibraryW(krx::platform::to_utf16(KRX_TRUNKWISE_UI).c_str());
    if (!module)
        return nullptr;
    // The module handle is static and is not released here, so the function pointer returned below
    // stays usable after this call ends.
    auto enum_classes =
        reinterpret_cast<HRESULT (*)(IEnumCLASSUI**)>(GetProcAddress(module, "UI_EnumCLASSUI"));
    com_ptr<IEnumCLASSUI> classes;
    enum_classes(classes.put());
    // Only the first class the library lists is used. The row starts zeroed, so if Next fills
    // nothing the result is a null creator, which SetUp turns into a failed assertion.
    CLASSUI row{};
    ULONG fetched = 0;
    classes->Next(1, &row, &fetched);
    return row.instance_ui;
}

using null_site = panekit::testing::null_view_site;

// One view of the service's UI, its list's widget shown.
struct shown_view {
    // Declared first and so destroyed last: the creator is given this object's address as the
    // outer unknown, and it must still exist while view and part are released.
    outer_object outer;
    com_ptr<IUnknown> part;
    com_ptr<ui::IView> view;
    QTableView* table = nullptr;

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros return from the function, which
    // a constructor does not allow. Tests therefore check table themselves before using it.
    explicit shown_view(fake_service* service) {
        IUnknown* inner = nullptr;
        EXPECT_EQ(service_creator()(static_cast<ITrunkwiseService*>(service), &outer, &inner), S_OK);
        // Takes over the reference the creator returned without adding another, so part's
        // destructor gives back exactly that one.
        part = com_ptr<IUnknown>::attach(inner);
        outer.inner = inner;
        com_ptr<ui::IViewable> viewable;
        inner->QueryInterface(ui::IID_IViewable, viewable.put_void());
        EXPECT_EQ(viewable->CreateView(0, ui::IID_IView, view.put_void()), S_OK);
        auto site = make_object<null_site>();
        RECT rect{0, 0, 640, 180};
        HWND window = nullptr;
        EXPECT_EQ(view->Create(static_cast<ui::IViewSite*>(site.get()), nullptr, &rect, &window), S_OK);
        // The cast gives null when the window's widget is not a QTableView, and table then stays
        // null for the test's assertion to catch.
        table = qobject_cast<QTableView*>(krx::qt::widget_of(window));
        if (table) {
            table->resize(640, 180);
            table->show();
        }
    }
    // Destroy runs while view still holds its reference, since members are released only after
    // this body. The check covers a CreateView that failed.
    ~shown_view() {
        if (view)
            view->Destroy();
    }
    QString cell(int row, int column) const { return table->model()->index(row, column).data().toString(); }
    QColor background(int row, int column) const {
        return table->model()->index(row, column).data(Qt::BackgroundRole).value<QBrush>().color();
    }
};

class trunkwise_console_widgets : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        // Being static, the initialisation runs once per process, while each test still checks its
        // stored result.
        static const HRESULT started = InitPanekit();
        ASSERT_EQ(started, S_OK);
        ASSERT_NE(service_creator(), nullptr) << KRX_TRUNKWISE_UI;
        // The rows are in neither id nor name order, so a sort is visible. The third value is the
        // state: 4 on "Remote link" is expected as "Setup Failed", 2 on "Alpha" as "Busy". The
        // sixth is the bit rate, 2000000 showing as "2Mbps".
        service->channels = {{4, u"Remote link", 4, 0x0A090102, 0x0A090103, 64000, 2, 1},
                             {2, u"backhaul", 3, 0x0A090104, 0x0A090105, 2000000, 1, 1},
                             {7, u"Alpha", 2, 0x0A090106, 0x0A090107, 512000, 3, 2},
                             {1, u"Idle one", 1, 0x0A090108, 0x0A090109, 128000, 1, 2},
                             {9, u"Gone", 5, 0x0A09010A, 0x0A09010B, 9600, 1, 3}};
    }

    com_ptr<fake_service> service = make_object<fake_service>();
};

TEST_F(trunkwise_console_widgets, coloured_states_after_a_header_click) {
    shown_view shown(service.get());
    ASSERT_NE(shown.table, nullptr);
    // Clicks 10 pixels inside column 1, clear of its left border, to sort by name. "backhaul" is
    // expected between "Alpha" and "Gone", so case must not count: by character code it would come
    // last.
    QTest::mouseClick(shown.table->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(shown.table->horizontalHeader()->sectionViewportPosition(1) + 10, 5));
    QStringList names;
    for (int r = 0; r < 5; ++r)
        names << shown.cell(r, 1);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("backhaul"), QStringLiteral("Gone"),
                                  QStringLiteral("Idle one"), QStringLiteral("Remote link")}));
    const std::pair<const char*, QColor> colours[] = {
        {"Busy", QColor(255, 255, 0)},          {"Active", QColor(0, 255, 0)},
        {"Takedown Failed", QColor(255, 0, 0)}, {"Idle", QColor(0, 255, 0)},
        {"Setup Failed", QColor(255, 0, 0)},
    };
    // The expected colours follow the sorted rows, so this loop relies on the header click above:
    // row 0 is "Alpha", hence "Busy" in yellow.
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(shown.cell(r, 2), QString::fromLatin1(colours[r].first));
        EXPECT_EQ(shown.background(r, 2), colours[r].second) << r;
    }
    const std::string grab = krx::qt::testing::save_grab(shown.table, "channel_list");
    EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());
}

TEST_F(trunkwise_console_widgets, channel_settings_with_a_field_error) {
    shown_view shown(service.get());
    ASSERT_NE(shown.table, nullptr);
    // Filled by the callbacks below through references, and read only after sendEvent has
    // returned.
    struct {
        QString error, caption;
        bool under = false;
        std::string grab, popup_grab;
    } seen;
    // Below the rows: Create Channel.
    when([] { return find<QMenu>(QStringLiteral("popup")) != nullptr; },
         [&] {
             auto* menu = find<QMenu>(QStringLiteral("popup"));
             for (QAction* action : menu->actions())
                 if (action->text() == QStringLiteral("Create Channel")) {
                     menu->setActiveAction(action);
                     QTest::keyClick(menu, Qt::Key_Return);
                 }
         });
    when(
        [] {
            return QApplication::activeModalWidget() &&
                   QApplication::activeModalWidget()->windowTitle() == QStringLiteral("Channel Settings");
        },
        [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            seen.caption = dialog->windowTitle();
            QTest::keyClicks(control<QLineEdit>(dialog, 201), QStringLiteral("Remote 12"));
            auto* rate = control<QLineEdit>(dialog, 205);
            // Selects the present text so that the typed rate replaces it instead of being added
            // to it.
            rate->selectAll();
            // On the list's decimal scale 5Gbps is 5,000,000,000, more than the 4,294,967,295 that
            // 32 unsigned bits hold, hence the expected "integer overflow".
            QTest::keyClicks(rate, QStringLiteral("5Gbps"));
            QTest::mouseClick(control<QPushButton>(dialog, IDOK), Qt::LeftButton);
            // Armed from inside the dialog's callback, as the popup appears only after OK is
            // refused. dialog and rate are captured by value because they are locals of a callback
            // that will have returned by then.
            when([] { return find<QLabel>(QStringLiteral("help_popup")) != nullptr; },
                 [&, dialog, rate] {
                     auto* popup = find<QLabel>(QStringLiteral("help_popup"));
                     seen.error = popup->text();
                     // Both sides are screen coordinates: a top-level popup's geometry against the
                     // field's bottom edge mapped to global. A field 20 high at y 100 needs a
                     // popup top of at least 120.
                     seen.under = popup->geometry().top() >= rate->mapToGlobal(QPoint(0, rate->height())).y();
                     seen.grab = krx::qt::testing::save_grab(dialog, "channel_settings");
                     seen.popup_grab = krx::qt::testing::save_grab(popup, "channel_settings_error");
                     popup->close();
                     // Cancel ends the modal dialog, which lets the sendEvent that opened it
                     // return.
                     QTest::mouseClick(control<QPushButton>(dialog, IDCANCEL), Qt::LeftButton);
                 });
        });
    const QPoint below(20, shown.table->viewport()->height() - 5);
    QContextMenuEvent click(QContextMenuEvent::Mouse, below, shown.table->viewport()->mapToGlobal(below));
    // The callbacks had to be armed before this call, because the menu and the dialog run inside
    // it.
    QApplication::sendEvent(shown.table->viewport(), &click);
    EXPECT_EQ(seen.caption, QStringLiteral("Channel Settings"));
    EXPECT_EQ(seen.error, QStringLiteral("integer overflow"));
    EXPECT_TRUE(seen.under);
    EXPECT_FALSE(QImage(QString::fromStdString(seen.grab)).isNull());
    // Covers the refused OK as well: neither button may reach the service.
    EXPECT_TRUE(service->calls.empty()) << "Cancel calls nothing";
}

TEST_F(trunkwise_console_widgets, a_saved_layout_comes_back) {
    com_ptr<IStream> stream;
    // TRUE ties the memory to the stream, which is declared outside the block so that it outlives
    // the first view.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    {
        shown_view first(service.get());
        ASSERT_NE(first.table, nullptr);
        QHeaderView* header = first.table->horizontalHeader();
        header->resizeSection(1, 150);
        // moveSection takes visual positions, so logical column 7 is translated first. The clicks
        // below look up column 5 by its logical index and still find it after the move.
        header->moveSection(header->visualIndex(7), 0);
        // Bit Rate, then Bit Rate again: descending.
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(5) + 10, 5));
        com_ptr<IPersistStream> persist;
        ASSERT_EQ(first.view->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
        // TRUE asks Save to clear the dirty flag, which the next check confirms.
        ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
        EXPECT_EQ(persist->IsDirty(), S_FALSE);
    }
    LARGE_INTEGER start{};
    // Saving left the position after the written data, and Load reads from the current position.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    shown_view second(service.get());
    ASSERT_NE(second.table, nullptr);
    com_ptr<IPersistStream> persist;
    ASSERT_EQ(second.view->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    // S_OK means dirty here: a new view that has not been loaded or saved counts as changed.
    EXPECT_EQ(persist->IsDirty(), S_OK);
    ASSERT_EQ(persist->Load(stream.get()), S_OK);
    QHeaderView* header = second.table->horizontalHeader();
    // The stream holds the program's pixels: the width drawn again at the font's scale.
    EXPECT_EQ(header->sectionSize(1), krx::qt::scaled(krx::qt::unscaled(150)));
    EXPECT_EQ(header->logicalIndex(0), 7);
    QStringList rates;
    // The order must be by number, descending: 512000 comes before 64000 and 9600 last, whereas
    // descending text order would put "9.6Kbps" first.
    for (int r = 0; r < 5; ++r)
        rates << second.cell(r, 5);
    EXPECT_EQ(rates,
              (QStringList{QStringLiteral("2Mbps"), QStringLiteral("512Kbps"), QStringLiteral("128Kbps"),
                           QStringLiteral("64Kbps"), QStringLiteral("9.6Kbps")}));
    krx::qt::testing::save_grab(second.table, "channel_list_layout");
}

} // namespace
