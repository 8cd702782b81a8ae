// A XOLM node's sheet drawn by the Qt backend offscreen, with RYN.ui loaded as the console loads it (its Qt
// part gives every plug-in's editable lists their editors), each window saved as PNG: the General page,
// the Routes dialog with a cell open, the QoS rules dialog with the protocol cell dropped down on "All",
// the configurations page and its New Configuration and write-options dialogs.
#include "../plugin_fakes.h"

#include <panekit/testing/sheet.h>
#include <krx/qt/testing/qt_test.h>
#include <win/combaseapi.h>
#include <win/prsht.h>
#include <win/winuser.h>
#include <xolm/unit_config.h>
#include <xolm/testing/unit_config_notimpl.h>
#include <xolm/testing/xolm_notimpl.h>
#include <krx/testing/build_file.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace pelc_testing;
using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::modal;
using krx::qt::testing::when;

// An id is unique only within its own window: 1954 is both the Routes button on the General page
// and the list inside the Routes dialog. A look-up therefore has to start from the right parent,
// tab->widget(0) for the button and the dialog for the list.
constexpr int IDC_ROUTES = 1954, IDC_QOS_RULES = 1968, IDC_ROUTE_LIST = 1954, IDC_QOS_LIST = 1964;
constexpr int IDC_CONFIGS_LIST = 1863, IDC_CONFIG_NEW = 1891, IDC_CONFIG_RESTORE = 1896;

// A string handed out through a COM out parameter is freed by its receiver with CoTaskMemFree, so
// it needs a task allocation of its own. One character is added for the terminator: P-12 takes
// five.
WCHAR* task_text(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    return copy;
}

// A node with a route, a QoS rule on "All" and two stored configurations.
class drawn_node : public CComObjectRootEx<CComMultiThreadModel>,
                   public krx::testing::notimpl<IXolmX>,
                   public krx::testing::notimpl<IUnitConfigs> {
public:
    // The test passes the node as an IXolmX; this map lets a QueryInterface on that pointer reach
    // IUnitConfigs.
    BEGIN_COM_MAP(drawn_node)
    COM_INTERFACE_ENTRY(IXolmX)
    COM_INTERFACE_ENTRY(IUnitConfigs)
    END_COM_MAP()

    HRESULT WriteData(XOLMDATA*) override { return S_OK; }
    // Allocates its strings and arrays anew on each call, since the caller takes them over. The
    // struct is cleared first, so whatever is not set below reads as zero or null.
    HRESULT ReadStatus(XOLMSTATUS* out) override {
        *out = XOLMSTATUS{};
        out->Type = 10;
        out->Data.Name = task_text(u"Hub 12");
        out->Data.Address = 0x0A00000C;
        auto* route = static_cast<XOLM_ROUTE*>(CoTaskMemAlloc(sizeof(XOLM_ROUTE)));
        *route = XOLM_ROUTE{1, 0x0A010000, 0xFFFF0000, 0xC0A80101, 1, 0, 1, 0};
        // The count comes before the pointer. The route's second value, 0x0A010000, is what the
        // test reads back from the opened cell: bytes 10, 1, 0, 0 from the highest down.
        out->Data.Routes = {1, route};
        auto* rule = static_cast<QOS_RULE*>(CoTaskMemAlloc(sizeof(QOS_RULE)));
        *rule = QOS_RULE{};
        rule->Enabled = 1;
        rule->SourceMask = 8;
        rule->SourceAddress = 0x0A000000;
        rule->SourcePortMax = 65535;
        rule->DestinationPortMax = 65535;
        rule->Protocol = 19;
        rule->MinBW = 32000;
        rule->MaxBW = 9999000;
        out->Data.QosRules = {1, rule};
        out->Data.QosEnable = 1;
        out->Data.EnableHeartbeat = 1;
        // In seconds; the General page shows minutes, 600 / 60 = 10.
        out->Data.AutoHomeStateTimeout = 600;
        out->VERSION = {2, 1};
        out->PartNumber = task_text(u"P-12");
        return S_OK;
    }

    // Hands out nested task memory: the array, then each entry's name and its one-element file
    // list, then the file's own name.
    HRESULT GetConfigurations(ULONG* count, UNITCONFIG_INFO** items) override {
        *count = 2;
        *items = static_cast<UNITCONFIG_INFO*>(CoTaskMemAlloc(2 * sizeof(UNITCONFIG_INFO)));
        const char16_t* names[] = {u"Daytime", u"Night fallback"};
        for (int i = 0; i < 2; ++i) {
            UNITCONFIG_INFO& info = (*items)[i];
            info = UNITCONFIG_INFO{};
            info.Name = task_text(names[i]);
            info.Count = 1;
            info.Items = static_cast<UNITCONFIG_FILE_INFO*>(CoTaskMemAlloc(sizeof(UNITCONFIG_FILE_INFO)));
            // The sizes come out as 1024 and 2048, which the list shows in its second column.
            info.Items[0] = {static_cast<ULONG>(1024 * (i + 1)), task_text(u"Param File")};
            // SYSTEMTIME puts the day of the week between month and day, so the 0 is the weekday
            // and the 20 the day. The hours come out as 9 and 14.
            info.ReadTime = SYSTEMTIME{2026, 12, 0, 20, static_cast<WORD>(9 + 5 * i), 41, 0, 0};
        }
        return S_OK;
    }
};

