// The real console, started by activation against the real server with UiTestTree and UiTestPlugin;
// frames opened through IFrame from the test, every step checked in the probe's dump and saved as a PNG
// (build/screenshots/tarnview_console_test/<test>/).
#include <tarnview/testing/console_harness.h>
#include <tarnview/tarnview.h>

#include <panekit/testing/ui_test_tree.h>
#include <test_certificates.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>
#include <Network/network_shared.h>
#include <system/krx.h>
#include <system/ryn.h>
#include <win/servprov.h>
#include <win/error.h>
#include <win/message.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/security.h>
#include <win/text.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <functional>
#include <cstdio>
#include <sstream>
#include <set>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;
using krx::qt::testing::point;

class console : public console_harness {
protected:
    // The test container's frame with the folder shown under the container in the tree (given in frame
    // when asked for).
    void open_with_tree_expanded(com_ptr<IFrame>* frame = nullptr);
    // The frame closed by its menu's Close, which stores its settings; with frame given, the test's
    // reference to it is dropped and the console's end awaited.
    void close_by_its_menu(com_ptr<IFrame>* frame = nullptr);
};

std::string user_name() {
    const passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_name : "root";
}

// The SID of this process's user, as text.
std::string own_sid() {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sid_bytes = sizeof sid;
    WCHAR domain[256];
    DWORD domain_chars = 256;
    SID_NAME_USE use;
    const std::string name = user_name();
    const std::u16string account(name.begin(), name.end());
    LPWSTR text = nullptr;
    if (!LookupAccountNameW(nullptr, account.c_str(), sid, &sid_bytes, domain, &domain_chars, &use) ||
        !ConvertSidToStringSidW(sid, &text))
        return {};
    std::string out;
    for (const WCHAR* c = text; *c; ++c)
        out += static_cast<char>(*c);
    LocalFree(text);
    return out;
}

// The item's alarm count as the server holds it; -1 when it cannot be read.
LONG server_alarms(IUnknown* object) {
    com_ptr<IAlarmStatus> status;
    LONG count = -1;
    if (!object || FAILED(object->QueryInterface(IID_IAlarmStatus, status.put_void())) ||
        FAILED(status->GetAlarmCount(&count)))
        return -1;
    return count;
}

struct grant {
    BYTE type;
    ACCESS_MASK mask;
    std::string sid;
    bool operator==(const grant&) const = default;
};

// The first column's texts of a list's rows.
std::vector<std::string> first_texts(const widget_node* list) {
    std::vector<std::string> out;
    if (list)
        for (const auto& row : list->rows)
            out.push_back(row.texts.empty() ? "" : row.texts[0]);
    return out;
}

// The entries of the DACL the server holds for the object (through ISecureObject2).
std::vector<grant> server_dacl(IUnknown* object) {
    std::vector<grant> out;
    com_ptr<ISecureObject2> secure;
    if (!object || FAILED(object->QueryInterface(IID_ISecureObject2, secure.put_void())))
        return out;
    std::vector<BYTE> bytes(4096);
    ULONG needed = 0;
    if (FAILED(secure->GetSecurity(DACL_SECURITY_INFORMATION, bytes.data(), static_cast<ULONG>(bytes.size()),
                                   &needed)) ||
        needed == 0 || needed > bytes.size() || !IsValidSecurityDescriptor(bytes.data()))
        return out;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(bytes.data(), &present, &dacl, &defaulted) || !dacl)
        return out;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            break;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        LPWSTR text = nullptr;
        std::string sid;
        if (ConvertSidToStringSidW(&allowed->SidStart, &text)) {
            for (const WCHAR* c = text; *c; ++c)
                sid += static_cast<char>(*c);
            LocalFree(text);
        }
        out.push_back({allowed->Header.AceType, allowed->Mask, sid});
    }
    return out;
}

// Points of the top bar's items (a top-level frame, 32-pixel icons): the frame's menu button first, the
// home object's item after Home, Back and Forward, Help at the right end.
constexpr point menu_button{24, 20};
constexpr point home_item{68, 20};
constexpr point back_item{110, 20};
constexpr point forward_item{152, 20};
constexpr point home_object_item{212, 20};
constexpr point help_item{768, 20};

bool shown(const widget_node* node) {
    return node && node->visible();
}

int frames(const widget_tree& tree) {
    int count = 0;
    for (const auto& window : tree.windows)
        count += window.name() == "frame";
    return count;
}

// An act on a view's item, asked again while the probe refuses it (the view may be laying out its rows
// anew: a refused act never ran); false with the last refusal when it never was taken.
::testing::AssertionResult taken(const std::function<krx::qt::testing::answer()>& act) {
    krx::qt::testing::answer last;
    if (ryn_test::wait_until([&] { return (last = act()).ok; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << last.text;
}

click_options at(point where, mouse_button button = mouse_button::left) {
    click_options options;
    options.at = where;
    options.button = button;
    return options;
}

// A frame opened on an item (whose UI offers no view): the bars at their heights around the view pane,
// no tree; the home object's item gives its menu (the plug-in's command and Properties), Help the about
// box with the version line until Escape.
TEST_F(console, a_frame_on_an_item_shows_its_bars_the_objects_menu_and_the_about_box) {
    ASSERT_TRUE(open_frame(u"uitest:alpha", false));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* frame = t.window("frame");
            return frame && frame->title() == "TarnView" && shown(frame->find("view")) &&
                   frame->find("top-bar") && frame->find("top-bar")->geometry().height == 44 &&
                   frame->find("bottom-bar") && frame->find("bottom-bar")->geometry().height == 20 &&
                   !shown(frame->find("tree")) && !shown(frame->find("splitter"));
        },
        "the frame with its bars"));
    save("opened");

    ASSERT_TRUE(probe().click("frame/top-bar", at(home_object_item, mouse_button::right)));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* menu = popup(t);
            return menu && menu->entry("Refresh") && menu->entry("Refresh")->enabled &&
                   menu->entry("Properties");
        },
        "the home object's menu"));
    save("object-menu", "popup");
    ASSERT_TRUE(probe().choose("Refresh"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu closed by its command"));

    ASSERT_TRUE(probe().click("frame/top-bar", at(help_item)));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return popup(t) && popup(t)->entry("About"); }, "the help menu"));
    ASSERT_TRUE(probe().choose("About"));
    const widget_node* box = nullptr;
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            for (const auto& window : t.windows)
                if (window.field("modal") == "1" && window.find("1007"))
                    return window.find("1007")->text() == "3.6.7.2345";
            return false;
        },
        "the about box with the version line"));
    for (const auto& window : probe().last_dump().windows)
        if (window.find("1007"))
            box = &window;
    ASSERT_TRUE(box);
    // The picture, bitmap 140, drawn in its sunken edge.
    ASSERT_TRUE(box->find("-1"));
    EXPECT_FALSE(box->find("-1")->field("pixmap").empty()) << probe().last_dump().text;
    const std::string title = box->title();
    save("about-box", title);
    ASSERT_TRUE(probe().key(title, "Escape"));
    ASSERT_TRUE(
        wait_for([&](const widget_tree& t) { return !t.window(title) && shown(t.find("frame/view")); },
                 "the about box closed by Escape"));
    save("about-box-closed");
}

