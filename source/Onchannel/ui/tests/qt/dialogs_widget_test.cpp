// The subnet part's dialogs drawn by the Qt backend offscreen, each saved as PNG: "Select Modem..." with the
// units' modulators by name, "Executing Switch..." while a resize runs on its worker, Esc pressed on it
// and it staying until the switch reports, the subnet's in-band sheet with its two pages, and "Modem Extra"
// with the real parameter view, opened by the resize's "Extra".
// The configuration model first: its ids are declared before the ui layer's own namespace exists.
#include <krx-ctrls/configuration.h>
#include <panekit/testing/sheet.h>
#include <krx/testing/build_file.h>

#include "../subnet_fakes.h"

#include <krx-ctrls/testing/fake_configuration.h>
#include <krx-ctrls/testing/parameter_view.h>
#include <krx/testing/prog_id.h>

#include <krx/qt/testing/qt_test.h>
#include <win/winuser.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <win/combaseapi.h>
#include <win/prsht.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace onchannel_console_testing;
using namespace std::chrono_literals;
using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::modal;
using krx::qt::testing::when;

constexpr int IDC_MODEM_LIST = 212, IDC_RESIZE_BITRATE = 210, IDC_RESIZE_EXTRA = 240;

HRESULT run(part& p, UINT offset) {
    MENUCONTEXT context{0, nullptr, 1, nullptr};
    return p.as<ui::IMenu2>()->ExecuteCommand(&context, offset);
}

class onchannel_console_dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_NE(plugin::get().module, nullptr) << KRX_ONCHANNEL_UI;
    }
};

TEST_F(onchannel_console_dialogs, select_modem_lists_the_units_modulators) {
    auto subnet = make_object<fake_subnet>();
    auto unit = make_object<fake_unit>();
    auto first = make_object<fake_modulator>();
    auto second = make_object<fake_modulator>();
    first->name = u"RT3180 Remote 10.9.1.2 Mod";
    second->name = u"RT3180 Hub 10.9.1.1 Mod";
    unit->modulators = {static_cast<IKwsIbModulator*>(first.get()),
                        static_cast<IKwsIbModulator*>(second.get())};
    subnet->nodes = {static_cast<IKwsUnit*>(unit.get())};
    part p(static_cast<IManagedSubnet*>(subnet.get()));
    ASSERT_EQ(p.made, S_OK);

    QStringList rows;
    std::string grab;
    when([] { return modal(QStringLiteral("Select Modem...")) != nullptr; },
         [&] {
             QWidget* dialog = modal(QStringLiteral("Select Modem..."));
             auto* list = control<QTreeWidget>(dialog, IDC_MODEM_LIST);
             for (int i = 0; list && i < list->topLevelItemCount(); ++i)
                 rows << list->topLevelItem(i)->text(0);
             grab = krx::qt::testing::save_grab(dialog, "select_modem");
             QTest::mouseClick(control<QPushButton>(dialog, IDCANCEL), Qt::LeftButton);
         });
    EXPECT_EQ(run(p, 0), S_OK);
    EXPECT_EQ(rows, (QStringList{QStringLiteral("RT3180 Remote 10.9.1.2 Mod"),
                                 QStringLiteral("RT3180 Hub 10.9.1.1 Mod")}));
    EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());
    EXPECT_TRUE(subnet->created.empty()) << "Cancel makes nothing";
}

