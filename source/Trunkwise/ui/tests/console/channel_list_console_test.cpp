// Trunkwise.ui in the real console: the real server with the circuit manager, in a network namespace of the
// test's own (the out-of-band listener takes its fixed port), a frame opened through IFrame on the circuit
// manager, its channel list in the frame; "Create Channel" from the list's menu and its dialog, the row
// coming with the service's event; a second frame that follows, a field error and a refused command's box;
// the states in their colours after a header click, a column dragged to a new place, and the list's layout
// back in a later console. Every step checked in the probe's dump and saved as a PNG
// (build/screenshots/trunkwise_ui_console_test/<test>/). Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include <Trunkwise/trunkwise.h>
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <system/object_service.h>
#include <win/servprov.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;
using krx::qt::testing::point;

class channel_list_console : public console_harness {
protected:
    channel_list_console() { own_network = true; }
    std::vector<std::string> services() const override {
        return {"Tallog", "Subnet", "Bandwidth", "Offchannel", "Trunkwise", "UiTestTree"};
    }

    // The circuit manager, through the server's object service.
    com_ptr<ITrunkwiseService> circuit_manager() {
        com_ptr<ITrunkwiseService> found;
        std::string step;
        EXPECT_TRUE(ryn_test::wait_until([&] {
            com_ptr<IObjectService> service;
            com_ptr<IServiceProvider> services;
            if (FAILED(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step)) ||
                FAILED(service->QueryInterface(IID_IServiceProvider, services.put_void())))
                return false;
            step = "QueryService";
            return SUCCEEDED(
                services->QueryService(CLSID_TrunkwiseService, IID_ITrunkwiseService, found.put_void()));
        })) << step;
        return found;
    }

    com_ptr<IFrame> frame_on(IUnknown* object) {
        com_ptr<IFrame> frame = create_frame();
        if (!frame || FAILED(frame->Open(object)) || FAILED(frame->ShowTree(TRUE)) ||
            FAILED(frame->Show(TRUE)))
            return {};
        return frame;
    }

    // "Create Channel" from the menu below the rows of the frame's list, and "Channel Settings" filled with
    // a name, an id and a bit rate; the dialog is left open.
    void fill_create(const std::string& frame, const char* name, const char* id, const char* bit_rate) {
        const std::string list = frame + "/channels";
        click_options right;
        right.button = mouse_button::right;
        right.at = point{20, probe().last_dump().find(list)->geometry().height - 8};
        ASSERT_TRUE(probe().click(list, right));
        ASSERT_TRUE(
            wait_for([](const widget_tree& t) { return popup(t) && popup(t)->entry("Create Channel"); },
                     "the list's menu below the rows"));
        ASSERT_TRUE(probe().choose("Create Channel"));
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("Channel Settings/201"); },
                             "the channel dialog"));
        for (const auto& [field, text] : {std::pair{"201", name}, {"202", id}, {"205", bit_rate}}) {
            const std::string target = std::string("Channel Settings/") + field;
            ASSERT_TRUE(probe().key(target, "Ctrl+A"));
            ASSERT_TRUE(probe().type(target, text));
        }
    }
};

// The rows of a view, each its shown texts.
std::vector<std::vector<std::string>> rows_of(const widget_node* view) {
    std::vector<std::vector<std::string>> out;
    if (view)
        for (const auto& row : view->rows)
            out.push_back(row.texts);
    return out;
}

// The circuit manager's node shows its channel list with its eight columns; "Create Channel" from the menu
// below the rows opens "Channel Settings", and its OK makes the channel, whose row comes with the
// service's event.
TEST_F(channel_list_console, the_circuit_managers_node_creates_a_channel_from_its_list) {
    com_ptr<ITrunkwiseService> manager = circuit_manager();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(frame_on(manager.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* list = t.find("frame/channels");
            const widget_node* tree = t.find("frame/tree/tree-view");
            return list && list->visible() && list->rows.empty() && tree &&
                   tree->row("Out of Band Circuit Manager");
        },
        "the circuit manager's node and its empty channel list"));
    save("opened");

    const widget_node* list = probe().last_dump().find("frame/channels");
    click_options right;
    right.button = mouse_button::right;
    right.at = point{20, list->geometry().height - 8};
    ASSERT_TRUE(probe().click("frame/channels", right));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* menu = popup(t);
            return menu && menu->entry("Create Channel") && menu->entry("Refresh");
        },
        "the list's menu below the rows"));
    save("menu", "popup");
    ASSERT_TRUE(probe().choose("Create Channel"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.find("Channel Settings/201"); }, "the channel dialog"));
    struct field {
        const char* id;
        const char* text;
    } fields[] = {{"201", "north"}, {"202", "7"}, {"205", "64Kbps"}, {"206", "5"}};
    for (const field& f : fields) {
        const std::string target = std::string("Channel Settings/") + f.id;
        ASSERT_TRUE(probe().key(target, "Ctrl+A"));
        ASSERT_TRUE(probe().type(target, f.text));
    }
    save("dialog", "Channel Settings");
    ASSERT_TRUE(probe().click("Channel Settings/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto rows = rows_of(t.find("frame/channels"));
            return !t.window("Channel Settings") && rows.size() == 1 && rows[0].size() == 8 &&
                   rows[0][0] == "7" && rows[0][1] == "north" && rows[0][2] == "Idle" &&
                   rows[0][5] == "64Kbps" && rows[0][6] == "5";
        },
        "the channel's row after the service's event"));
    save("created");

    TRUNKWISE_CHANNEL channel{};
    ASSERT_EQ(manager->GetChannel(7, &channel), S_OK);
    EXPECT_EQ(std::u16string(channel.Name ? channel.Name : u""), u"north");
    EXPECT_EQ(channel.BitRate, 64000);
    CoTaskMemFree(channel.Name);
}

