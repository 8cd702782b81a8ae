// The equipment manager's class UI and its part of a manager's UI, as panekit gets them from pelc's class
// table: names and icon, the menu in its order with its offsets, and the commands, whose failures show in a
// box under their captions (the fake backend plays the user).
#include "plugin_fakes.h"

#include <panekit/rows.h>
#include <panekit/ui.h>
#include <krx/testing/build_file.h>

#include <krx/ui/testing/fake_backend.h>
#include <win/winuser.h>
#include <xolm/pel_naming.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pelc_testing;

constexpr const char16_t* description = u"Allows configuration of global communications settings for "
                                        u"Tarnwick Equipment, and provides equipment & "
                                        u"carrier detection services.";

class pelc_manager_ui : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plugin::get().module, nullptr) << KRX_PELC;
        row = class_row(CLSID_PelManager);
        ASSERT_NE(row.instance_ui, nullptr);
        ASSERT_EQ(manager_part.make(row.instance_ui, static_cast<IManagerX*>(manager.get())), S_OK);
        window->handle = reinterpret_cast<HWND>(0x4321);
    }

    HRESULT run(UINT offset, DWORD kind = MENU_KIND_OBJECT) {
        MENUCONTEXT context{kind, window.get(), 1, nullptr};
        return manager_part.as<ui::IMenu2>()->ExecuteCommand(&context, offset);
    }

    krx::ui::testing::fake_backend ui;
    CLASSUI row{};
    com_ptr<fake_manager> manager = make_object<fake_manager>();
    com_ptr<owner_window> window = make_object<owner_window>();
    part manager_part;
};

TEST_F(pelc_manager_ui, class_and_instance_name_the_manager_alike) {
    ASSERT_NE(row.class_ui, nullptr);
    com_ptr<ui::IInformation> class_info;
    ASSERT_EQ(row.class_ui(ui::IID_IInformation, class_info.put_void()), S_OK);
    auto instance_info = manager_part.as<ui::IInformation>();
    for (ui::IInformation* info : {class_info.get(), instance_info.get()}) {
        EXPECT_EQ(name_of(info, 0), u"Tarnwick Manager");
        EXPECT_EQ(name_of(info, 0x80000000u), u"Tarnwick Equipment Manager");
        EXPECT_EQ(name_of(info, 1), description);
        EXPECT_EQ(name_of(info, 1 | 0x80000000u), description);
        EXPECT_EQ(name_of(info, 2), u"PEL.Manager");
        EXPECT_EQ(name_of(info, 2 | 0x80000000u), u"PEL.Manager");
        EXPECT_EQ(name_of(info, 3, E_UNEXPECTED), u"");
        EXPECT_EQ(name_of(info, 0, S_OK, 8), u"Tarnwic");
        WCHAR untouched = u'#';
        EXPECT_EQ(info->QueryName(0, &untouched, 0), E_INVALIDARG);
        EXPECT_EQ(untouched, u'#') << "nothing written into a buffer of length 0";

        HICON icon = reinterpret_cast<HICON>(0x77);
        EXPECT_EQ(info->QueryIcon(1, 16, 16, &icon), E_NOTIMPL);
        EXPECT_EQ(icon, reinterpret_cast<HICON>(0x77)) << "left untouched";
        EXPECT_EQ(info->QueryIcon(0, 16, 16, &icon), S_OK);
        EXPECT_NE(icon, nullptr);
        EXPECT_EQ(info->QueryIcon(0, 32, 32, &icon), S_OK);
        EXPECT_NE(icon, nullptr);
    }

    // The class has no properties; a manager has its sheet (manager_properties_test.cpp).
    com_ptr<ui::ICreateObjectProperties> class_create;
    ASSERT_EQ(row.class_ui(ui::IID_ICreateObjectProperties, class_create.put_void()), S_OK);
    ui::IObjectProperties* properties = reinterpret_cast<ui::IObjectProperties*>(1);
    EXPECT_EQ(class_create->CreateObjectProperties(nullptr, nullptr, &properties), E_POINTER);
    EXPECT_EQ(class_create->CreateObjectProperties(nullptr, nullptr, &properties), E_POINTER) << "every time";
    EXPECT_EQ(properties, nullptr);
    EXPECT_EQ(
        manager_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, &properties),
        S_OK);
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->IsDirty(), S_FALSE);
    properties->Release();

    // An object that is no manager gets no UI, and the half-built part is gone.
    auto other = make_object<owner_window>();
    part refused;
    EXPECT_EQ(refused.make(row.instance_ui, static_cast<ui::IWindow*>(other.get())), E_NOINTERFACE);
    EXPECT_EQ(refused.inner.get(), nullptr);
    EXPECT_EQ(refused.outer.refs, 1u);
}

