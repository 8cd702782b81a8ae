// "New Subnet" and the subnet's General page drawn by the Qt backend offscreen, each saved as PNG: a
// subnet declared from the manager's menu with the address typed, and the page with its routes, one
// changed through "New Subnet" over the sheet.
#include "../ui_fakes.h"

#include <panekit/testing/sheet.h>
#include <krx/qt/testing/qt_test.h>
#include <win/prsht.h>
#include <win/winuser.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace subnet_console_testing;
using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::find;
using krx::qt::testing::when;

constexpr int IDC_ADDRESS = 201, IDC_MASK = 202, IDC_SUBNET_NAME = 203, IDC_ROUTES = 204,
              IDC_ROUTE_MODIFY = 206;

// The four octets of an address control as "a.b.c.d".
QString octets(QWidget* dialog, int id) {
    QStringList all;
    for (int i = 0; i < 4; ++i)
        all << find<QLineEdit>(QStringLiteral("octet%1").arg(i), control(dialog, id))->text();
    return all.join(u'.');
}
void set_octets(QWidget* dialog, int id, const QString& dotted) {
    const QStringList parts = dotted.split(u'.');
    for (int i = 0; i < 4; ++i)
        find<QLineEdit>(QStringLiteral("octet%1").arg(i), control(dialog, id))->setText(parts.value(i));
}

class subnet_console_widgets : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_NE(plugin().module, nullptr) << KRX_SUBNET_CONSOLE;
    }
};

TEST_F(subnet_console_widgets, declare_subnet_takes_the_typed_address_and_mask) {
    auto manager = make_object<fake_manager>();
    part p(plugin(), CLSID_SubnetManager, static_cast<ISubnetManager*>(manager.get()));
    ASSERT_EQ(p.made, S_OK);
    QString preset;
    std::string grab;
    when([] { return krx::qt::testing::modal(QStringLiteral("New Subnet")); },
         [&](QWidget* dialog) {
             preset = octets(dialog, IDC_ADDRESS) + u'/' + octets(dialog, IDC_MASK);
             set_octets(dialog, IDC_ADDRESS, QStringLiteral("10.20.0.0"));
             set_octets(dialog, IDC_MASK, QStringLiteral("255.255.0.0"));
             grab = krx::qt::testing::save_grab(dialog, "new_subnet");
             QTest::mouseClick(control<QPushButton>(dialog, IDOK), Qt::LeftButton);
         });
    MENUCONTEXT context{0, nullptr, 1, nullptr};
    EXPECT_EQ(p.as<ui::IMenu2>()->ExecuteCommand(&context, 0), S_OK);
    EXPECT_EQ(preset, QStringLiteral("0.0.0.0/0.0.0.0"));
    ASSERT_EQ(manager->creations.size(), 1u);
    EXPECT_EQ(manager->creations[0].address, ip(10, 20, 0, 0));
    EXPECT_EQ(manager->creations[0].mask, ip(255, 255, 0, 0));
    EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());
}

TEST_F(subnet_console_widgets, the_general_page_lists_the_routes_and_modifies_one_through_new_subnet) {
    auto subnet = make_object<fake_subnet>();
    subnet->null_name = false;
    subnet->name = u"Harbour backbone";
    subnet->routes = {{ip(172, 16, 0, 0), ip(255, 240, 0, 0)}, {ip(192, 168, 1, 0), ip(255, 255, 255, 0)}};
    part p(plugin(), CLSID_ManagedSubnet, unk(subnet));
    ASSERT_EQ(p.made, S_OK);
    com_ptr<ui::IObjectProperties> properties;
    ASSERT_EQ(p.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, properties.put()),
              S_OK);
    ASSERT_EQ(properties->Revert(), S_OK);
    struct {
        QString name, headers, first_row, preset, changed_row;
        std::string grab, dialog_grab, changed_grab;
    } seen;
    when(
        [] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() != QStringLiteral("sheet"))
                return static_cast<QWidget*>(nullptr);
            auto* tabs = find<QTabWidget>(QStringLiteral("tabs"), modal);
            QWidget* page = tabs ? tabs->widget(0) : nullptr;
            auto* routes = page ? control<QTreeWidget>(page, IDC_ROUTES) : nullptr;
            return routes && routes->topLevelItemCount() == 2 ? page : nullptr;
        },
        [&](QWidget* page) {
            QWidget* sheet = QApplication::activeModalWidget();
            auto* routes = control<QTreeWidget>(page, IDC_ROUTES);
            seen.name = control<QLineEdit>(page, IDC_SUBNET_NAME)->text();
            seen.headers = routes->headerItem()->text(0) + u'|' + routes->headerItem()->text(1);
            seen.first_row = routes->topLevelItem(0)->text(0) + u'|' + routes->topLevelItem(0)->text(1);
            seen.grab = krx::qt::testing::save_grab(sheet, "subnet_general");
            routes->setCurrentItem(routes->topLevelItem(1));
            krx::qt::testing::when_modal(sheet, [&](QWidget* dialog) {
                seen.preset = octets(dialog, IDC_ADDRESS) + u'/' + octets(dialog, IDC_MASK);
                set_octets(dialog, IDC_MASK, QStringLiteral("255.255.254.0"));
                seen.dialog_grab = krx::qt::testing::save_grab(dialog, "new_subnet_modify");
                QTest::mouseClick(control<QPushButton>(dialog, IDOK), Qt::LeftButton);
            });
            QTest::mouseClick(control<QPushButton>(page, IDC_ROUTE_MODIFY), Qt::LeftButton);
            seen.changed_row = routes->topLevelItem(1)->text(0) + u'|' + routes->topLevelItem(1)->text(1);
            seen.changed_grab = krx::qt::testing::save_grab(sheet, "subnet_general_modified");
            QTest::mouseClick(find<QPushButton>(QStringLiteral("ok"), sheet), Qt::LeftButton);
        });
    panekit::testing::show_sheet(properties.get(), 1, u"Harbour backbone");
    if (properties->IsDirty() == S_OK) {
        EXPECT_EQ(properties->Apply(), S_OK);
    }
    EXPECT_EQ(seen.name, QStringLiteral("Harbour backbone"));
    EXPECT_EQ(seen.headers, QStringLiteral("Address|Mask"));
    EXPECT_EQ(seen.first_row, QStringLiteral("172.16.0.0|255.240.0.0"));
    EXPECT_EQ(seen.preset, QStringLiteral("192.168.1.0/255.255.255.0"));
    EXPECT_EQ(seen.changed_row, QStringLiteral("192.168.1.0|255.255.254.0"));
    for (const std::string& grab : {seen.grab, seen.dialog_grab, seen.changed_grab})
        EXPECT_FALSE(QImage(QString::fromStdString(grab)).isNull());
    ASSERT_EQ(subnet->writes.size(), 1u);
    EXPECT_EQ(subnet->writes[0].routes.at(1).Mask, ip(255, 255, 254, 0));
}

} // namespace