TEST_F(onchannel_console_dialogs, executing_switch_stays_through_escape_until_the_switch_reports) {
    auto subnet = make_object<fake_subnet>();
    subnet->extension = make_object<fake_extension>();
    part p(static_cast<IManagedSubnet*>(subnet.get()));
    ASSERT_EQ(p.made, S_OK);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    subnet->extension->during_switch = [released] {
        EXPECT_EQ(released.wait_for(120s), std::future_status::ready);
    };

    QString preset, text;
    std::string resize_grab, progress_grab;
    bool kept_after_escape = false;
    when([] { return modal(QStringLiteral("Resize Uplink")) != nullptr; },
         [&] {
             QWidget* dialog = modal(QStringLiteral("Resize Uplink"));
             auto* edit = control<QLineEdit>(dialog, IDC_RESIZE_BITRATE);
             preset = edit->text();
             edit->setText(QStringLiteral("1Mbps"));
             resize_grab = krx::qt::testing::save_grab(dialog, "resize_uplink");
             QTest::mouseClick(control<QPushButton>(dialog, IDOK), Qt::LeftButton);
             when([] { return modal(QStringLiteral("Executing Switch...")) != nullptr; },
                  [&] {
                      QWidget* progress = modal(QStringLiteral("Executing Switch..."));
                      if (auto* label = progress->findChild<QLabel*>())
                          text = label->text();
                      progress_grab = krx::qt::testing::save_grab(progress, "executing_switch");
                      QTest::keyClick(progress, Qt::Key_Escape);
                      QApplication::processEvents();
                      kept_after_escape = modal(QStringLiteral("Executing Switch...")) == progress;
                      release.set_value();
                  });
         });
    EXPECT_EQ(run(p, 2), S_OK);
    EXPECT_EQ(preset, QStringLiteral("512Kbps"));
    EXPECT_EQ(text, QStringLiteral("Please wait while switch is executed."));
    EXPECT_TRUE(kept_after_escape);
    EXPECT_EQ(subnet->extension->resized_to, std::vector<LONG>{1000000});
    EXPECT_FALSE(QImage(QString::fromStdString(resize_grab)).isNull());
    EXPECT_FALSE(QImage(QString::fromStdString(progress_grab)).isNull());
}