// Two frames, the test's references to them dropped: one closed by its window's close button, the other
// by its menu's Close; the console runs while one shows and ends once the last is closed.
TEST_F(console, the_console_ends_once_its_last_frame_is_closed) {
    auto first = open_frame(u"uitest:alpha", false);
    auto second = open_frame(u"uitest:beta", false);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return frames(t) == 2; }, "two frames"));
    const int pid = console_pid();
    ASSERT_GT(pid, 0);
    save("two-frames");

    ASSERT_TRUE(probe().close("frame"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return frames(t) == 1; }, "one frame left"));
    // The test's references gone, the frame still shown keeps the console: a dump answers.
    release_frame(first);
    release_frame(second);
    ASSERT_TRUE(probe().dump());
    EXPECT_EQ(console_pid(), pid);
    save("one-frame");

    ASSERT_TRUE(probe().click("frame/top-bar", at(menu_button)));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) && popup(t)->entry("Close"); },
                         "the frame's menu"));
    save("frame-menu", "popup");
    ASSERT_TRUE(probe().choose("Close"));
    EXPECT_TRUE(wait_console_ended());
}

// The item's Properties: its Security page, the object's descriptor without a DACL (nothing checked) shown
// as Everyone allowed every right; the user added with the default right is written to the server on OK
// with Everyone's entry, and the next sheet shows what the server gives back.
TEST_F(console, the_security_page_writes_a_descriptor_that_the_server_gives_back) {
    const std::string sid = own_sid();
    ASSERT_FALSE(sid.empty());
    com_ptr<IUnknown> item = find_object(u"uitest:alpha");
    ASSERT_TRUE(item);
    ASSERT_TRUE(server_dacl(item.get()).empty());
    ASSERT_TRUE(open_frame(u"uitest:alpha", false));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return shown(t.find("frame/view")); }, "the frame"));

    auto open_sheet = [&] {
        ASSERT_TRUE(probe().click("frame/top-bar", at(home_object_item, mouse_button::right)));
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) && popup(t)->entry("Properties"); },
                             "the object's menu"));
        ASSERT_TRUE(probe().choose("Properties"));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* sheet = t.window("sheet");
                return sheet && sheet->title() == "alpha" && sheet->find("tabs") &&
                       sheet->find("tabs")->text() == "General";
            },
            "the sheet on its first page"));
        // The Security page is the last, after the plug-in's two.
        ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
        ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* sheet = t.window("sheet");
                return sheet && sheet->find("tabs")->text() == "Security" && sheet->find("4005") &&
                       sheet->find("4005")->rows.size() == 3;
            },
            "the sheet's Security page"));
    };
    ASSERT_NO_FATAL_FAILURE(open_sheet());
    EXPECT_EQ(first_texts(probe().last_dump().find("sheet/4001")), std::vector<std::string>{"Everyone"});
    save("security-everyone", "sheet");

    ASSERT_TRUE(probe().type("sheet/4002", user_name()));
    ASSERT_TRUE(probe().click("sheet/4003"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* principals = t.find("sheet/4001");
            const auto* rights = t.find("sheet/4005");
            const auto* apply = t.find("sheet/apply");
            return principals && principals->rows.size() == 2 && rights && rights->row("Read") &&
                   rights->row("Read")->texts.size() == 3 && rights->row("Read")->texts[1] == "Yes" &&
                   apply && apply->enabled();
        },
        "the user added with Read allowed"));
    save("security-user-added", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));
    EXPECT_EQ(server_dacl(item.get()), (std::vector<grant>{{ACCESS_ALLOWED_ACE_TYPE, 0x1F01FF, "S-1-1-0"},
                                                           {ACCESS_ALLOWED_ACE_TYPE, 0x1, sid}}));

    ASSERT_NO_FATAL_FAILURE(open_sheet());
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* principals = t.find("sheet/4001");
            return principals && principals->rows.size() == 2;
        },
        "the written principals shown again"));
    const auto shown = first_texts(probe().last_dump().find("sheet/4001"));
    EXPECT_EQ(shown[0], "Everyone");
    EXPECT_TRUE(shown[1].ends_with(user_name())) << shown[1];
    save("security-read-back", "sheet");
    ASSERT_TRUE(probe().click("sheet/cancel"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet cancelled"));
    EXPECT_EQ(server_dacl(item.get()).size(), 2u);
}

// The item's Properties, two pages of the plug-in before Security: General shows the name and kind;
// Alarms keeps its tab for a count that does not read (the pop-up under the field), OK with a count the
// server refuses shows "Apply Failed" with the server's text and changes nothing there; Apply of a good
// count writes it to the server.
TEST_F(console, the_items_sheet_shows_a_value_error_and_the_servers_apply_failure) {
    com_ptr<IUnknown> item = find_object(u"uitest:alpha");
    ASSERT_EQ(server_alarms(item.get()), 0);
    ASSERT_TRUE(open_frame(u"uitest:alpha", false));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return shown(t.find("frame/view")); }, "the frame"));
    auto open_alarms = [&] {
        ASSERT_TRUE(probe().click("frame/top-bar", at(home_object_item, mouse_button::right)));
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) && popup(t)->entry("Properties"); },
                             "the object's menu"));
        ASSERT_TRUE(probe().choose("Properties"));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* sheet = t.window("sheet");
                return sheet && sheet->find("tabs") && sheet->find("tabs")->text() == "General" &&
                       sheet->find("201") && sheet->find("201")->text() == "alpha" && sheet->find("202") &&
                       sheet->find("202")->text() == "item";
            },
            "the General page with the item's name and kind"));
        ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* field = t.find("sheet/211");
                return t.find("sheet/tabs")->text() == "Alarms" && shown(field);
            },
            "the Alarms page"));
    };
    ASSERT_NO_FATAL_FAILURE(open_alarms());
    EXPECT_EQ(probe().last_dump().find("sheet/211")->text(), "0");
    save("alarms-page", "sheet");

    ASSERT_TRUE(probe().key("sheet/211", "Ctrl+A"));
    ASSERT_TRUE(probe().type("sheet/211", "many"));
    ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* popup = t.window("help_popup");
            return popup && !popup->text().empty() && t.find("sheet/tabs")->text() == "Alarms" &&
                   t.find("sheet/211")->focused();
        },
        "the value error's pop-up, the page kept"));
    save("value-error", "sheet");
    save("value-error-popup", "help_popup");

    ASSERT_TRUE(probe().key("sheet/211", "Ctrl+A"));
    ASSERT_TRUE(probe().type("sheet/211", "-1"));
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* box = t.window("Apply Failed");
            return box && box->find("qt_msgbox_label") &&
                   box->find("qt_msgbox_label")->text() == "An alarm count is never negative.";
        },
        "Apply Failed with the server's text"));
    save("apply-failed", "Apply Failed");
    ASSERT_TRUE(probe().key("Apply Failed", "Return"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Apply Failed") && !t.window("sheet"); },
                         "the box and the sheet closed"));
    EXPECT_EQ(server_alarms(item.get()), 0);

    ASSERT_NO_FATAL_FAILURE(open_alarms());
    ASSERT_TRUE(probe().key("sheet/211", "Ctrl+A"));
    ASSERT_TRUE(probe().type("sheet/211", "4"));
    ASSERT_TRUE(probe().click("sheet/apply"));
    EXPECT_TRUE(ryn_test::wait_until([&] { return server_alarms(item.get()) == 4; }));
    save("applied", "sheet");
    ASSERT_TRUE(probe().click("sheet/cancel"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet cancelled"));
    EXPECT_EQ(server_alarms(item.get()), 4);
}

// The item gamma's view, the parameter view over its alarm count: a count typed in place and applied
// from the view's menu reaches the server; a negative one is refused by the server, whose text shows in
// "Apply Failed" (the server keeps its count); a count set in the server shows after the view's Refresh.
TEST_F(console, the_items_parameter_view_applies_a_typed_count_to_the_server) {
    com_ptr<IUnknown> item = find_object(u"uitest:gamma");
    ASSERT_EQ(server_alarms(item.get()), 0);
    ASSERT_TRUE(open_frame(u"uitest:gamma", false));
    ASSERT_TRUE(wait_rows([](const view_rows& r) { return r.value("Alarms", "Alarm Count") == "0"; },
                          "the parameter view with the count"));
    save("opened");

    ASSERT_NO_FATAL_FAILURE(type_value("Alarms", "Alarm Count", "7"));
    ASSERT_TRUE(wait_rows([](const view_rows& r) { return r.value("Alarms", "Alarm Count") == "7"; },
                          "the typed count"));
    EXPECT_EQ(server_alarms(item.get()), 0) << "nothing is sent before Apply";
    save("typed");
    ASSERT_NO_FATAL_FAILURE(view_command("Apply"));
    EXPECT_TRUE(ryn_test::wait_until([&] { return server_alarms(item.get()) == 7; }));
    save("applied");

    ASSERT_NO_FATAL_FAILURE(type_value("Alarms", "Alarm Count", "-3"));
    ASSERT_NO_FATAL_FAILURE(view_command("Apply"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* box = t.window("Apply Failed");
            return box && box->find("qt_msgbox_label") &&
                   box->find("qt_msgbox_label")->text().find("An alarm count is never negative.") !=
                       std::string::npos;
        },
        "Apply Failed with the server's text"));
    save("apply-failed", "Apply Failed");
    ASSERT_TRUE(probe().key("Apply Failed", "Return"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Apply Failed"); }, "the box closed"));
    EXPECT_EQ(server_alarms(item.get()), 7);

    com_ptr<IAlarmStatusEvents> steering;
    ASSERT_EQ(item->QueryInterface(IID_IAlarmStatusEvents, steering.put_void()), S_OK);
    ASSERT_EQ(steering->AlarmCountChanged(nullptr, 12), S_OK);
    ASSERT_NO_FATAL_FAILURE(view_command("Revert"));
    ASSERT_NO_FATAL_FAILURE(view_command("Refresh"));
    ASSERT_TRUE(wait_rows([](const view_rows& r) { return r.value("Alarms", "Alarm Count") == "12"; },
                          "the server's count after Revert and Refresh"));
    save("refreshed");
}

// The first-column texts of a view's shown rows.
std::vector<std::string> row_texts(const widget_node* view) {
    std::vector<std::string> texts;
    if (view)
        for (const auto& row : view->rows)
            texts.push_back(row.texts.empty() ? "" : row.texts[0]);
    return texts;
}

// A frame on the test container: the tree with the container at its root beside the splitter, the list
// view with a tile per object; the container opened in the tree shows its folder.
TEST_F(console, the_test_container_shows_its_tree_and_tiles) {
    ASSERT_TRUE(open_frame(u"uitest:ui-test", true));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* frame = t.window("frame");
            const auto* tree = t.find("frame/tree/tree-view");
            const auto* list = t.find("frame/view/list-view");
            if (!frame || frame->title() != "TarnView" || !shown(tree) || !shown(list) ||
                !shown(t.find("frame/splitter")) || row_texts(tree) != std::vector<std::string>{"ui-test"} ||
                row_texts(list) != std::vector<std::string>{"alpha", "beta", "gamma", "folder"})
                return false;
            return true;
        },
        "the tree and the tiles of the test container"));
    save("opened");

    click_options twice;
    twice.item = "ui-test";
    twice.double_click = true;
    ASSERT_TRUE(taken([&] { return probe().click("frame/tree/tree-view", twice); }));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* tree = t.find("frame/tree/tree-view");
            return tree && tree->row("folder") && tree->row("folder")->level == 1;
        },
        "the folder under the container in the tree"));
    save("tree-expanded");
}