// The rows' first two texts in a list.
std::vector<std::string> ids_and_names(const widget_tree& t, const std::string& list) {
    std::vector<std::string> out;
    for (const auto& row : rows_of(t.find(list)))
        out.push_back(row.size() > 1 ? row[0] + " " + row[1] : "");
    return out;
}

// Two frames on the circuit manager: a bit rate without its unit is refused under its field and the dialog
// stays; the channel made from the first frame comes to both lists with the service's event; the same id
// from the second frame is refused in a box with the service's text, and neither list changes.
TEST_F(channel_list_console, a_second_frame_follows_and_a_refused_create_shows_the_services_text) {
    com_ptr<ITrunkwiseService> manager = circuit_manager();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(frame_on(manager.get()));
    ASSERT_TRUE(frame_on(manager.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* first = t.find("frame/channels");
            const widget_node* second = t.find("frame[1]/channels");
            return first && first->visible() && second && second->visible();
        },
        "both frames' channel lists"));

    ASSERT_NO_FATAL_FAILURE(fill_create("frame", "north", "7", "512 Kbps"));
    ASSERT_TRUE(probe().click("Channel Settings/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* help = t.window("help_popup");
            return help && help->text() == "expected a unit specifier" && t.window("Channel Settings");
        },
        "the refusal under the bit rate"));
    {
        const widget_tree& t = probe().last_dump();
        const auto field = t.find("Channel Settings/205")->geometry();
        const auto help = t.window("help_popup")->geometry();
        // The pop-up is placed by its frame, which the offscreen platform makes 2 pixels wide.
        EXPECT_LE(std::abs(help.y - (field.y + field.height + 4)), 2) << "4 pixels under the field";
    }
    save("refused-bit-rate", "Channel Settings");
    ASSERT_TRUE(probe().key("Channel Settings/205", "Ctrl+A"));
    ASSERT_TRUE(probe().type("Channel Settings/205", "64Kbps"));
    ASSERT_TRUE(probe().click("Channel Settings/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            using listed = std::vector<std::string>;
            return !t.window("Channel Settings") && ids_and_names(t, "frame/channels") == listed{"7 north"} &&
                   ids_and_names(t, "frame[1]/channels") == listed{"7 north"};
        },
        "the row in both frames after the service's event"));
    save("first-frame");
    save("second-frame", "frame[1]");

    ASSERT_NO_FATAL_FAILURE(fill_create("frame[1]", "south", "7", "64Kbps"));
    ASSERT_TRUE(probe().click("Channel Settings/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* label = t.find("Create Channel Failed/qt_msgbox_label");
            return label && label->text() == "A channel with this id already exists!";
        },
        "the service's refusal"));
    save("refused-create", "Create Channel Failed");
    ASSERT_TRUE(probe().click("Create Channel Failed/1"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Create Channel Failed"); }, "the box closed"));
    using listed = std::vector<std::string>;
    EXPECT_EQ(ids_and_names(probe().last_dump(), "frame/channels"), listed{"7 north"});
    EXPECT_EQ(ids_and_names(probe().last_dump(), "frame[1]/channels"), listed{"7 north"});
}

// The list's columns in the order they show (from its header), the Id column's width, and the rows' names
// and status cells with their backgrounds, wherever those columns show.
struct shown_list {
    std::vector<std::string> columns;
    int id_width = 0;
    std::vector<std::string> names;
    std::vector<std::string> states;
};

shown_list shown_of(const widget_tree& t) {
    shown_list out;
    const widget_node* list = t.find("frame/channels");
    const widget_node* header = list ? list->header() : nullptr;
    if (!header)
        return out;
    out.columns = list->sections();
    if (const auto* id = header->row("Id"))
        out.id_width = id->geometry.width;
    auto column = [&](const char* caption) {
        return std::size_t(std::find(out.columns.begin(), out.columns.end(), caption) - out.columns.begin());
    };
    const std::size_t name = column("Name"), status = column("Status");
    for (const auto& row : list->rows) {
        out.names.push_back(name < row.texts.size() ? row.texts[name] : "");
        out.states.push_back(status < row.texts.size() && status < row.backgrounds.size()
                                 ? row.texts[status] + " " + row.backgrounds[status]
                                 : "");
    }
    return out;
}

// Three channels made by a client, one set up with modems the out-of-band manager does not know. A click on
// the Name header sorts the rows by name and a second one turns them; "Setup Failed" shows in red, "Idle"
// in green. A double click on the Id header's edge fits that column to its texts; the Status header dragged
// onto Id's puts that column first, and sorts nothing. The frame closed, the console ends with it; a frame
// of a new console on the manager shows the same order of rows and columns and the same width.
TEST_F(channel_list_console, coloured_states_after_a_header_click_and_the_layout_comes_back) {
    com_ptr<ITrunkwiseService> manager = circuit_manager();
    ASSERT_TRUE(manager);
    for (auto [id, name] : {std::pair{1, u"beta"}, {2, u"gamma"}, {3, u"alpha"}}) {
        std::u16string text = name;
        TRUNKWISE_CHANNEL channel{id, text.data(), TRUNKWISE_STATUS_IDLE, 0, 0, 64000, 1, 1};
        ASSERT_EQ(manager->CreateChannel(&channel), S_OK) << id;
    }
    ASSERT_EQ(manager->SetupChannel(1), S_OK);
    ASSERT_TRUE(ryn_test::wait_until([&] {
        TRUNKWISE_CHANNEL channel{};
        if (FAILED(manager->GetChannel(1, &channel)))
            return false;
        CoTaskMemFree(channel.Name);
        return channel.Status == TRUNKWISE_STATUS_SETUP_FAILED;
    })) << "the set-up failed";

    com_ptr<IFrame> frame = frame_on(manager.get());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* list = t.find("frame/channels");
            return list && list->visible() && list->rows.size() == 3;
        },
        "the three rows"));
    using texts = std::vector<std::string>;
    const texts columns{"Id",           "Name",     "Status",   "First Modem",
                        "Second Modem", "Bit Rate", "Priority", "Group"};
    EXPECT_EQ(shown_of(probe().last_dump()).columns, columns);
    EXPECT_EQ(shown_of(probe().last_dump()).names, (texts{"beta", "gamma", "alpha"}))
        << "by id before a click";
    const widget_node* list = probe().last_dump().find("frame/channels");
    const auto first_cell = list->rows[0].geometry;
    // The header lies between the list's top and its first row; the Name section follows Id's.
    const int left = first_cell.x - list->geometry().x;
    const int header_middle = (first_cell.y - list->geometry().y) / 2;
    const int id_width = first_cell.width;
    click_options on_name;
    on_name.at = point{left + id_width + 30, header_middle};
    const std::string red = "Setup Failed #ff0000", green = "Idle #00ff00";
    const struct {
        texts names;
        const char* step;
    } clicks[] = {{{"alpha", "beta", "gamma"}, "by-name"}, {{"gamma", "beta", "alpha"}, "by-name-turned"}};
    for (const auto& click : clicks) {
        ASSERT_TRUE(probe().click("frame/channels", on_name));
        ASSERT_TRUE(
            wait_for([&](const widget_tree& t) { return shown_of(t).names == click.names; }, click.step));
        EXPECT_EQ(shown_of(probe().last_dump()).states, (texts{green, red, green})) << click.step;
        save(click.step);
    }

    click_options edge;
    edge.double_click = true;
    edge.at = point{left + id_width - 1, header_middle};
    ASSERT_TRUE(probe().click("frame/channels", edge));
    ASSERT_TRUE(wait_for([&](const widget_tree& t) { return shown_of(t).id_width != id_width; },
                         "the Id column fitted to its texts"));
    const int fitted = shown_of(probe().last_dump()).id_width;
    EXPECT_EQ(shown_of(probe().last_dump()).names, (texts{"gamma", "beta", "alpha"}))
        << "no sort by the edge";
    save("fitted");

    ASSERT_TRUE(probe().move_section("frame/channels", "Status", "Id"));
    const texts moved{"Status", "Id", "Name", "First Modem", "Second Modem", "Bit Rate", "Priority", "Group"};
    ASSERT_TRUE(wait_for([&](const widget_tree& t) { return shown_of(t).columns == moved; },
                         "the Status column dragged first"));
    {
        const shown_list shown = shown_of(probe().last_dump());
        EXPECT_EQ(shown.names, (texts{"gamma", "beta", "alpha"})) << "no sort by the drag";
        EXPECT_EQ(shown.states, (texts{green, red, green}));
        EXPECT_EQ(shown.id_width, fitted);
        // The rows' first cells are the states now.
        const widget_node* moved_list = probe().last_dump().find("frame/channels");
        ASSERT_FALSE(moved_list->rows.empty());
        ASSERT_EQ(moved_list->rows[0].texts.size(), moved.size());
        EXPECT_EQ(moved_list->rows[0].texts[0], "Idle");
    }
    save("status-first");

    close_frame(frame);
    ASSERT_TRUE(wait_console_ended());
    ASSERT_TRUE(frame_on(manager.get()));
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const shown_list shown = shown_of(t);
            return shown.names == texts{"gamma", "beta", "alpha"} && shown.id_width == fitted &&
                   shown.columns == moved;
        },
        "the layout back in a new console"));
    EXPECT_EQ(shown_of(probe().last_dump()).states, (texts{green, red, green}));
    save("layout-back");
}

} // namespace