TEST_F(onchannel_console_dialogs, the_in_band_sheet_shows_its_pages) {
    auto subnet = make_object<fake_subnet>();
    subnet->extension = make_object<fake_extension>();
    auto downlink = make_object<fake_modulator>();
    downlink->name = u"RT3180 Hub 10.9.1.1 Mod";
    subnet->extension->give_policy = [&](IBS_SUBNET_DATA& d) {
        d.Home.Power = -1250;
        d.Home.BitRate = 512000;
        d.Home.Frequency = 14300000000;
        d.Home.Modulator = downlink.get();
        downlink->AddRef();
        d.Policy.Excess = 64000;
        d.Policy.Minimum = 128000;
        d.Policy.Maximum = 2048000;
        d.Policy.EnableLoad = 1;
        d.Policy.EnablePelp = 2;
        d.Policy.EnableScheduled = 0;
        d.Policy.ApplicationCount = 2;
        d.Policy.Applications =
            static_cast<IBS_APPLICATION_POLICY*>(CoTaskMemAlloc(2 * sizeof(IBS_APPLICATION_POLICY)));
        d.Policy.Applications[0] = {3, 1, 16000, 128000};
        d.Policy.Applications[1] = {9, 2, 8000, 64000};
        d.Policy.DistributionCount = 2;
        d.Policy.Distribution =
            static_cast<IBS_DISTRIBUTION_ENTRY*>(CoTaskMemAlloc(2 * sizeof(IBS_DISTRIBUTION_ENTRY)));
        const auto name = [](std::u16string_view text) {
            auto* block = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
            text.copy(block, text.size());
            block[text.size()] = 0;
            return block;
        };
        d.Policy.Distribution[0] = {0xE0000102, name(u"Global video"), 2, 0, nullptr};
        d.Policy.Distribution[1] = {0xE0000101, name(u"Site news"), 1, 0, nullptr};
    };
    part p(static_cast<IManagedSubnet*>(subnet.get()));
    ASSERT_EQ(p.made, S_OK);
    com_ptr<ui::IObjectProperties> properties;
    ASSERT_EQ(p.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, properties.put()),
              S_OK);
    ASSERT_EQ(properties->Revert(), S_OK);

    QStringList tabs;
    QString frequency, minimum;
    Qt::CheckState automatic = Qt::Unchecked, inherited_row = Qt::Unchecked, own_row = Qt::Unchecked;
    std::vector<Qt::CheckState> stepped;
    std::string in_band_grab, policy_grab, lists_grab;
    when([] { return modal(QStringLiteral("10.9.0.0/16 Properties")) != nullptr; },
         [&] {
             QWidget* sheet = modal(QStringLiteral("10.9.0.0/16 Properties"));
             auto* tab = sheet->findChild<QTabWidget*>();
             ASSERT_NE(tab, nullptr);
             for (int i = 0; i < tab->count(); ++i)
                 tabs << tab->tabText(i);
             if (auto* edit = control<QLineEdit>(tab->widget(0), 209))
                 frequency = edit->text();
             in_band_grab = krx::qt::testing::save_grab(sheet, "in_band_page");
             tab->setCurrentIndex(1);
             QApplication::processEvents();
             if (auto* edit = control<QLineEdit>(tab->widget(1), 227))
                 minimum = edit->text();
             if (auto* box = control<QCheckBox>(tab->widget(1), 215))
                 automatic = box->checkState();
             if (auto* list = control<QTreeWidget>(tab->widget(1), 219);
                 list && list->topLevelItemCount() == 2) {
                 own_row = list->topLevelItem(0)->checkState(0);
                 inherited_row = list->topLevelItem(1)->checkState(0);
                 policy_grab = krx::qt::testing::save_grab(sheet, "policy_page");
                 // Clicks on the inherited row's box step it through off, on and inherit again.
                 QStyleOptionViewItem option;
                 option.initFrom(list->viewport());
                 option.rect = list->visualItemRect(list->topLevelItem(1));
                 option.rect.setLeft(list->header()->sectionViewportPosition(0));
                 option.rect.setWidth(list->columnWidth(0));
                 option.features |= QStyleOptionViewItem::HasCheckIndicator;
                 const QPoint box = list->style()
                                        ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list)
                                        .center();
                 for (int i = 0; i < 3; ++i) {
                     QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box);
                     stepped.push_back(list->topLevelItem(1)->checkState(0));
                 }
             }
             tab->setCurrentIndex(2);
             QApplication::processEvents();
             lists_grab = krx::qt::testing::save_grab(sheet, "distribution_lists_page");
             QTest::keyClick(sheet, Qt::Key_Escape);
         });
    panekit::testing::show_sheet(properties.get(), 4, u"10.9.0.0/16 Properties");
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("In Band"), QStringLiteral("Policy"),
                                 QStringLiteral("Distribution Lists"), QStringLiteral("S.A.S.")}));
    EXPECT_FALSE(QImage(QString::fromStdString(lists_grab)).isNull());
    EXPECT_EQ(frequency, QStringLiteral("14.3GHz"));
    EXPECT_EQ(minimum, QStringLiteral("128Kbps"));
    // Inherit shows as the third state, on the box and on the application's row.
    EXPECT_EQ(automatic, Qt::PartiallyChecked);
    EXPECT_EQ(own_row, Qt::Checked);
    EXPECT_EQ(inherited_row, Qt::PartiallyChecked);
    EXPECT_EQ(stepped, (std::vector<Qt::CheckState>{Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked}));
    EXPECT_FALSE(QImage(QString::fromStdString(in_band_grab)).isNull());
    EXPECT_FALSE(QImage(QString::fromStdString(policy_grab)).isNull());
    EXPECT_TRUE(subnet->extension->written.empty()) << "Escape applies nothing";
}

} // namespace

namespace {

// The real parameter view's class in this process, under its ProgID, while it lives.
class parameter_view_class : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
public:
    BEGIN_COM_MAP(parameter_view_class)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** result) override {
        *result = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        CComObject<krx_ctrls::CParameterView>* view = nullptr;
        if (HRESULT hr = CComObject<krx_ctrls::CParameterView>::CreateInstance(&view); FAILED(hr))
            return hr;
        com_ptr<krx_ctrls::CParameterView> held(view);
        return view->QueryInterface(iid, result);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

} // namespace