// A tile's context menu: the plug-in's command and Properties, which opens the tile's object's sheet.
TEST_F(console, a_tiles_menu_offers_the_plug_ins_command_and_the_objects_properties) {
    ASSERT_TRUE(open_frame(u"uitest:ui-test", true));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return shown(t.find("frame/view/list-view")) &&
                   row_texts(t.find("frame/view/list-view")) ==
                       std::vector<std::string>{"alpha", "beta", "gamma", "folder"};
        },
        "the tiles"));
    click_options right;
    right.item = "beta";
    right.button = mouse_button::right;
    ASSERT_TRUE(taken([&] { return probe().click("frame/view/list-view", right); }));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* menu = popup(t);
            return menu && menu->entry("Refresh") && menu->entry("Properties");
        },
        "the tile's menu"));
    save("tile-menu", "popup");
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* sheet = t.window("sheet");
            return sheet && sheet->title() == "beta" && sheet->find("201") &&
                   sheet->find("201")->text() == "beta";
        },
        "the tile's sheet"));
    save("tile-sheet", "sheet");
    ASSERT_TRUE(probe().click("sheet/cancel"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet cancelled"));
}

// A right click on an item of the frame's tree opens that item's menu, as a tile's does, without selecting
// it: its Properties open the sheet of the right-clicked item's object. The folder's menu has its own
// command.
TEST_F(console, a_right_click_on_a_tree_item_opens_the_items_menu) {
    ASSERT_NO_FATAL_FAILURE(open_with_tree_expanded());
    click_options right;
    right.item = "ui-test/gamma";
    right.button = mouse_button::right;
    ASSERT_TRUE(taken([&] { return probe().click("frame/tree/tree-view", right); }));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* menu = popup(t);
            return menu && menu->entry("Refresh") && menu->entry("Properties");
        },
        "the tree item's menu"));
    save("tree-item-menu", "popup");
    const auto* gamma = probe().last_dump().find("frame/tree/tree-view")->row("gamma");
    ASSERT_TRUE(gamma);
    EXPECT_FALSE(gamma->selected) << "a right click selects nothing";
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* sheet = t.window("sheet");
            return sheet && sheet->title() == "gamma";
        },
        "gamma's sheet"));
    save("tree-item-sheet", "sheet");
    ASSERT_TRUE(probe().click("sheet/cancel"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet cancelled"));

    right.item = "ui-test/folder";
    ASSERT_TRUE(taken([&] { return probe().click("frame/tree/tree-view", right); }));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) && popup(t)->entry("Select Object..."); },
                         "the folder's menu"));
    save("folder-menu", "popup");
    ASSERT_TRUE(probe().key("popup", "Escape"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the menu dismissed"));
}

// The objects the server's container holds; -1 when it cannot be read.
LONG server_children(IUnknown* object) {
    com_ptr<IContainer> container;
    LONG count = -1;
    if (!object || FAILED(object->QueryInterface(IID_IContainer, container.put_void())) ||
        FAILED(container->ContainedCount(&count)))
        return -1;
    return count;
}

const std::vector<std::string> top_tiles{"alpha", "beta", "gamma", "folder"};
const std::vector<std::string> folder_tiles{"delta", "epsilon"};

// The frame's list view shows these tiles.
std::function<bool(const widget_tree&)> tiles_are(const std::vector<std::string>& wanted) {
    return [wanted](const widget_tree& t) {
        const auto* list = t.find("frame/view/list-view");
        return shown(list) && row_texts(list) == wanted;
    };
}

// Two frames: a child on the folder (a 28-pixel top bar, 16-pixel icons, no tree) and its parent on the
// container with the tree, in either order (a child that comes back with its parent shows first).
bool child_beside_parent(const widget_tree& t) {
    int children = 0;
    int parents = 0;
    for (const auto& window : t.windows) {
        if (window.name() != "frame" || !window.find("top-bar"))
            continue;
        const auto tiles = row_texts(window.find("view/list-view"));
        if (window.find("top-bar")->geometry().height == 28)
            children += tiles == folder_tiles && !shown(window.find("tree"));
        else
            parents += tiles == top_tiles && shown(window.find("tree"));
    }
    return frames(t) == 2 && children == 1 && parents == 1;
}

void console::open_with_tree_expanded(com_ptr<IFrame>* frame) {
    com_ptr<IFrame> opened = open_frame(u"uitest:ui-test", true);
    ASSERT_TRUE(opened);
    if (frame)
        *frame = opened;
    ASSERT_TRUE(wait_for(tiles_are(top_tiles), "the tiles of the test container"));
    click_options twice;
    twice.item = "ui-test";
    twice.double_click = true;
    ASSERT_TRUE(taken([&] { return probe().click("frame/tree/tree-view", twice); }));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* tree = t.find("frame/tree/tree-view");
            return tree && tree->row("folder") && tree->row("folder")->level == 1;
        },
        "the folder under the container in the tree"));
}

