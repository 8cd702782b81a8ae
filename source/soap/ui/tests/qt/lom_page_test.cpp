// The "LOM" page drawn by the Qt backend offscreen and saved as PNG: the box as the site's byte has it, a
// click marking the sheet changed.
#include <Bandwidth/bandwidth_shared.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <Network/network.h>
#include <Network/testing/network_notimpl.h>
#include <panekit/testing/plugin_kit.h>
#include <panekit/testing/sheet.h>
#include <krx/testing/build_file.h>

#include <krx/qt/testing/qt_test.h>
#include <win/guid.h>
#include <win/prsht.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace panekit::testing;
using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::find;
using krx::qt::testing::when;

constexpr GUID hub_site_property = PROPERTY_SiteHub;
constexpr int IDC_LOM_HUB = 206;

// A site whose hub byte is 1.
class hub_site : public CComObjectRootEx<CComMultiThreadModel>,
                 public krx::testing::notimpl<ISite>,
                 public krx::testing::notimpl<IProperties> {
public:
    BEGIN_COM_MAP(hub_site)
    COM_INTERFACE_ENTRY(ISite)
    COM_INTERFACE_ENTRY(IProperties)
    END_COM_MAP()
    HRESULT IsValueProperty(REFGUID guid) override {
        // S_FALSE is still a success code, so a caller has to compare with S_OK to tell the hub
        // property from others.
        return IsEqualGUID(guid, hub_site_property) ? S_OK : S_FALSE;
    }
    HRESULT GetValue(REFGUID, ULONG cb, BYTE* buffer) override {
        // Exactly one byte is written, so any other size is refused before the buffer is touched.
        // The GUID is not looked at: every property reads as 1.
        if (cb != 1)
            return E_INVALIDARG;
        *buffer = 1;
        return S_OK;
    }
    HRESULT IsLinkProperty(REFGUID) override { return S_FALSE; }
    HRESULT IsObjectProperty(REFGUID) override { return S_FALSE; }
};

TEST(lom_ui_widgets, the_lom_page_shows_a_hubs_box_checked) {
    app();
    const ui_plugin& plugin = ui_plugin::load(KRX_LOM_UI);
    ASSERT_NE(plugin.module, nullptr) << KRX_LOM_UI;
    com_ptr<IEnumCATEGORYUI> rows;
    ASSERT_EQ(plugin.enum_categories(rows.put()), S_OK);
    CATEGORYUI row{};
    ASSERT_EQ(rows->Next(1, &row, nullptr), S_OK);
    auto site = make_object<hub_site>();
    part p;
    ASSERT_EQ(p.make(row.instance_ui, static_cast<ISite*>(site.get())), S_OK);
    com_ptr<ui::IObjectProperties> properties;
    ASSERT_EQ(p.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, properties.put()),
              S_OK);
    ASSERT_EQ(properties->Revert(), S_OK);
    // These start false so that the expectations fail if the sheet step never runs.
    bool checked = false, apply_enabled = false;
    QString tab;
    std::string grab;
    when(
        [] {
            QWidget* modal = QApplication::activeModalWidget();
            // Null means not ready: no modal widget yet, or a modal one that is not the sheet.
            if (!modal || modal->objectName() != QStringLiteral("sheet"))
                return static_cast<QWidget*>(nullptr);
            auto* tabs = find<QTabWidget>(QStringLiteral("tabs"), modal);
            QWidget* page = tabs ? tabs->widget(0) : nullptr;
            return page && control<QCheckBox>(page, IDC_LOM_HUB) ? page : nullptr;
        },
        [&](QWidget* page) {
            QWidget* sheet = QApplication::activeModalWidget();
            tab = find<QTabWidget>(QStringLiteral("tabs"), sheet)->tabText(0);
            checked = control<QCheckBox>(page, IDC_LOM_HUB)->isChecked();
            // Grabbed before the click, so the image shows the box as loaded; the click then turns
            // it from checked to clear.
            grab = krx::qt::testing::save_grab(sheet, "lom_page");
            QTest::mouseClick(control<QCheckBox>(page, IDC_LOM_HUB), Qt::LeftButton);
            auto* apply = find<QPushButton>(QStringLiteral("apply"), sheet);
            // A missing button leaves this false and fails the expectation instead of
            // dereferencing null.
            apply_enabled = apply && apply->isEnabled();
            // Cancel ends the sheet without applying, so the cleared box is not written to
            // hub_site, which overrides no setter.
            QTest::mouseClick(find<QPushButton>(QStringLiteral("cancel"), sheet), Qt::LeftButton);
        });
    panekit::testing::show_sheet(properties.get(), 1, u"gateway");
    EXPECT_EQ(tab, QStringLiteral("LOM"));
    EXPECT_TRUE(checked);
    EXPECT_TRUE(apply_enabled) << "a click marks the sheet changed";
    // The change was neither applied nor reverted, so the object still reports it after Cancel.
    EXPECT_EQ(properties->IsDirty(), S_OK);
    EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());
}

} // namespace
