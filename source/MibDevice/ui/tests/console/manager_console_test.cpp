// The SNMP modem driver's manager in the real console: the real server with the driver and Tallog, in a
// network namespace of the test's own where modemagent answers at 127.0.0.2 as a QX520L. A frame opened
// on the manager shows "Snmp Modem Manager"; its menu's "Declare Modem" runs "New Snmp Modem": Cancel
// declares nothing and still has the driver save (read back with krxreg), OK declares the modem typed,
// which then shows under the manager, and the same address again is refused with the driver's text. The
// manager's "General" page shows the driver's settings and OK writes and saves what was typed. Each step
// saved as a PNG (build/screenshots/qx520l_ui_console_test/<test>/). Skipped where no namespace can be made.
#include "modem_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// A namespace of its own: the file shares a unity batch with the other console cases.
namespace manager_console_cases {
namespace {

using namespace modem_console;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;

const std::string module_key = "HKLM\\Software\\Tarnwick\\KRX\\3.0\\QX520L";

class manager_console : public modem_view_case {
protected:
    // A frame on the driver's manager, its tree shown, once its top bar names it.
    void open_manager() {
        m_manager = manager();
        ASSERT_TRUE(m_manager);
        m_frame = create_frame();
        ASSERT_TRUE(m_frame);
        ASSERT_EQ(m_frame->Open(m_manager.get()), S_OK);
        ASSERT_EQ(m_frame->ShowTree(TRUE), S_OK);
        ASSERT_EQ(m_frame->Show(TRUE), S_OK);
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* top = t.find("frame/top-bar");
                const auto* tree = t.find("frame/tree/tree-view");
                return top && top->row("Snmp Modem Manager") && tree && tree->row("Snmp Modem Manager");
            },
            "the manager's node"));
    }

    // An entry of the manager's own menu (a right click on its item of the top bar) chosen.
    void manager_command(const std::string& entry) {
        click_options right;
        right.button = mouse_button::right;
        right.item = "Snmp Modem Manager";
        ASSERT_TRUE(open_menu_with("frame/top-bar", right, entry));
        ASSERT_TRUE(probe().choose(entry));
    }

    // "New Snmp Modem" opened from the menu, its model list on QX520L.
    void open_new_modem() {
        ASSERT_NO_FATAL_FAILURE(manager_command("Declare Modem"));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* models = t.find("New Snmp Modem/216");
                return models && models->visible() && models->text() == "QX520L";
            },
            "New Snmp Modem with QX520L chosen"));
    }

    // 127.0.0.2 typed into the dialog's address, each octet's text replaced.
    void type_address() {
        const char* octets[] = {"127", "0", "0", "2"};
        for (int i = 0; i < 4; ++i) {
            const std::string octet = "New Snmp Modem/201/octet" + std::to_string(i);
            ASSERT_TRUE(probe().click(octet));
            ASSERT_TRUE(probe().key(octet, "Ctrl+A"));
            ASSERT_TRUE(probe().type(octet, octets[i]));
        }
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* first = t.find("New Snmp Modem/201/octet0");
                const auto* last = t.find("New Snmp Modem/201/octet3");
                return first && first->text() == "127" && last && last->text() == "2";
            },
            "127.0.0.2 typed"));
    }

    // "Delete" from the menu of the first modem of the manager's view (a right click on its tile).
    void delete_first() {
        const auto* list = probe().last_dump().find("frame/view/list-view");
        ASSERT_TRUE(list && !list->rows.empty()) << probe().last_dump().text;
        const auto tile = list->rows[0].geometry, around = list->geometry();
        click_options right;
        right.button = mouse_button::right;
        right.at =
            krx::qt::testing::point{tile.x - around.x + tile.width / 4, tile.y - around.y + tile.height / 2};
        ASSERT_TRUE(open_menu_with("frame/view/list-view", right, "Delete"));
        save("modem_menu", "popup");
        ASSERT_TRUE(probe().choose("Delete"));
    }

    // The button of the message box captioned caption that reads text, clicked once the box asks question.
    void answer(const std::string& caption, const std::string& question, const std::string& text) {
        click_options on_button;
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const auto* box = t.window(caption);
                const auto* label = box ? box->find("qt_msgbox_label") : nullptr;
                const auto* buttons = box ? box->find("qt_msgbox_buttonbox") : nullptr;
                if (!label || label->text() != question || !buttons)
                    return false;
                for (const auto& button : buttons->children)
                    if (button.text() == text) {
                        const auto at = button.geometry(), box_at = buttons->geometry();
                        on_button.at = krx::qt::testing::point{at.x - box_at.x + at.width / 2,
                                                               at.y - box_at.y + at.height / 2};
                        return true;
                    }
                return false;
            },
            caption + ": " + question));
        save(caption == "Delete Modem" ? "delete_question" : "delete_failed", caption);
        ASSERT_TRUE(probe().click(caption + "/qt_msgbox_buttonbox", on_button));
        ASSERT_TRUE(wait_for([&](const widget_tree& t) { return !t.window(caption); }, caption + " closed"));
    }

    // A value of the driver's key as krxreg prints it ("REG_DWORD  0x0000003d"), "" when it has none.
    std::string stored(const std::string& key, const std::string& name) {
        const auto result = krx::testing::run_program("krxreg", {"query", key, name}, {}, environment());
        return result.exit_code == 0 ? result.out : "";
    }
    bool stored_as(const std::string& key, const std::string& name, const std::string& shown) {
        return stored(key, name).find(shown) != std::string::npos;
    }

    // The units the driver holds.
    std::size_t units() {
        com_ptr<IContainer> container;
        com_ptr<IEnumUnknown> items;
        if (FAILED(m_manager->QueryInterface(IID_IContainer, container.put_void())) ||
            FAILED(container->EnumContained(items.put())))
            return 0;
        std::size_t count = 0;
        for (com_ptr<IUnknown> item; items->Next(1, item.put(), nullptr) == S_OK; item.reset())
            ++count;
        return count;
    }

    void TearDown() override {
        m_manager.reset();
        modem_view_case::TearDown();
    }

    com_ptr<ISnmpManager> m_manager;
};