void console::close_by_its_menu(com_ptr<IFrame>* frame) {
    ASSERT_TRUE(probe().click("frame/top-bar", at(menu_button)));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) && popup(t)->entry("Close"); },
                         "the frame's menu"));
    ASSERT_TRUE(probe().choose("Close"));
    if (!frame)
        return;
    release_frame(*frame);
    ASSERT_TRUE(wait_console_ended());
}

bool any_cell_reads(const std::vector<std::string>& cells, const std::string& text) {
    return std::find(cells.begin(), cells.end(), text) != cells.end();
}

// An item's alarm count set in the server changes its tile's Status at once, and again when it goes back
// to 0; the tree's status image of the item follows (red, then green again: raised.png, cleared.png).
TEST_F(console, an_alarm_count_set_in_the_server_changes_the_tile_and_the_trees_status_image) {
    ASSERT_NO_FATAL_FAILURE(open_with_tree_expanded());
    ASSERT_TRUE(ryn_test::wait_until([&] { return any_cell_reads(tile_cells("gamma"), "OK"); }))
        << testing::PrintToString(tile_cells("gamma"));
    com_ptr<IUnknown> item = find_object(u"uitest:gamma");
    com_ptr<IAlarmStatusEvents> steering;
    ASSERT_EQ(item->QueryInterface(IID_IAlarmStatusEvents, steering.put_void()), S_OK);
    const struct {
        const char* step;
        LONG count;
        const char* status;
    } steps[] = {{"raised", 3, "3 Alarms"}, {"cleared", 0, "OK"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        ASSERT_EQ(steering->AlarmCountChanged(nullptr, step.count), S_OK);
        EXPECT_TRUE(ryn_test::wait_until([&] { return any_cell_reads(tile_cells("gamma"), step.status); }))
            << testing::PrintToString(tile_cells("gamma"));
        save(step.step);
    }
}

// A tile dragged from the list onto the folder in the tree is linked there: the server's folder holds it,
// and the folder's view shows it.
TEST_F(console, a_tile_dropped_on_the_folder_in_the_tree_joins_it) {
    com_ptr<IUnknown> folder = find_object(u"uitest:folder");
    ASSERT_EQ(server_children(folder.get()), 2);
    ASSERT_NO_FATAL_FAILURE(open_with_tree_expanded());
    krx::qt::testing::drop_options onto;
    onto.onto = "ui-test/folder";
    krx::qt::testing::answer dropped;
    ASSERT_TRUE(ryn_test::wait_until([&] {
        return (dropped = probe().drag("frame/view/list-view", "alpha", "frame/tree/tree-view", onto)).ok;
    })) << dropped.text;
    EXPECT_EQ(dropped.text, "link");
    EXPECT_TRUE(ryn_test::wait_until([&] { return server_children(folder.get()) == 3; }));
    save("dropped");

    // The folder chosen in the tree shows the dropped tile among its own.
    click_options once;
    once.item = "ui-test/folder";
    ASSERT_TRUE(taken([&] { return probe().click("frame/tree/tree-view", once); }));
    ASSERT_TRUE(
        wait_for(tiles_are({"delta", "epsilon", "alpha"}), "the folder's tiles with the dropped one"));
    save("folder-after-drop");
}

// UiTestTree's "Hold" set or removed: while set, the folder's CanInsert waits.
void hold_can_insert(IContainer* tree, bool held) {
    com_ptr<IStringTableProperty> strings;
    ASSERT_EQ(tree->QueryInterface(IID_IStringTableProperty, strings.put_void()), S_OK);
    std::u16string name = u"Hold";
    std::u16string one = u"1";
    EXPECT_EQ(held ? strings->SetString(name.data(), one.data()) : strings->RemoveString(name.data()), S_OK);
}

// UiTestTree's "Held": the number of calls its Hold keeps waiting, -1 when it cannot be read.
int held_calls(IContainer* tree) {
    com_ptr<IStringTableProperty> strings;
    std::u16string name = u"Held";
    LPWSTR text = nullptr;
    if (FAILED(tree->QueryInterface(IID_IStringTableProperty, strings.put_void())) ||
        FAILED(strings->GetString(name.data(), &text)) || !text)
        return -1;
    const int count = std::stoi(krx::platform::to_utf8(std::u16string(text)));
    CoTaskMemFree(text);
    return count;
}

// A tile dragged onto the folder while the server holds the folder's CanInsert: the console waits in the
// call its drop target made on entering, and meanwhile answers the probe and paints its frame; once the
// hold goes the drop completes and the server's folder holds the tile.
TEST_F(console, a_drop_the_server_holds_in_can_insert_leaves_the_frame_painting) {
    com_ptr<IUnknown> folder = find_object(u"uitest:folder");
    ASSERT_EQ(server_children(folder.get()), 2);
    ASSERT_NO_FATAL_FAILURE(open_with_tree_expanded());
    ASSERT_NO_FATAL_FAILURE(hold_can_insert(test_tree(), true));
    krx::qt::testing::drop_options onto;
    onto.onto = "ui-test/folder";
    onto.later = true;
    krx::qt::testing::answer dropped;
    ASSERT_TRUE(taken([&] {
        return dropped = probe().drag("frame/view/list-view", "alpha", "frame/tree/tree-view", onto);
    }));
    EXPECT_EQ(dropped.text, "later");
    const bool entered = ryn_test::wait_until([&] { return held_calls(test_tree()) == 1; });
    if (!entered)
        hold_can_insert(test_tree(), false);
    ASSERT_TRUE(entered) << "the drop target never called CanInsert";

    // In the call: the probe is answered and the frame paints (a grab renders it).
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return tiles_are(top_tiles)(t); },
                         "the frame's dump while the call waits"));
    save("held");
    EXPECT_EQ(held_calls(test_tree()), 1);
    EXPECT_EQ(server_children(folder.get()), 2);

    ASSERT_NO_FATAL_FAILURE(hold_can_insert(test_tree(), false));
    EXPECT_TRUE(ryn_test::wait_until([&] { return server_children(folder.get()) == 3; }));
    EXPECT_EQ(held_calls(test_tree()), 0);
    save("dropped");
}