TEST_F(pelc_manager_ui, menu_of_the_manager_itself_in_order_with_its_offsets) {
    auto menu = manager_part.as<ui::IMenu2>();
    HMENU popup = CreatePopupMenu();
    UINT position = 0;
    MENUCONTEXT container{1, window.get(), 1, nullptr};
    EXPECT_EQ(menu->QueryMenu(&container, popup, &position, 100, 200), S_OK);
    EXPECT_EQ(position, 0u) << "nothing for the container of the selection";
    EXPECT_EQ(GetMenuItemCount(popup), 0);

    MENUCONTEXT self{MENU_KIND_OBJECT, window.get(), 1, nullptr};
    EXPECT_EQ(menu->QueryMenu(&self, popup, &position, 100, 200), S_OK);
    EXPECT_EQ(position, 5u);
    ASSERT_EQ(GetMenuItemCount(popup), 5);
    const struct {
        const char16_t* text;
        UINT id;
    } expected[] = {{u"Global Reinit", 101},
                    {u"", 0},
                    {u"Scan Network", 100},
                    {u"Create Modem Router", 102},
                    {u"Create MOKA", 103}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        WCHAR text[64] = {};
        GetMenuStringW(popup, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        EXPECT_EQ(std::u16string(text), expected[i].text);
        EXPECT_EQ(GetMenuItemID(popup, i), expected[i].id == 0 && i == 1 ? 0u : expected[i].id);
    }
    DestroyMenu(popup);
}

TEST_F(pelc_manager_ui, commands_reach_the_manager_and_show_failures_under_their_captions) {
    EXPECT_EQ(run(0), S_OK);
    EXPECT_EQ(run(1), S_OK);
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"ScanNetworkConfiguration", "GlobalReinit"}));
    EXPECT_TRUE(ui.boxes.empty()) << "no confirmation, no box";

    manager->refusal = u"A scan is already running.";
    EXPECT_EQ(run(0), S_OK) << "a failed command is handled";
    manager->refusal = u"The units cannot be reached.";
    EXPECT_EQ(run(1), S_OK);
    manager->refusal = u"The settings store cannot be read.";
    EXPECT_EQ(run(3), S_OK);
    ASSERT_EQ(ui.boxes.size(), 3u);
    EXPECT_EQ(ui.boxes[0].caption, u"Global Reinit Failed");
    EXPECT_EQ(ui.boxes[0].text, u"A scan is already running.");
    EXPECT_EQ(ui.boxes[0].owner, window->handle);
    EXPECT_EQ(ui.boxes[0].type & 0xF0, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(ui.boxes[1].caption, u"Global Reinit Failed");
    EXPECT_EQ(ui.boxes[1].text, u"The units cannot be reached.");
    EXPECT_EQ(ui.boxes[2].caption, u"Declare Modem Router Failed");
    EXPECT_EQ(ui.boxes[2].text, u"The settings store cannot be read.");

    EXPECT_EQ(run(4), E_UNEXPECTED);
    EXPECT_EQ(run(0, 1), E_UNEXPECTED) << "only the manager's own menu";
    EXPECT_EQ(manager->calls.size(), 5u);
}

} // namespace