// Cancel declares nothing but saves: a status poll interval written to the driver and not saved reaches the
// key. OK declares a QX520L at the address typed, which shows under the manager and in the key; the same
// address once more shows "Declare Modem Failed" with the driver's text.
TEST_F(manager_console, declare_modem_cancelled_still_saves_then_declared_through_the_dialog) {
    m_modem = std::make_unique<logged_modem>("qx520l");
    ASSERT_EQ(m_modem->ready(), "ready 161 1");
    ASSERT_NO_FATAL_FAILURE(open_manager());
    save("manager");
    ASSERT_NO_FATAL_FAILURE(poll_settings(61, 15, 3));
    ASSERT_FALSE(stored_as(module_key, "StatusPollInterval", "0x0000003d")) << "saved before the Cancel";

    click_options right;
    right.button = mouse_button::right;
    right.item = "Snmp Modem Manager";
    ASSERT_TRUE(open_menu_with("frame/top-bar", right, "Declare Modem"));
    std::vector<std::string> entries;
    for (const auto& entry : popup(probe().last_dump())->entries)
        entries.push_back(entry.separator ? "-" : entry.text);
    save("menu", "popup");
    EXPECT_EQ(entries, (std::vector<std::string>{"Open", "-", "Declare Modem", "-", "Properties"}));
    ASSERT_TRUE(probe().choose("Declare Modem"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* models = t.find("New Snmp Modem/216");
            return models && models->visible() && models->text() == "QX520L";
        },
        "New Snmp Modem with QX520L chosen"));
    save("new_snmp_modem", "New Snmp Modem");
    ASSERT_TRUE(probe().click("New Snmp Modem/2"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("New Snmp Modem"); }, "the dialog gone"));
    EXPECT_TRUE(ryn_test::wait_until([&] {
        return stored_as(module_key, "StatusPollInterval", "0x0000003d");
    })) << "no save after Cancel: "
        << stored(module_key, "StatusPollInterval");
    EXPECT_EQ(units(), 0u) << "Cancel declared a modem";

    ASSERT_NO_FATAL_FAILURE(open_new_modem());
    ASSERT_NO_FATAL_FAILURE(type_address());
    save("typed", "New Snmp Modem");
    ASSERT_TRUE(probe().click("New Snmp Modem/1"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("New Snmp Modem"); }, "the dialog gone"));
    ASSERT_TRUE(ryn_test::wait_until([&] { return units() == 1; })) << "nothing declared";
    // The manager fires no container event: the command tells the view, which shows the modem at once.
    // The unit has no name yet: one tile without text.
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* list = t.find("frame/view/list-view");
            return list && list->rows.size() == 1 && list->rows[0].texts == std::vector<std::string>{""};
        },
        "the new modem in the manager's view"));
    save("declared");
    const std::string modem_key = module_key + "\\Modems\\127.0.0.2";
    EXPECT_TRUE(stored_as(modem_key, "Type", "QX520L"))
        << "declared and saved: " << stored(modem_key, "Type");

    ASSERT_NO_FATAL_FAILURE(open_new_modem());
    ASSERT_NO_FATAL_FAILURE(type_address());
    ASSERT_TRUE(probe().click("New Snmp Modem/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* text = t.find("Declare Modem Failed/qt_msgbox_label");
            return text && text->text() == "A modem with this address already exists.";
        },
        "Declare Modem Failed"));
    save("refused", "Declare Modem Failed");
    ASSERT_TRUE(probe().key("Declare Modem Failed", "Return"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Declare Modem Failed"); }, "the box closed"));
    EXPECT_EQ(units(), 1u);

    // Delete asks first: No deletes nothing; Yes destroys the unit and saves, and its tile goes at once.
    ASSERT_NO_FATAL_FAILURE(delete_first());
    ASSERT_NO_FATAL_FAILURE(answer("Delete Modem", "This change cannot be undone!", "&No"));
    EXPECT_EQ(units(), 1u) << "deleted after No";
    ASSERT_NO_FATAL_FAILURE(delete_first());
    ASSERT_NO_FATAL_FAILURE(answer("Delete Modem", "This change cannot be undone!", "&Yes"));
    EXPECT_TRUE(ryn_test::wait_until([&] { return units() == 0; })) << "not deleted";
    EXPECT_TRUE(ryn_test::wait_until([&] { return stored(modem_key, "Type").empty(); }))
        << "the deletion not saved: " << stored(modem_key, "Type");
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* list = t.find("frame/view/list-view");
            return list && list->rows.empty();
        },
        "the deleted modem's tile gone"));
    save("deleted");

    // A modem another client deleted keeps its tile (the driver tells nobody); a Delete on it is refused
    // by the driver, its text in the box.
    ASSERT_NO_FATAL_FAILURE(open_new_modem());
    ASSERT_NO_FATAL_FAILURE(type_address());
    ASSERT_TRUE(probe().click("New Snmp Modem/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* list = t.find("frame/view/list-view");
            return !t.window("New Snmp Modem") && list && list->rows.size() == 1;
        },
        "the modem declared again"));
    {
        com_ptr<IContainer> container;
        com_ptr<IEnumUnknown> items;
        ASSERT_EQ(m_manager->QueryInterface(IID_IContainer, container.put_void()), S_OK);
        ASSERT_EQ(container->EnumContained(items.put()), S_OK);
        com_ptr<IUnknown> item;
        ASSERT_EQ(items->Next(1, item.put(), nullptr), S_OK);
        com_ptr<ISnmpUnit> unit;
        ASSERT_EQ(item->QueryInterface(IID_ISnmpUnit, unit.put_void()), S_OK);
        ASSERT_EQ(unit->Destroy(), S_OK);
    }
    ASSERT_NO_FATAL_FAILURE(delete_first());
    ASSERT_NO_FATAL_FAILURE(answer("Delete Modem", "This change cannot be undone!", "&Yes"));
    ASSERT_NO_FATAL_FAILURE(answer("Delete Modem Failed", "Unit not found!", "OK"));
}