// The folder's "Select Object..." (UiTestPlugin) opens panekit's select dialog in the console over the
// folder's objects in the server; the row chosen and OK give that object, which the plug-in names.
TEST_F(console, a_folder_command_opens_the_select_dialog_over_its_objects) {
    ASSERT_TRUE(open_frame(u"uitest:ui-test", true));
    ASSERT_TRUE(wait_for(tiles_are(top_tiles), "the tiles"));
    click_options right;
    right.button = mouse_button::right;
    right.item = "folder";
    ASSERT_TRUE(taken([&] { return probe().click("frame/view/list-view", right); }));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) && popup(t)->entry("Select Object..."); },
                         "the folder's menu"));
    ASSERT_TRUE(probe().choose("Select Object..."));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* list = t.find("Select Object/1007");
            return list && list->visible() && list->row("delta") && list->row("epsilon");
        },
        "the select dialog with the folder's objects"));
    save("select", "Select Object");
    click_options on;
    on.item = "epsilon";
    ASSERT_TRUE(probe().click("Select Object/1007", on));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* row =
                t.find("Select Object/1007") ? t.find("Select Object/1007")->row("epsilon") : nullptr;
            return row && row->selected;
        },
        "epsilon chosen"));
    ASSERT_TRUE(probe().click("Select Object/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* text = t.find("Object Selected/qt_msgbox_label");
            return text && text->text() == "epsilon" && !t.window("Select Object");
        },
        "the object chosen, named"));
    save("selected", "Object Selected");
    ASSERT_TRUE(probe().key("Object Selected", "Return"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Object Selected"); }, "the box closed"));
}

// The service object's "Insert Object..." (UiTestPlugin) runs panekit's insert wizard in the console over
// the server's categories manager: the item and folder classes that UiTestTree's registration filed under
// its category, by their class UIs' names; the row chosen and Finish give that class.
TEST_F(console, the_containers_command_runs_the_insert_wizard_over_the_servers_categories) {
    ASSERT_TRUE(open_frame(u"uitest:ui-test", true));
    ASSERT_TRUE(wait_for(tiles_are(top_tiles), "the tiles"));
    ASSERT_TRUE(ryn_test::wait_until([&] {
        click_options right;
        right.button = mouse_button::right;
        right.at = krx::qt::testing::point{212, 20};
        if (!probe().click("frame/top-bar", right).ok ||
            !probe().wait_for([](const widget_tree& t) { return popup(t) != nullptr; }))
            return false;
        if (popup(probe().last_dump())->entry("Insert Object..."))
            return true;
        probe().key("popup", "Escape");
        return false;
    })) << probe().last_dump().text;
    ASSERT_TRUE(probe().choose("Insert Object..."));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* classes = t.find("sheet/1000");
            return classes && classes->visible() && classes->rows.size() == 2 &&
                   classes->row("UI test item") && classes->row("UI test folder");
        },
        "the wizard with the two classes"));
    save("wizard", "sheet");
    click_options on;
    on.item = "UI test folder";
    ASSERT_TRUE(probe().click("sheet/1000", on));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return t.find("sheet/1013") && t.find("sheet/1013")->text() == "UI test folder";
        },
        "the folder class chosen"));
    ASSERT_TRUE(probe().click("sheet/finish"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* text = t.find("Object Type Chosen/qt_msgbox_label");
            return text && text->text() == "UI test folder" && !t.window("sheet");
        },
        "the class finished with, named"));
    save("chosen", "Object Type Chosen");
    ASSERT_TRUE(probe().key("Object Type Chosen", "Return"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Object Type Chosen"); }, "the box closed"));
}

// A container's tile offers "Open" (the frame's command), which opens it in a child frame; an item
// without a view is offered no "Open". The child closes with its frame when that one is let go, and the
// console ends then.
TEST_F(console, open_in_a_tiles_menu_gives_a_child_frame_that_goes_with_its_parent) {
    auto frame = open_frame(u"uitest:ui-test", true);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(wait_for(tiles_are(top_tiles), "the tiles"));
    click_options right;
    right.button = mouse_button::right;
    right.item = "beta";
    ASSERT_TRUE(taken([&] { return probe().click("frame/view/list-view", right); }));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) && popup(t)->entry("Properties"); },
                         "the item's menu"));
    EXPECT_FALSE(popup(probe().last_dump())->entry("Open"));
    ASSERT_TRUE(probe().choose("Refresh"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !popup(t); }, "the item's menu closed"));

    right.item = "folder";
    ASSERT_TRUE(taken([&] { return probe().click("frame/view/list-view", right); }));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) && popup(t)->entry("Open"); },
                         "the folder's menu with Open"));
    save("folder-menu", "popup");
    ASSERT_TRUE(probe().choose("Open"));
    // The child: the folder's tiles, a 28-pixel top bar (16-pixel icons), no tree; its parent as it was.
    // Both windows are named "frame".
    ASSERT_TRUE(wait_for(child_beside_parent, "a child frame on the folder beside its parent"));
    save("child-frame");

    // The child by its index among the windows named "frame", which come in the order they were first
    // shown: a double click on a tile inside it opens the tile's object in a frame of its own, the child
    // and its parent staying as they were.
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* bar = t.find("frame[1]/top-bar");
            return bar && bar->geometry().height == 28 &&
                   row_texts(t.find("frame[1]/view/list-view")) == folder_tiles;
        },
        "the child frame as frame[1]"));
    save("child-frame-alone", "frame[1]");
    click_options twice;
    twice.item = "delta";
    twice.double_click = true;
    ASSERT_TRUE(taken([&] { return probe().click("frame[1]/view/list-view", twice); }));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* bar = t.find("frame[2]/top-bar");
            return frames(t) == 3 && bar && bar->row("delta") &&
                   row_texts(t.find("frame[1]/view/list-view")) == folder_tiles &&
                   row_texts(t.find("frame[0]/view/list-view")) == top_tiles;
        },
        "delta in a frame of its own beside the child and its parent"));
    save("child-of-the-child", "frame[2]");

    const int pid = console_pid();
    ASSERT_GT(pid, 0);
    close_frame(frame);
    EXPECT_TRUE(wait_console_ended());
}