TEST_F(onchannel_console_dialogs, modem_extra_shows_the_editor_in_the_parameter_view) {
    krx_ctrls::qt::install_view_windows();
    ASSERT_EQ(InitPanekit(), S_OK);
    auto views = make_object<parameter_view_class>();
    ASSERT_TRUE(krx::testing::register_prog_id(u"Tarnwick.Parameter.View", CLSID_ParameterView));
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_ParameterView, static_cast<IClassFactory*>(views.get()),
                                    CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);

    // The editor: the modem's settings as the parameter view lists them.
    using krx_ctrls_testing::fake_group;
    using krx_ctrls_testing::fake_parameter;
    auto editor = krx_ctrls_testing::fake_configuration::make();
    auto settings = fake_group::make(u"Modem Extra");
    settings->parameters = {fake_parameter::make(nullptr, u"Modulation", 1, {u"BPSK", u"QPSK", u"8PSK"}),
                            fake_parameter::make(nullptr, u"FEC", 0, {u"1/2", u"3/4", u"7/8"}),
                            fake_parameter::make(nullptr, u"Scrambler", 1, {u"Off", u"On"})};
    editor->groups = {settings};
    auto remote = make_object<fake_modulator>();
    remote->make_editor = [&](BYTE*, ULONG size, IUnknown** made) {
        EXPECT_EQ(size, 4u);
        *made = static_cast<ui::config::IConfiguration*>(editor.get());
        editor->AddRef();
        return S_OK;
    };

    auto subnet = make_object<fake_subnet>();
    subnet->extension = make_object<fake_extension>();
    subnet->extension->extra = {3, 1, 2, 0};
    subnet->extension->modulator = static_cast<IKwsIbModulator*>(remote.get());
    part p(static_cast<IManagedSubnet*>(subnet.get()));
    ASSERT_EQ(p.made, S_OK);

    bool extra_enabled = false;
    QStringList rows;
    std::string grab;
    when([] { return modal(QStringLiteral("Resize Uplink")) != nullptr; },
         [&] {
             QWidget* resize = modal(QStringLiteral("Resize Uplink"));
             auto* extra = control<QPushButton>(resize, IDC_RESIZE_EXTRA);
             extra_enabled = extra && extra->isEnabled();
             when([] { return modal(QStringLiteral("Modem Extra")) != nullptr; },
                  [&] {
                      QWidget* dialog = modal(QStringLiteral("Modem Extra"));
                      auto* view = dialog->findChild<krx_ctrls::qt::parameter_view_widget*>();
                      if (view && view->isVisible()) {
                          const QAbstractItemModel& model = *view->model();
                          const QModelIndex group = model.index(0, 0);
                          rows << group.data().toString();
                          for (int r = 0; r < model.rowCount(group); ++r)
                              rows << model.index(r, 0, group).data().toString() + QStringLiteral(": ") +
                                          model.index(r, 1, group).data().toString();
                      }
                      grab = krx::qt::testing::save_grab(dialog, "modem_extra");
                      QTest::mouseClick(control<QPushButton>(dialog, IDOK), Qt::LeftButton);
                      when([] { return modal(QStringLiteral("Resize Uplink")) != nullptr; },
                           [] {
                               QTest::mouseClick(
                                   control<QPushButton>(modal(QStringLiteral("Resize Uplink")), IDCANCEL),
                                   Qt::LeftButton);
                           });
                  });
             if (extra_enabled)
                 QTest::mouseClick(extra, Qt::LeftButton);
         });
    EXPECT_EQ(run(p, 2), S_OK);
    EXPECT_TRUE(extra_enabled);
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Modem Extra"), QStringLiteral("Modulation: QPSK"),
                                 QStringLiteral("FEC: 1/2"), QStringLiteral("Scrambler: On")}));
    EXPECT_EQ(editor->calls, std::vector<std::string>{"Apply"}) << "OK applied the editor";
    EXPECT_TRUE(subnet->extension->resized_to.empty()) << "the resize was cancelled";
    EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());
    CoRevokeClassObject(cookie);
}