// A modem's General page, from its tile's menu: the name taken by OK reaches the driver, and the tile in
// the manager's view and its row in the tree read it at once (the driver tells nobody of a new name). The
// tile's menu offers Connect and Disconnect: Connect shows "Connecting" while the driver reads the unit,
// then the driver polls it; Disconnect ends the polling.
TEST_F(manager_console,
       a_renamed_modem_shows_its_name_at_once_and_connect_and_disconnect_switch_its_polling) {
    m_modem = std::make_unique<logged_modem>("qx520l");
    ASSERT_EQ(m_modem->ready(), "ready 161 1");
    ASSERT_NO_FATAL_FAILURE(open_manager());
    // Connect's polling lasts three full polls 15 s apart.
    ASSERT_NO_FATAL_FAILURE(poll_settings(61, 15, 3));
    ASSERT_NO_FATAL_FAILURE(open_new_modem());
    ASSERT_NO_FATAL_FAILURE(type_address());
    ASSERT_TRUE(probe().click("New Snmp Modem/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* list = t.find("frame/view/list-view");
            return !t.window("New Snmp Modem") && list && list->rows.size() == 1;
        },
        "the modem declared"));
    com_ptr<IQx520LUnit> unit;
    {
        com_ptr<IContainer> container;
        com_ptr<IEnumUnknown> items;
        ASSERT_EQ(m_manager->QueryInterface(IID_IContainer, container.put_void()), S_OK);
        ASSERT_EQ(container->EnumContained(items.put()), S_OK);
        com_ptr<IUnknown> item;
        ASSERT_EQ(items->Next(1, item.put(), nullptr), S_OK);
        ASSERT_EQ(item->QueryInterface(IID_IQx520LUnit, unit.put_void()), S_OK);
    }
    // The manager's branch open in the tree.
    click_options twice;
    twice.item = "Snmp Modem Manager";
    twice.double_click = true;
    ASSERT_TRUE(ryn_test::wait_until([&] {
        const auto tree = probe().dump();
        const auto* view = tree ? tree->find("frame/tree/tree-view") : nullptr;
        if (view && view->rows.size() == 2)
            return true;
        probe().click("frame/tree/tree-view", twice);
        return false;
    })) << probe().last_dump().text;

    // The tile's menu: Connect and Disconnect, then Properties.
    const auto tile_menu = [&](const std::string& entry) {
        // Opening the branch may show the manager's view anew: wait for its tile.
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* list = t.find("frame/view/list-view");
                return list && list->visible() && !list->rows.empty();
            },
            "the modem's tile"));
        const auto* list = probe().last_dump().find("frame/view/list-view");
        const auto tile = list->rows[0].geometry, around = list->geometry();
        click_options right;
        right.button = mouse_button::right;
        right.at =
            krx::qt::testing::point{tile.x - around.x + tile.width / 4, tile.y - around.y + tile.height / 2};
        ASSERT_TRUE(open_menu_with("frame/view/list-view", right, entry));
    };
    ASSERT_NO_FATAL_FAILURE(tile_menu("Delete"));
    std::vector<std::string> entries;
    for (const auto& entry : popup(probe().last_dump())->entries)
        entries.push_back(entry.separator ? "-" : entry.text);
    const std::vector<std::string> commands{"Connect", "Disconnect"};
    ASSERT_NE(std::search(entries.begin(), entries.end(), commands.begin(), commands.end()), entries.end())
        << ::testing::PrintToString(entries);
    save("modem_menu", "popup");
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* name = t.find("sheet/202");
            return name && name->visible();
        },
        "the modem's General page"));
    ASSERT_TRUE(probe().type("sheet/202", "Hub A"));
    save("general", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* list = t.find("frame/view/list-view");
            const auto* tree = t.find("frame/tree/tree-view");
            return !t.window("sheet") && list && list->rows.size() == 1 &&
                   list->rows[0].texts == std::vector<std::string>{"Hub A"} && tree && tree->row("Hub A");
        },
        "the new name in the view and the tree"));
    save("renamed");

    const auto polling = [&] {
        QX520L_unit_info info{};
        if (FAILED(unit->ReadInfo(&info)))
            return -1L;
        const LONG enabled = info.PollingEnabled;
        CoTaskMemFree(info.Name);
        CoTaskMemFree(info.ReadCommunity);
        CoTaskMemFree(info.WriteCommunity);
        return enabled != 0 ? 1L : 0L;
    };
    ASSERT_EQ(polling(), 0);
    ASSERT_NO_FATAL_FAILURE(tile_menu("Connect"));
    ASSERT_TRUE(probe().choose("Connect"));
    EXPECT_TRUE(ryn_test::wait_until([&] { return polling() == 1; })) << "Connect switched no polling on";
    ASSERT_NO_FATAL_FAILURE(tile_menu("Disconnect"));
    ASSERT_TRUE(probe().choose("Disconnect"));
    EXPECT_TRUE(ryn_test::wait_until([&] { return polling() == 0; })) << "Disconnect left the polling on";
    save("disconnected");
}