// A frame closed by its menu with a child frame open (the folder, by "Open" in its tile's menu) closes the
// child too; opened again on the same object, it comes back with the child on the folder.
TEST_F(console, a_frame_opened_again_returns_with_the_child_frame_it_closed_with) {
    auto frame = open_frame(u"uitest:ui-test", true);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(wait_for(tiles_are(top_tiles), "the tiles"));
    click_options right;
    right.button = mouse_button::right;
    right.item = "folder";
    ASSERT_TRUE(taken([&] { return probe().click("frame/view/list-view", right); }));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) && popup(t)->entry("Open"); },
                         "the folder's menu with Open"));
    ASSERT_TRUE(probe().choose("Open"));
    ASSERT_TRUE(wait_for(child_beside_parent, "the child frame on the folder"));
    save("with-child");

    ASSERT_NO_FATAL_FAILURE(close_by_its_menu(&frame));

    auto again = open_frame(u"uitest:ui-test", true);
    ASSERT_TRUE(again);
    ASSERT_TRUE(wait_for(child_beside_parent, "the frame back with its child on the folder"));
    save("returned-first", "frame[0]");
    save("returned-second", "frame[1]");
}

// The folder chosen in the tree and a tile's double click navigate the top-level frame in place; Home,
// Back and Forward walk the history it keeps of what it showed.
TEST_F(console, the_tree_selection_and_a_double_click_navigate_and_home_back_forward_walk_the_history) {
    ASSERT_NO_FATAL_FAILURE(open_with_tree_expanded());
    click_options once;
    once.item = "ui-test/folder";
    ASSERT_TRUE(taken([&] { return probe().click("frame/tree/tree-view", once); }));
    ASSERT_TRUE(wait_for(tiles_are(folder_tiles), "the folder's tiles after its choice in the tree"));
    save("tree-chose-folder");

    click_options twice;
    twice.item = "folder";
    twice.double_click = true;
    const struct {
        const char* step;
        std::function<krx::qt::testing::answer()> act;
        const std::vector<std::string>& tiles;
    } steps[] = {
        {"home", [&] { return probe().click("frame/top-bar", at(home_item)); }, top_tiles},
        {"double-click", [&] { return probe().click("frame/view/list-view", twice); }, folder_tiles},
        {"back", [&] { return probe().click("frame/top-bar", at(back_item)); }, top_tiles},
        {"back-again", [&] { return probe().click("frame/top-bar", at(back_item)); }, folder_tiles},
        {"forward", [&] { return probe().click("frame/top-bar", at(forward_item)); }, top_tiles},
        {"forward-again", [&] { return probe().click("frame/top-bar", at(forward_item)); }, folder_tiles},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        ASSERT_TRUE(taken(step.act));
        ASSERT_TRUE(wait_for(tiles_are(step.tiles), step.step));
        EXPECT_EQ(frames(probe().last_dump()), 1);
        save(step.step);
    }
}

// The key of this user's settings cache for a view class, by its ProgID ("Tarnwick.Tree.View.1"); the
// frame's when none is given.
std::u16string settings_key(std::u16string progid = {}) {
    if (progid.empty()) {
        LPOLESTR frame = nullptr;
        if (FAILED(ProgIDFromCLSID(CLSID_Frame, &frame)) || !frame)
            return {};
        progid = frame;
        CoTaskMemFree(frame);
    }
    return u"SOFTWARE\\Tarnwick\\KRX\\3.0\\ViewSettingsCache\\" + progid;
}