// Opens the cell as the user does: its row selected, then a press on the cell's label, which opens the
// editor of the given name; the editor once it shows (bounded), or null.
template <class Editor>
Editor* open_cell(QTreeWidget* list, int row, int column, const char* editor) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    if (!item)
        return nullptr;
    list->setCurrentItem(item);
    item->setSelected(true);
    // visualRect answers in viewport coordinates, so the press has to go to the viewport and not
    // to the list around it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(row, column)).center());
    Editor* shown = nullptr;
    // The editor is looked up again on each pass because it may not exist until the press has been
    // processed. It is a child of the viewport, where item views put their editors.
    krx::qt::testing::process_until([&] {
        shown = list->viewport()->findChild<Editor*>(editor);
        return shown && shown->isVisible();
    });
    // The wait can also end at its bound with an editor found but still hidden, which counts as
    // not opened.
    return shown && shown->isVisible() ? shown : nullptr;
}

// The sheet and its dialogs are modal, so each step is registered with when() before the call that
// opens its window. The outer step runs while show_sheet is blocked and drives the pages; the
// inner ones run while a button click is blocked in its dialog. What they read goes into locals
// that are compared once the sheet has closed.
TEST(pelc_xolm_sheet_drawn, pages_and_dialogs_of_the_node_are_drawn_with_their_cells_open) {
    app();
    ASSERT_NE(plugin::get().module, nullptr) << KRX_PELC;
    // RYN.ui's Qt part installs the editors of every plug-in's editable lists as the console loads it: the
    // library, then its class table.
    HMODULE ryn_ui = LoadLibraryW(krx::platform::to_utf16(KRX_RYN_UI).c_str());
    ASSERT_NE(ryn_ui, nullptr) << KRX_RYN_UI;
    auto enum_classes = reinterpret_cast<UI_ENUM_CLASSUI>(GetProcAddress(ryn_ui, "UI_EnumCLASSUI"));
    ASSERT_NE(enum_classes, nullptr);
    // The enumerator is not read afterwards; asking the library for it is the whole step.
    com_ptr<IEnumCLASSUI> classes;
    ASSERT_EQ(enum_classes(classes.put()), S_OK);
    auto node = make_object<drawn_node>();
    part node_part;
    ASSERT_EQ(node_part.make(class_row(CLSID_Xolm).instance_ui, static_cast<IXolmX*>(node.get())), S_OK);
    com_ptr<ui::IObjectProperties> properties;
    ASSERT_EQ(node_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr,
                                                                                  properties.put()),
              S_OK);
    ASSERT_EQ(properties->Revert(), S_OK);

    // Captured by reference and filled while the sheet is up. An ASSERT inside a step returns from
    // that lambda only, so the empty starting values are what make the later expectations fail
    // when a step stops early.
    QStringList tabs, configurations;
    QString timeout, route_cell, protocol_shown;
    bool route_editor = false;
    std::vector<std::string> grabs;
    const auto grab = [&](QWidget* w, const char* name) {
        grabs.push_back(krx::qt::testing::save_grab(w, name));
    };
    when([] { return modal(QStringLiteral("Hub 12 Properties")) != nullptr; },
         [&] {
             QWidget* sheet = modal(QStringLiteral("Hub 12 Properties"));
             auto* tab = sheet->findChild<QTabWidget*>();
             ASSERT_NE(tab, nullptr);
             for (int i = 0; i < tab->count(); ++i)
                 tabs << tab->tabText(i);
             if (auto* edit = control<QLineEdit>(tab->widget(0), 1953))
                 timeout = edit->text();
             grab(sheet, "xolm_general_page");

             when([] { return modal(QStringLiteral("Routes")) != nullptr; },
                  [&] {
                      QWidget* dialog = modal(QStringLiteral("Routes"));
                      auto* list = control<QTreeWidget>(dialog, IDC_ROUTE_LIST);
                      ASSERT_NE(list, nullptr);
                      auto* editor = open_cell<QLineEdit>(list, 0, 1, "cell_text");
                      route_editor = editor != nullptr;
                      if (editor)
                          route_cell = editor->text();
                      // Saved before Escape, while the editor is still open in the cell.
                      grab(dialog, "xolm_routes_cell_open");
                      // Escape ends the edit first, so that Cancel is pressed with no editor open.
                      // The text was copied above, and the pointer is not used after this.
                      if (editor)
                          QTest::keyClick(editor, Qt::Key_Escape);
                      QTest::mouseClick(control<QPushButton>(dialog, IDCANCEL), Qt::LeftButton);
                  });
             QTest::mouseClick(control<QPushButton>(tab->widget(0), IDC_ROUTES), Qt::LeftButton);

             when([] { return modal(QStringLiteral("QOS Rules")) != nullptr; },
                  [&] {
                      QWidget* dialog = modal(QStringLiteral("QOS Rules"));
                      auto* list = control<QTreeWidget>(dialog, IDC_QOS_LIST);
                      ASSERT_NE(list, nullptr);
                      if (auto* combo = open_cell<QComboBox>(list, 0, 5, "cell_drop_down"))
                          protocol_shown = combo->currentText();
                      grab(dialog, "xolm_qos_cell_open");
                      QTest::mouseClick(control<QPushButton>(dialog, IDCANCEL), Qt::LeftButton);
                  });
             QTest::mouseClick(control<QPushButton>(tab->widget(0), IDC_QOS_RULES), Qt::LeftButton);

             // The second page has to be current and its pending events handled before its list is
             // read and the sheet is saved.
             tab->setCurrentIndex(1);
             QApplication::processEvents();
             if (auto* list = control<QTreeWidget>(tab->widget(1), IDC_CONFIGS_LIST))
                 for (int i = 0; i < list->topLevelItemCount(); ++i)
                     configurations << list->topLevelItem(i)->text(0) + "|" + list->topLevelItem(i)->text(1);
             grab(sheet, "xolm_configurations_page");

             when([] { return modal(QStringLiteral("New Configuration")) != nullptr; },
                  [&] {
                      QWidget* dialog = modal(QStringLiteral("New Configuration"));
                      grab(dialog, "xolm_new_configuration");
                      QTest::mouseClick(control<QPushButton>(dialog, IDCANCEL), Qt::LeftButton);
                  });
             QTest::mouseClick(control<QPushButton>(tab->widget(1), IDC_CONFIG_NEW), Qt::LeftButton);
             // Closes the sheet, which lets show_sheet return; it must stay the last action here.
             QTest::keyClick(sheet, Qt::Key_Escape);
         });
    panekit::testing::show_sheet(properties.get(), 2, u"Hub 12 Properties");
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("General"), QStringLiteral("Configurations")}));
    EXPECT_EQ(timeout, QStringLiteral("10")) << "600 seconds shown in minutes";
    EXPECT_TRUE(route_editor) << "RYN.ui's editors open pelc's cells";
    EXPECT_EQ(route_cell, QStringLiteral("10.1.0.0"));
    EXPECT_EQ(protocol_shown, QStringLiteral("All")) << "the entry the cell is, not the first it begins";
    EXPECT_EQ(configurations,
              (QStringList{QStringLiteral("Daytime|1024"), QStringLiteral("Night fallback|2048")}));
    ASSERT_EQ(grabs.size(), 5u);
    // Each file is loaded back, so an image that was not written or cannot be decoded fails here.
    for (const std::string& g : grabs)
        EXPECT_FALSE(QImage(QString::fromStdString(g)).isNull()) << g;
}

} // namespace