// The manager's "General" page (its menu's Properties) shows the driver's settings as the driver holds them
// (Revert reads); typed and taken by OK they are written and saved (Apply writes, then saves): the driver
// reads them back and its key holds them.
TEST_F(manager_console, the_general_page_round_trips_to_the_drivers_key) {
    ASSERT_NO_FATAL_FAILURE(open_manager());
    ASSERT_NO_FATAL_FAILURE(poll_settings(61, 15, 3));
    ASSERT_NO_FATAL_FAILURE(manager_command("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* interval = t.find("sheet/206");
            const auto* guardband = t.find("sheet/213");
            return interval && interval->visible() && interval->text() == "61s" && guardband &&
                   guardband->text() == "30%";
        },
        "the General page with the driver's settings"));
    save("general", "sheet");
    ASSERT_TRUE(probe().key("sheet/206", "Ctrl+A"));
    ASSERT_TRUE(probe().type("sheet/206", "45.9 s"));
    ASSERT_TRUE(probe().key("sheet/213", "Ctrl+A"));
    ASSERT_TRUE(probe().type("sheet/213", "12%"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.find("sheet/apply")->enabled(); }, "Apply enabled"));
    save("typed", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));

    SNMP_MANAGER_DATA read{};
    ASSERT_EQ(m_manager->ReadSettings(&read), S_OK);
    CoTaskMemFree(read.Text1);
    CoTaskMemFree(read.Text2);
    EXPECT_EQ(read.StatusPollInterval, 45);
    EXPECT_EQ(read.Guardband, 12);
    EXPECT_EQ(read.FullPollInterval, 15);
    EXPECT_EQ(read.PollTimeout, 3);
    EXPECT_TRUE(stored_as(module_key, "StatusPollInterval", "0x0000002d"))
        << stored(module_key, "StatusPollInterval");
    EXPECT_TRUE(stored_as(module_key, "Guardband", "0x0000000c")) << stored(module_key, "Guardband");
}