// This user's settings of a view class (default: the frame's; the entries the console stored for its
// objects): each value's name and bytes, in the key's order.
std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>>
frame_settings(const std::u16string& progid = {}) {
    std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>> out;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, settings_key(progid).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return out;
    for (DWORD i = 0;; ++i) {
        WCHAR name[300];
        DWORD length = 300;
        std::vector<std::uint8_t> data(4096);
        DWORD size = static_cast<DWORD>(data.size());
        if (RegEnumValueW(opened, i, name, &length, nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS)
            break;
        data.resize(size);
        out.emplace_back(std::u16string(name, length), std::move(data));
    }
    RegCloseKey(opened);
    return out;
}

// Every value of this user's settings of a view class (default: the frame's) replaced by what change
// makes of it; the count written.
int rewrite_frame_settings(const std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)>& change,
                           const std::u16string& progid = {}) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, settings_key(progid).c_str(), 0, KEY_ALL_ACCESS, &opened) !=
        ERROR_SUCCESS)
        return 0;
    int written = 0;
    for (const auto& [name, bytes] : frame_settings(progid)) {
        const std::vector<std::uint8_t> changed = change(bytes);
        written += RegSetValueExW(opened, name.c_str(), 0, REG_BINARY, changed.data(),
                                  static_cast<DWORD>(changed.size())) == ERROR_SUCCESS;
    }
    RegCloseKey(opened);
    return written;
}

// Every value of the frame's settings set to bytes; the count of them.
int overwrite_frame_settings(const std::vector<std::uint8_t>& bytes) {
    return rewrite_frame_settings([&](std::vector<std::uint8_t>) { return bytes; });
}

// A frame's stream up to its current object: the placement (normal rectangle 100,100-420,340) and the
// split; then what follows.
std::vector<std::uint8_t> placed(std::vector<std::uint8_t> rest) {
    std::vector<std::uint8_t> out;
    for (std::int32_t v : {44, 0, 1, -1, -1, -1, -1, 100, 100, 420, 340, 150})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Damaged settings of the frame's object: the console opens the frame with its defaults (800 by 600, the
// split where a new frame has it) and shows the object.
TEST_F(console, a_frame_whose_cached_settings_are_damaged_opens_with_its_defaults) {
    const struct {
        const char* damage;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"cut-in-the-placement", {44, 0, 0}},
        {"no-current-object", placed({})},
        {"current-object-of-no-class", placed(std::vector<std::uint8_t>(16, 0x5a))},
        {"cut-in-the-children", placed(std::vector<std::uint8_t>(16 + 2, 0))},
    };
    // A frame closed by its menu stores its settings.
    auto first = open_frame(u"uitest:ui-test", true);
    ASSERT_TRUE(first);
    ASSERT_TRUE(wait_for(tiles_are(top_tiles), "the tiles"));
    ASSERT_NO_FATAL_FAILURE(close_by_its_menu(&first));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        ASSERT_GT(overwrite_frame_settings(c.bytes), 0);
        auto frame = open_frame(u"uitest:ui-test", true);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* window = t.window("frame");
                const auto* tree = t.find("frame/tree");
                return window && window->geometry().width == 800 && window->geometry().height == 600 &&
                       tiles_are(top_tiles)(t) && shown(tree) && tree->geometry().width == 195;
            },
            "the frame with its defaults"));
        save(c.damage);
        close_frame(frame);
        ASSERT_TRUE(wait_console_ended());
    }
}

// The tree's settings in the user's cache: a frame closed with the container expanded in its tree comes
// back expanded; with that stream damaged it comes back with the tree as a new one shows it, the container
// alone, and no crash.
TEST_F(console, a_damaged_tree_stream_in_the_cache_gives_the_trees_defaults) {
    const auto tree_reads = [](const std::vector<std::string>& rows) {
        return [rows](const widget_tree& t) {
            return tiles_are(top_tiles)(t) && row_texts(t.find("frame/tree/tree-view")) == rows;
        };
    };
    const std::vector<std::string> expanded{"ui-test", "gamma", "folder"};
    com_ptr<IFrame> frame;
    ASSERT_NO_FATAL_FAILURE(open_with_tree_expanded(&frame));
    ASSERT_NO_FATAL_FAILURE(close_by_its_menu(&frame));
    frame = open_frame(u"uitest:ui-test", true);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(wait_for(tree_reads(expanded), "the tree as it was stored"));
    save("stored");
    ASSERT_NO_FATAL_FAILURE(close_by_its_menu(&frame));

    ASSERT_GT(rewrite_frame_settings(
                  [](std::vector<std::uint8_t>) {
                      return std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x7F, 9};
                  },
                  u"Tarnwick.Tree.View.1"),
              0);
    frame = open_frame(u"uitest:ui-test", true);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(wait_for(tree_reads({"ui-test"}), "the tree with its defaults"));
    save("damaged");
}

// The path of a program found on PATH, empty when none is.
std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// A frame's settings are this Unix user's: the frame closed here returns with the placement and split
// stored for it; another user (uid 1 in a user namespace of its own, with its own HOME) opening a frame on
// the same object starts with the defaults, stores its own when its frame goes and leaves this user's as
// they were.
TEST_F(console, another_unix_user_starts_with_the_defaults_and_stores_its_own_settings) {
    const std::string unshare = on_path("unshare");
    const auto tried =
        unshare.empty()
            ? krx::testing::program_result{}
            : krx::testing::run_program(unshare, {"--user", "--map-user=1", "--map-group=1", "true"});
    if (tried.exit_code != 0)
        GTEST_SKIP() << "no user namespace can be made here: " << tried.err;
    // The frame's size, the tree's width (the split less the frame's border) and the tiles.
    const auto framed = [](int width, int height, int tree_width) {
        return [=](const widget_tree& t) {
            const auto* window = t.window("frame");
            const auto* tree = t.find("frame/tree");
            return window && window->geometry().width == width && window->geometry().height == height &&
                   tiles_are(top_tiles)(t) && shown(tree) && tree->geometry().width == tree_width;
        };
    };
    auto first = open_frame(u"uitest:ui-test", true);
    ASSERT_TRUE(first);
    ASSERT_TRUE(wait_for(framed(800, 600, 195), "a new frame with the defaults"));
    ASSERT_NO_FATAL_FAILURE(close_by_its_menu(&first));
    // As frame_client prints them: the default settings a new frame stores.
    std::vector<std::string> defaults;
    for (const auto& [name, bytes] : frame_settings()) {
        std::int32_t v[12] = {};
        if (bytes.size() >= sizeof v)
            std::memcpy(v, bytes.data(), sizeof v);
        defaults.push_back("stored " + krx::platform::to_utf8(name) + " " + std::to_string(v[9] - v[7]) +
                           "x" + std::to_string(v[10] - v[8]) + " " + std::to_string(v[11]));
    }
    ASSERT_FALSE(defaults.empty());
    // The placement and split of the stored settings changed, what follows them kept.
    ASSERT_GT(rewrite_frame_settings([](std::vector<std::uint8_t> bytes) {
                  const auto head = placed({});
                  if (bytes.size() >= head.size())
                      std::copy(head.begin(), head.end(), bytes.begin());
                  return bytes;
              }),
              0);
    auto again = open_frame(u"uitest:ui-test", true);
    ASSERT_TRUE(again);
    ASSERT_TRUE(wait_for(framed(320, 240, 149), "the frame with its stored placement and split"));
    save("returned");
    ASSERT_NO_FATAL_FAILURE(close_by_its_menu(&again));
    const auto mine = frame_settings();
    ASSERT_FALSE(mine.empty());

    const std::string home = root() + "/home-of-uid-1";
    std::filesystem::create_directories(home);
    krx::testing::peer_process other(unshare, {"--user", "--map-user=1", "--map-group=1", "--", "env",
                                               "HOME=" + home, krx::testing::build_program("frame_client"),
                                               "ryn:\\\\localhost", "open"});
    ASSERT_EQ(other.read_line(), "shown");
    ASSERT_TRUE(wait_for(framed(800, 600, 195), "the other user's frame with the defaults"));
    save("other-user");
    ASSERT_TRUE(other.write_line("release"));
    ASSERT_EQ(other.read_line(), "released");
    ASSERT_NO_FATAL_FAILURE(close_by_its_menu());
    EXPECT_EQ(other.read_line(), "ended");
    std::vector<std::string> stored;
    for (std::string line = other.read_line(); !line.empty(); line = other.read_line())
        stored.push_back(line);
    EXPECT_EQ(other.finish(), 0);
    EXPECT_EQ(stored, defaults);
    EXPECT_TRUE(std::filesystem::exists(root() + "/users/1/registry.db"));
    EXPECT_EQ(frame_settings(), mine) << "this user's settings as they were";
}

// The name the console's server is reached by over TLS, which this process's own hosts file gives a
// loopback address of its own.
const std::string server_name = "console-server.test";
const std::string server_address = krx::testing::loopback_address(2);

// Moves this process (single-threaded yet) into a network namespace of its own, so that the server's fixed
// TLS port is its own, and a mount namespace where /etc/hosts gives server_name server_address; the server
// and the console it starts run there too. False when that cannot be done here.
bool enter_own_network_with_the_servers_name() {
    static const krx::testing::scratch_dir folder("tarnview-hosts");
    const std::string hosts = folder.path() + "/hosts";
    std::ofstream(hosts) << "127.0.0.1 localhost\n" << server_address << " " << server_name << "\n";
    return ::unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 &&
           ryn_test::ip({"link", "set", "lo", "up"}).exit_code == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
}

void set_remoting_text(HKEY root, const char16_t* name, const std::string& value) {
    ryn_test::set_text(root, u"Software\\Tarnwick\\KRX\\3.0\\Remoting", name, value);
}

// The remote ends of the process's TCP sockets as /proc lists them ("0200007F:E010").
std::vector<std::string> tcp_peers(int pid) {
    std::set<std::string> inodes;
    std::error_code error;
    const std::string process = "/proc/" + std::to_string(pid);
    for (const auto& fd : std::filesystem::directory_iterator(process + "/fd", error)) {
        std::error_code ignored;
        const std::string link = std::filesystem::read_symlink(fd.path(), ignored).string();
        if (link.rfind("socket:[", 0) == 0)
            inodes.insert(link.substr(8, link.size() - 9));
    }
    std::vector<std::string> peers;
    std::ifstream table(process + "/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                inode &&
            inodes.count(inode))
            peers.push_back(remote);
    }
    return peers;
}

// The operator's console over TLS: the server takes calls from other machines with its certificate, which
// names it only by server_name; the user has a client certificate of the same authority.
class tls_console : public console {
protected:
    void SetUp() override {
        static const bool own = enter_own_network_with_the_servers_name();
        if (!own)
            GTEST_SKIP() << "cannot make network and mount namespaces here";
        console::SetUp();
    }
    void configure_store() override {
        m_pki = krx::remoting::testing::make_test_pki(root() + "/pki", "DNS:" + server_name);
        set_remoting_text(HKEY_LOCAL_MACHINE, u"Certificate", m_pki.server.certificate);
        set_remoting_text(HKEY_LOCAL_MACHINE, u"PrivateKey", m_pki.server.key);
        set_remoting_text(HKEY_LOCAL_MACHINE, u"CertificateAuthority", m_pki.ca);
        set_remoting_text(HKEY_CURRENT_USER, u"Certificate", m_pki.client.certificate);
        set_remoting_text(HKEY_CURRENT_USER, u"PrivateKey", m_pki.client.key);
    }

    krx::remoting::testing::test_pki m_pki;
};

// The test container bound over TLS by the server's name ("ryn:\\console-server.test") and opened in a
// frame: the console reaches the server by that name itself, its own TCP connection to the server's
// address and port, and shows the tree and the tiles.
TEST_F(tls_console, a_frame_opened_on_a_server_reached_by_name_over_tls_shows_its_objects) {
    com_ptr<IObjectService> service;
    HRESULT hr = E_FAIL;
    std::string step;
    ASSERT_TRUE(ryn_test::wait_until([&] {
        hr = krx::testing::bind_name(u"ryn:\\\\" + krx::platform::to_utf16(server_name), service, &step);
        return SUCCEEDED(hr);
    })) << step
        << " 0x" << std::hex << static_cast<unsigned>(hr) << "\n"
        << server().err();
    com_ptr<IServiceProvider> services;
    ASSERT_EQ(service->QueryInterface(IID_IServiceProvider, services.put_void()), S_OK);
    com_ptr<IContainer> tree;
    ASSERT_EQ(services->QueryService(panekit_test::CLSID_UiTestTree, IID_IContainer, tree.put_void()), S_OK);

    com_ptr<IFrame> frame = create_frame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->Open(tree.get()), S_OK);
    ASSERT_EQ(frame->ShowTree(TRUE), S_OK);
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return tiles_are(top_tiles)(t) &&
                   row_texts(t.find("frame/tree/tree-view")) == std::vector<std::string>{"ui-test"};
        },
        "the tree and the tiles over TLS"));
    save("over-tls");

    in_addr address{};
    ASSERT_EQ(::inet_pton(AF_INET, server_address.c_str(), &address), 1);
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "%08X:%04X", address.s_addr, 57360);
    const auto peers = tcp_peers(console_pid());
    EXPECT_NE(std::find(peers.begin(), peers.end(), wanted), peers.end())
        << "the console's own connection to " << wanted;
}

} // namespace