// panekit's insert-object wizard run in another process than the server (qx520l_ui_qt_client, as a
// console runs it) over the server's categories manager: the event filters' category lists the driver's
// status filter by its class UI's name; Finish with nothing chosen is refused; chosen, its name and
// description show and Finish gives its class.
TEST_F(manager_console, the_insert_wizard_lists_the_status_filter_through_the_servers_categories) {
    krx::testing::peer_process client("qx520l_ui_qt_client", {"wizard", "ryn:\\\\localhost"});
    ASSERT_EQ(client.read_line(), "wizard");
    const char* filter = "Snmp Modem Status Filter";
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* classes = t.find("sheet/1000");
            return classes && classes->visible() && classes->row(filter);
        },
        "the wizard listing the status filter"));
    const auto* classes = probe().last_dump().find("sheet/1000");
    ASSERT_EQ(classes->rows.size(), 1u) << probe().last_dump().text;
    save("listed", "sheet");
    // The sheet keeps a one-page wizard's Finish enabled; with nothing chosen the wizard refuses it.
    ASSERT_TRUE(probe().click("sheet/finish"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/1000") != nullptr; },
                         "the wizard still open"));

    ASSERT_TRUE(probe().click("sheet/1000", {.item = filter}));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* name = t.find("sheet/1013");
            const auto* description = t.find("sheet/1003");
            return name && name->text() == "Snmp Modem Status Event Filter" && description &&
                   description->text() == "Filters status events from snmp modem.";
        },
        "the chosen filter's name and description"));
    save("chosen", "sheet");
    ASSERT_TRUE(probe().click("sheet/finish"));
    EXPECT_EQ(client.read_line(), "chosen {DE988935-A26F-4763-8535-70A995B604BE}");
    EXPECT_EQ(client.finish(), 0);
}

} // namespace
} // namespace manager_console_cases
