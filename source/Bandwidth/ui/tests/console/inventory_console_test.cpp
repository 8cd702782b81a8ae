// bandwidth-console in the real console: the real server with the bandwidth module, the event log and the
// test module's allocators, registered as run.sh registers them; the objects made by a client of the test
// (bandwidth_client) and frames opened through IFrame on them, bound from their bw: monikers. The
// manager's "Create Satellite" sheet, a transponder's columns in a list of the test tree's folder, its
// menu, "Create Pool" and "Delete", "Create Pool" from the satellite's frequency view at the click, a
// pool's page. Every step checked in the probe's dump and saved as a PNG
// (build/screenshots/bandwidth_ui_console_test/<test>/).
#include <tarnview/testing/console_harness.h>

#include <Bandwidth/bandwidth.h>
#include <bandwidth/value_texts.h>
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <naming/bandwidth_moniker.h>
#include <ryn_ui/testing/export_reader.h>
#include <system/krx.h>
#include <system/object_service.h>
#include <win/combaseapi.h>
#include <win/registry.h>
#include <win/servprov.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;

// The lines of a program's output.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

// The text after "<tag> " on the first line that starts with it.
std::string after(const std::string& text, const std::string& tag) {
    for (const std::string& line : lines_of(text))
        if (line.rfind(tag + " ", 0) == 0)
            return line.substr(tag.size() + 1);
    return {};
}

class inventory_console : public console_harness {
protected:
    std::vector<std::string> services() const override {
        return {"Tallog", "Bandwidth", "BandwidthTestModems", "UiTestTree"};
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("bandwidth_client", all, {}, environment());
    }
    // The client's output after it succeeded (its modules may still be starting: asked again until then).
    std::string client_out(const std::vector<std::string>& args) {
        krx::testing::program_result result;
        EXPECT_TRUE(ryn_test::wait_until([&] {
            result = client(args);
            return result.exit_code == 0;
        })) << args[0]
            << ": " << result.err << server().err();
        return result.out;
    }

    // The object a bw: moniker names after the server's, bound in this process.
    template <class I>
    com_ptr<I> bound(const std::string& moniker) {
        com_ptr<I> object;
        std::string step;
        EXPECT_EQ(
            krx::testing::bind_name(u"ryn:\\\\localhost\\" + krx::platform::to_utf16(moniker), object, &step),
            S_OK)
            << moniker << ": " << step;
        return object;
    }

    com_ptr<IBandwidthManager> manager() {
        com_ptr<IBandwidthManager> found;
        std::string step;
        EXPECT_TRUE(ryn_test::wait_until([&] {
            com_ptr<IObjectService> service;
            com_ptr<IServiceProvider> services;
            if (FAILED(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step)) ||
                FAILED(service->QueryInterface(IID_IServiceProvider, services.put_void())))
                return false;
            step = "QueryService";
            return SUCCEEDED(
                services->QueryService(CLSID_bandwidthManager, IID_IBandwidthManager, found.put_void()));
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

    // The menu of an item of a view (a right click on it) once it holds the entry wanted, opened again
    // while it does not (an item whose UI is not read yet); its entries as "text", "-" for separators.
    std::vector<std::string> menu_of(const std::string& view, const std::string& item,
                                     const std::string& wanted) {
        click_options right;
        right.button = mouse_button::right;
        right.item = item;
        std::vector<std::string> shown;
        const bool found = ryn_test::wait_until([&] {
            if (!probe().click(view, right).ok ||
                !probe().wait_for([](const widget_tree& t) { return popup(t) != nullptr; }))
                return false;
            shown.clear();
            for (const auto& entry : popup(probe().last_dump())->entries)
                shown.push_back(entry.separator ? "-" : entry.text);
            if (std::find(shown.begin(), shown.end(), wanted) != shown.end())
                return true;
            probe().key("popup", "Escape");
            probe().wait_for([](const widget_tree& t) { return popup(t) == nullptr; });
            return false;
        });
        EXPECT_TRUE(found) << "the menu of " << item << " with " << wanted << "; the last dump:\n"
                           << probe().last_dump().text;
        return shown;
    }
    bool choose(const std::string& entry) {
        return probe().choose(entry).ok && wait_for([](const widget_tree& t) { return popup(t) == nullptr; },
                                                    "the menu closed by " + entry);
    }
    // Clicks the sheet's radio button or check box on its mark (its centre may be past a short text).
    bool tick(const std::string& control) {
        click_options on_mark;
        on_mark.at = krx::qt::testing::point{6, 8};
        return probe().click("sheet/" + control, on_mark).ok;
    }
    // Replaces the text of the shown sheet's control.
    bool retype(const std::string& control, const std::string& text) {
        const std::string target = "sheet/" + control;
        return probe().key(target, "Ctrl+A").ok && probe().type(target, text).ok;
    }
};

// What read gives once it equals expected (the console calls the server after its sheet or box closed),
// else its last value, as a failure.
template <class Read, class T>
void expect_soon(Read read, const T& expected, const std::string& what) {
    T last{};
    ryn_test::wait_until([&] {
        last = read();
        return last == expected;
    });
    EXPECT_EQ(last, expected) << what;
}

std::vector<std::string> satellite_names(IBandwidthManager* manager) {
    std::vector<std::string> names;
    com_ptr<IEnumUnknown> satellites;
    if (FAILED(manager->EnumSatellites(satellites.put())))
        return {"EnumSatellites failed"};
    for (;;) {
        com_ptr<IUnknown> item;
        com_ptr<ISatellite> satellite;
        if (satellites->Next(1, item.put(), nullptr) != S_OK ||
            FAILED(item->QueryInterface(IID_ISatellite, satellite.put_void())))
            break;
        SATELLITEDATA data{};
        if (FAILED(satellite->ReadData(&data)))
            return {"ReadData failed"};
        names.push_back(krx::platform::to_utf8(data.Name) + " " + std::to_string(data.TxRfCenter) + " " +
                        std::to_string(data.Translation));
        CoTaskMemFree(data.Name);
        CoTaskMemFree(data.Operator);
        CoTaskMemFree(data.Contact);
    }
    return names;
}

// The manager's node: "Create Satellite" from its menu shows the sheet with the defaults; Cancel creates
// nothing, OK creates the satellite named in it, read back by the test.
TEST_F(inventory_console, create_satellite_from_the_managers_menu) {
    com_ptr<IBandwidthManager> bandwidth = manager();
    ASSERT_TRUE(bandwidth);
    ASSERT_TRUE(frame_on(bandwidth.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* tree = t.find("frame/tree/tree-view");
            return tree && tree->row("Bandwidth Manager");
        },
        "the manager's node"));
    save("opened");

    EXPECT_EQ(menu_of("frame/top-bar", "Tarnwick Bandwidth Management Service", "Create Satellite"),
              (std::vector<std::string>{"Open", "-", "Create Satellite"}));
    save("menu", "popup");
    auto sheet_with_defaults = [](const widget_tree& t) {
        const widget_node* name = t.find("sheet/201");
        return t.window("Create Satellite") && name && name->visible() && name->text() == "unnamed" &&
               t.find("sheet/206")->text() == "14.25GHz" && t.find("sheet/211")->text() == "2.3GHz" &&
               t.find("sheet/204")->text() == "0:0'0\"";
    };
    ASSERT_TRUE(choose("Create Satellite"));
    ASSERT_TRUE(wait_for(sheet_with_defaults, "the sheet with the defaults"));
    save("defaults", "sheet");
    ASSERT_TRUE(probe().click("sheet/cancel").ok);
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by Cancel"));
    EXPECT_TRUE(satellite_names(bandwidth.get()).empty()) << "Cancel creates nothing";

    ASSERT_FALSE(
        menu_of("frame/top-bar", "Tarnwick Bandwidth Management Service", "Create Satellite").empty());
    ASSERT_TRUE(choose("Create Satellite"));
    ASSERT_TRUE(wait_for(sheet_with_defaults, "the sheet again"));
    ASSERT_TRUE(retype("201", "a<b&c"));
    ASSERT_TRUE(retype("206", "12.5GHz"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.find("sheet/201")->text() == "a<b&c"; }, "the name"));
    save("named", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok").ok);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));
    expect_soon([&] { return satellite_names(bandwidth.get()); },
                std::vector<std::string>{"a<b&c 12500000000 2300000000"}, "the satellite created");
    // The service's tree: the satellite under the manager, by the name the plug-in reads from its record.
    // The manager's node, the current one, is expanded by the Right key, pressed again while it shows
    // collapsed (a key on an expanded node only moves to its first child).
    auto under_manager = [](const widget_tree& t) {
        const widget_node* tree = t.find("frame/tree/tree-view");
        return tree && tree->row("a<b&c") && tree->row("a<b&c")->level == 1;
    };
    EXPECT_TRUE(ryn_test::wait_until([&] {
        const auto shown = probe().dump();
        if (shown && under_manager(*shown))
            return true;
        probe().key("frame/tree/tree-view", "Right");
        return false;
    })) << "the satellite under the manager in the tree; the last dump:\n"
        << probe().last_dump().text;
    save("created");
}

// The tree of the client: per object "<indent><moniker> <fields>" (bandwidth_client tree).
struct inventory {
    std::vector<std::string> lines;
    // The moniker of the first line at the indent whose fields start with text.
    std::string moniker(std::size_t indent, const std::string& fields = {}) const {
        for (const std::string& line : lines) {
            if (line.size() <= indent || line.find_first_not_of(' ') != indent)
                continue;
            const std::size_t blank = line.find(' ', indent);
            if (blank != std::string::npos && line.compare(blank + 1, fields.size(), fields) == 0)
                return line.substr(indent, blank - indent);
        }
        return {};
    }
    // The fields of the objects at the indent, their monikers aside.
    std::vector<std::string> fields(std::size_t indent) const {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (line.size() > indent && line.find_first_not_of(' ') == indent)
                out.push_back(line.substr(line.find(' ', indent) + 1));
        return out;
    }
    // The fields of the object at the indent whose fields start with the name and a blank, the name aside.
    std::string of(std::size_t indent, const std::string& name) const {
        for (const std::string& field : fields(indent))
            if (field.rfind(name + " ", 0) == 0)
                return field.substr(name.size() + 1);
        return {};
    }
    // The ranges of the pools (at indent 4, as the converters under the antennas, which are named).
    std::vector<std::string> pools() const {
        std::vector<std::string> out;
        for (const std::string& field : fields(4))
            if (!field.empty() && (field[0] == '-' || (field[0] >= '0' && field[0] <= '9')))
                out.push_back(field);
        return out;
    }
};

class segment_console : public inventory_console {
protected:
    // The segment of the client: satellite "Segment bird", transponder "Ku 1" [14 GHz, 14.036 GHz), antenna
    // "Dish" with converters "Up" and "Down" (IF 70 MHz).
    void SetUp() override {
        inventory_console::SetUp();
        if (HasFatalFailure())
            return;
        const std::string made = client_out({"segment"});
        satellite = after(made, "satellite");
        up = after(made, "up");
        down = after(made, "down");
        ASSERT_FALSE(satellite.empty()) << made;
    }
    inventory tree() { return inventory{lines_of(client_out({"tree"}))}; }

    std::string satellite, up, down;
};

// A message box's text, shown under its caption.
bool box_says(const widget_tree& t, const std::string& caption, const std::string& text) {
    const widget_node* label = t.find(caption + "/qt_msgbox_label");
    return label && label->visible() && label->text() == text;
}

// A transponder's frame: its menu by kind, its "Create Pool" sheet at the preset -500KHz-500KHz (OK makes
// the pool there on the server), and "Delete" under "Confirm Delete": No keeps the transponder, Yes
// deletes it.
TEST_F(segment_console, a_transponders_menu_create_pool_and_delete) {
    const std::string moniker = tree().moniker(2, "Ku 1");
    ASSERT_FALSE(moniker.empty());
    com_ptr<ITransponder> transponder = bound<ITransponder>(moniker);
    ASSERT_TRUE(transponder);
    ASSERT_TRUE(frame_on(transponder.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* bar = t.find("frame/top-bar");
            const widget_node* tree = t.find("frame/tree/tree-view");
            return bar && bar->row("Ku 1") && tree && tree->row("Ku 1");
        },
        "the transponder's item"));
    save("opened");

    EXPECT_EQ(menu_of("frame/top-bar", "Ku 1", "Create Pool"),
              (std::vector<std::string>{"Create Pool", "-", "Delete", "-", "Properties"}));
    save("menu", "popup");
    ASSERT_TRUE(choose("Create Pool"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* centre = t.find("sheet/206");
            return t.window("Create Pool") && centre && centre->visible() && centre->text() == "0Hz" &&
                   t.find("sheet/210")->text() == "1MHz";
        },
        "the sheet at the preset"));
    save("create-pool", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok").ok);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));
    expect_soon([&] { return tree().pools(); }, std::vector<std::string>{"-500000-500000"},
                "the pool on the server");

    auto question = [](const widget_tree& t) {
        return box_says(t, "Confirm Delete", "Are you sure you want to delete this transponder?");
    };
    ASSERT_FALSE(menu_of("frame/top-bar", "Ku 1", "Delete").empty());
    ASSERT_TRUE(choose("Delete"));
    ASSERT_TRUE(wait_for(question, "the question"));
    save("confirm-delete", "Confirm Delete");
    ASSERT_TRUE(probe().click("Confirm Delete/7").ok) << "No";
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Confirm Delete"); }, "the box closed"));
    EXPECT_EQ(tree().moniker(2, "Ku 1"), moniker) << "No keeps the transponder";

    ASSERT_FALSE(menu_of("frame/top-bar", "Ku 1", "Delete").empty());
    ASSERT_TRUE(choose("Delete"));
    ASSERT_TRUE(wait_for(question, "the question again"));
    ASSERT_TRUE(probe().click("Confirm Delete/6").ok) << "Yes";
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Confirm Delete"); }, "the box closed"));
    expect_soon([&] { return tree().moniker(2, "Ku 1"); }, std::string(), "the transponder deleted");
    EXPECT_TRUE(tree().pools().empty()) << "with its pool";
    save("deleted");
}

// A satellite renamed on its General page, opened from the manager's list, shows its new name in that list
// and in the tree at once: the service tells no event of it, the sheet tells the satellite's UI.
TEST_F(segment_console, a_satellite_renamed_on_its_general_page_shows_its_new_name_in_the_managers_list) {
    com_ptr<IBandwidthManager> bandwidth = manager();
    ASSERT_TRUE(bandwidth);
    ASSERT_TRUE(frame_on(bandwidth.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* list = t.find("frame/view/list-view");
            return list && list->row("Segment bird");
        },
        "the satellite in the manager's list"));
    ASSERT_FALSE(menu_of("frame/view/list-view", "Segment bird", "Properties").empty());
    ASSERT_TRUE(choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* name = t.find("sheet/201");
            return name && name->visible() && name->text() == "Segment bird";
        },
        "the satellite's General page"));
    ASSERT_TRUE(retype("201", "Renamed bird"));
    ASSERT_TRUE(probe().click("sheet/ok").ok);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* list = t.find("frame/view/list-view");
            return !t.window("sheet") && list && list->row("Renamed bird") && !list->row("Segment bird");
        },
        "the new name in the manager's list"));
    save("renamed");
}

// The entries of the context menu the dump shows, "-" for separators.
std::vector<std::string> entries_of(const widget_node* menu) {
    std::vector<std::string> shown;
    if (menu)
        for (const auto& entry : menu->entries)
            shown.push_back(entry.separator ? "-" : entry.text);
    return shown;
}

// The satellite's frame shows its frequency view. A double click where nothing is shows the satellite's
// extent with its margin, [13.9991 GHz, 14.0369 GHz], over the view's width; a right click on the
// transponder there offers its menu with the view's "Zoom To", and "Create Pool" presets 1 MHz around the
// frequency under the click, which OK creates on the server.
TEST_F(segment_console, create_pool_in_the_satellite_view_is_preset_at_the_click) {
    com_ptr<ISatellite> bird = bound<ISatellite>(satellite);
    ASSERT_TRUE(bird);
    ASSERT_TRUE(frame_on(bird.get()));
    const std::string view = "frame/view/satellite_view";
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* drawn = t.find(view);
            return drawn && drawn->visible() && drawn->geometry().width > 100;
        },
        "the satellite's frequency view"));
    const krx::qt::testing::rect area = probe().last_dump().find(view)->geometry();
    click_options twice;
    twice.double_click = true;
    twice.at = krx::qt::testing::point{2, area.height - 2};
    ASSERT_TRUE(probe().click(view, twice).ok);
    save("extent");

    // Where the view puts the click: pixel x times the scale, less the offset, truncated.
    const int x = area.width * 3 / 5;
    const double base = 13999100000.0;
    const double scale = (14036900000.0 - base) / area.width;
    const auto anchor = static_cast<long long>(x * scale - -base);
    click_options right;
    right.button = mouse_button::right;
    right.at = krx::qt::testing::point{x, area.height / 2};
    ASSERT_TRUE(open_menu_with(view, right, "Create Pool"));
    EXPECT_EQ(entries_of(popup(probe().last_dump())),
              (std::vector<std::string>{"Zoom To", "-", "Create Pool", "-", "Delete", "-", "Properties"}));
    save("menu", "popup");
    ASSERT_TRUE(choose("Create Pool"));
    const std::string centre = krx::platform::to_utf8(bandwidth::text::frequency_text(anchor));
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* shown = t.find("sheet/206");
            return t.window("Create Pool") && shown && shown->visible() && shown->text() == centre &&
                   t.find("sheet/210")->text() == "1MHz";
        },
        "the sheet at " + centre));
    save("create-pool", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok").ok);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));
    expect_soon(
        [&] { return tree().pools(); },
        std::vector<std::string>{std::to_string(anchor - 500000) + "-" + std::to_string(anchor + 500000)},
        "the pool on the server");
}

// A container that lists the transponder (the test tree's folder, which holds what it is given): its row
// in the list view shows the columns Center and Width in the frequency format.
TEST_F(segment_console, a_transponders_columns_in_a_list_of_its_container) {
    com_ptr<ITransponder> transponder = bound<ITransponder>(tree().moniker(2, "Ku 1"));
    com_ptr<IContainer> folder = bound<IContainer>("uitest:folder");
    ASSERT_TRUE(transponder && folder);
    ASSERT_EQ(folder->Insert(transponder.get()), S_OK);
    ASSERT_TRUE(frame_on(folder.get()));
    const std::string list = "frame/view/list-view";
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* shown = t.find(list);
            return shown && shown->visible() && shown->row("Ku 1");
        },
        "the transponder in the folder's list"));
    // The list shows the transponder's cells after its name (captions over texts); the probe lists every
    // column of the view's rows.
    const krx::qt::testing::answer items = probe().request("items", {{"target", list}});
    ASSERT_TRUE(items.ok) << items.text;
    const auto listed = widget_tree::parse(items.text);
    ASSERT_TRUE(listed && !listed->windows.empty()) << items.text;
    const krx::qt::testing::view_row* row = listed->windows[0].row("Ku 1");
    ASSERT_TRUE(row) << items.text;
    EXPECT_EQ(row->texts, (std::vector<std::string>{"Ku 1", "14.018GHz", "36MHz"})) << items.text;
    save("listed");
}

// A pool's frame: its menu, its page reading back its range from the server, a width typed and applied
// by OK; the sheet opened again and the pool destroyed by the test meanwhile, OK shows the server's
// refusal in "Apply Failed".
TEST_F(segment_console, a_pools_page_reads_back_and_writes_its_range) {
    const std::string moniker = after(client_out({"pool"}), "pool");
    ASSERT_FALSE(moniker.empty());
    com_ptr<IPool> pool = bound<IPool>(moniker);
    ASSERT_TRUE(pool);
    ASSERT_TRUE(frame_on(pool.get()));
    const std::string name = "14.01GHz-14.03GHz";
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* bar = t.find("frame/top-bar");
            return bar && bar->row(name);
        },
        "the pool's item"));
    save("opened");
    EXPECT_EQ(menu_of("frame/top-bar", name, "Properties"),
              (std::vector<std::string>{"Delete", "-", "Properties"}));
    ASSERT_TRUE(choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* centre = t.find("sheet/206");
            return centre && centre->visible() && centre->text() == "14.02GHz" &&
                   t.find("sheet/210")->text() == "20MHz";
        },
        "the page with the pool's range"));
    save("page", "sheet");
    ASSERT_TRUE(retype("210", "10MHz"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.find("sheet/apply")->enabled(); }, "Apply enabled"));
    ASSERT_TRUE(probe().click("sheet/ok").ok);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));
    expect_soon([&] { return tree().pools(); }, std::vector<std::string>{"14015000000-14025000000"},
                "the range written");

    // The top bar keeps the name it read when the frame opened.
    const std::string written = "14.015GHz-14.025GHz";
    ASSERT_FALSE(menu_of("frame/top-bar", name, "Properties").empty());
    ASSERT_TRUE(choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* width = t.find("sheet/210");
            return width && width->visible() && width->text() == "10MHz";
        },
        "the page again"));
    ASSERT_TRUE(retype("206", "14.02GHz"));
    ASSERT_EQ(pool->Destroy(), S_OK);
    ASSERT_TRUE(probe().click("sheet/ok").ok);
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            return box_says(t, "Apply Failed", "The Pool, '" + written + "' was invalid.");
        },
        "the server's refusal"));
    save("refused", "Apply Failed");
    ASSERT_TRUE(probe().click("Apply Failed/1").ok);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Apply Failed"); }, "the box closed"));
    if (probe().last_dump().window("sheet")) {
        ASSERT_TRUE(probe().click("sheet/cancel").ok);
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed"));
    }
}

bool read_dword(const std::u16string& key, const std::u16string& name, DWORD& value) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    DWORD size = sizeof value;
    DWORD type = 0;
    const bool read = RegQueryValueExW(handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                       &size) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return read;
}

// A slot that allocator 0 of the test module took in the pool [14.01 GHz, 14.03 GHz): its frame's "Free"
// under "Free Slot"; No keeps it, Yes has the slot's allocator free it, and the slot leaves the pool.
TEST_F(segment_console, free_has_the_test_allocator_free_its_slot) {
    const std::u16string modems = u"Software\\Tarnwick\\KRX\\3.0\\BandwidthTestModems";
    ASSERT_EQ(client_out({"activate"}), "ok\n");
    ASSERT_FALSE(after(client_out({"pool"}), "pool").empty());
    ryn_test::set_dword(modems, u"Allocators", 1);
    ryn_test::set_text(modems + u"\\Placements", u"s0",
                       "slot,0 " + satellite + " 14010000000 14012000000 commit");
    DWORD placed = 1;
    ASSERT_TRUE(ryn_test::wait_until([&] { return read_dword(modems, u"Placeds0", placed); }))
        << server().err();
    ASSERT_EQ(placed, 0u);
    const inventory before = tree();
    ASSERT_EQ(before.fields(6), (std::vector<std::string>{"14010000000-14012000000 2"}))
        << "a committed slot";
    com_ptr<ISlot> slot = bound<ISlot>(before.moniker(6));
    ASSERT_TRUE(slot);
    ASSERT_TRUE(frame_on(slot.get()));
    const std::string name = "14.01GHz-14.012GHz";
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* bar = t.find("frame/top-bar");
            return bar && bar->row(name);
        },
        "the slot's item"));
    save("opened");

    EXPECT_EQ(menu_of("frame/top-bar", name, "Free"), (std::vector<std::string>{"Free"}));
    save("menu", "popup");
    auto question = [](const widget_tree& t) {
        return box_says(t, "Free Slot", "Are you sure you want to free this slot?");
    };
    ASSERT_TRUE(choose("Free"));
    ASSERT_TRUE(wait_for(question, "the question"));
    save("free-slot", "Free Slot");
    ASSERT_TRUE(probe().click("Free Slot/7").ok) << "No";
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Free Slot"); }, "the box closed"));
    EXPECT_EQ(tree().fields(6).size(), 1u) << "No keeps the slot";

    ASSERT_FALSE(menu_of("frame/top-bar", name, "Free").empty());
    ASSERT_TRUE(choose("Free"));
    ASSERT_TRUE(wait_for(question, "the question again"));
    ASSERT_TRUE(probe().click("Free Slot/6").ok) << "Yes";
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Free Slot"); }, "the box closed"));
    EXPECT_TRUE(ryn_test::wait_until([&] { return tree().fields(6).empty(); })) << "the slot freed";
    EXPECT_EQ(tree().pools(), (std::vector<std::string>{"14010000000-14030000000"})) << "its pool kept";
}

// How many modulators the up-converter's state holds; -1 when it does not read.
int modulators_of(IUpConverter* converter) {
    UPCONVERTERSTATE state{};
    if (FAILED(converter->ReadState(1, &state)))
        return -1;
    const int count = static_cast<int>(state.Modulators.Count);
    for (UINT i = 0; i < state.Modulators.Count; ++i)
        if (state.Modulators.Items[i])
            state.Modulators.Items[i]->Release();
    CoTaskMemFree(state.Modulators.Items);
    CoTaskMemFree(state.Data.Name);
    if (state.Object)
        state.Object->Release();
    return count;
}

class remove_console : public segment_console {
protected:
    // Modulator 0 of the test module placed in the up-converter ("mod,0 <up><how>" in its Placements),
    // and a frame on the converter whose view lists it (no plug-in here gives modems a UI): its row's text.
    void open_with_test_modulator(const std::string& how) {
        const std::u16string modems = u"Software\\Tarnwick\\KRX\\3.0\\BandwidthTestModems";
        ASSERT_EQ(client_out({"activate"}), "ok\n");
        const std::u16string modulator = modems + u"\\Modulators\\0";
        for (auto [name, value] : {std::pair{u"Frequency", 70000000ull}, std::pair{u"LimitBase", 50000000ull},
                                   std::pair{u"LimitTop", 90000000ull}})
            ryn_test::set_value(modulator, name, REG_QWORD, &value, sizeof value);
        ryn_test::set_dword(modulator, u"Bandwidth", 2000000);
        ryn_test::set_dword(modulator, u"Enable", 1);
        ryn_test::set_dword(modulator, u"Validity", 0x13);
        ryn_test::set_text(modems + u"\\Placements", u"m0", "mod,0 " + up + how);
        DWORD placed = 1;
        ASSERT_TRUE(ryn_test::wait_until([&] { return read_dword(modems, u"Placedm0", placed); }))
            << server().err();
        ASSERT_EQ(placed, 0u);
        converter = bound<IUpConverter>(up);
        ASSERT_TRUE(converter);
        ASSERT_EQ(modulators_of(converter.get()), 1);
        ASSERT_TRUE(frame_on(converter.get()));
        auto one_row = [](const widget_tree& t) {
            const widget_node* list = t.find("frame/view/list-view");
            return list && list->visible() && list->rows.size() == 1 && !list->rows[0].texts.empty();
        };
        ASSERT_TRUE(wait_for(one_row, "the modulator in the converter's view"));
        save("opened");
        row = probe().last_dump().find("frame/view/list-view")->rows[0].texts[0];
    }

    com_ptr<IUpConverter> converter;
    std::string row;
};

// The converter's view lists the test modulator, and its menu there holds the converter's "Remove" under
// "Remove Modulator"; No keeps it, Yes takes it out of the converter on the server.
TEST_F(remove_console, remove_takes_the_selected_modulator_out_of_its_converter) {
    ASSERT_NO_FATAL_FAILURE(open_with_test_modulator(""));
    EXPECT_EQ(menu_of("frame/view/list-view", row, "Remove"), (std::vector<std::string>{"Remove"}));
    save("menu", "popup");
    auto question = [](const widget_tree& t) {
        return box_says(t, "Remove Modulator",
                        "Are you sure you want to remove the selected modulator from this upconverter?");
    };
    ASSERT_TRUE(choose("Remove"));
    ASSERT_TRUE(wait_for(question, "the question"));
    save("remove-modulator", "Remove Modulator");
    ASSERT_TRUE(probe().click("Remove Modulator/7").ok) << "No";
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Remove Modulator"); }, "the box closed"));
    EXPECT_EQ(modulators_of(converter.get()), 1) << "No keeps the modulator";

    ASSERT_FALSE(menu_of("frame/view/list-view", row, "Remove").empty());
    ASSERT_TRUE(choose("Remove"));
    ASSERT_TRUE(wait_for(question, "the question again"));
    ASSERT_TRUE(probe().click("Remove Modulator/6").ok) << "Yes";
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Remove Modulator"); }, "the box closed"));
    expect_soon([&] { return modulators_of(converter.get()); }, 0, "the modulator removed");
}

// The listed object stops answering IKwsModulator (the test module plays one that is not a modulator):
// "Remove" asks first, then shows "Remove Modulator Failed" with the system's text of E_NOINTERFACE, and
// the converter keeps it.
TEST_F(remove_console, remove_of_an_object_that_is_not_a_modulator_shows_the_systems_text) {
    ASSERT_NO_FATAL_FAILURE(open_with_test_modulator(" disowned"));
    ASSERT_FALSE(menu_of("frame/view/list-view", row, "Remove").empty());
    ASSERT_TRUE(choose("Remove"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return box_says(t, "Remove Modulator",
                            "Are you sure you want to remove the selected modulator from this upconverter?");
        },
        "the question"));
    ASSERT_TRUE(probe().click("Remove Modulator/6").ok) << "Yes";
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* label = t.find("Remove Modulator Failed/qt_msgbox_label");
            return label && label->visible() && label->text().rfind("No such interface supported", 0) == 0;
        },
        "the failure with the system's text"));
    save("not-a-modulator", "Remove Modulator Failed");
    ASSERT_TRUE(probe().click("Remove Modulator Failed/1").ok) << "OK";
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Remove Modulator Failed"); },
                         "the failure closed"));
    EXPECT_EQ(modulators_of(converter.get()), 1) << "nothing removed";
}

// Whether the sheet's radio button is checked and the edits listed are the only enabled ones of the rows.
bool row_shown(const widget_tree& t, const std::string& radio, const std::vector<std::string>& enabled) {
    const widget_node* button = t.find("sheet/" + radio);
    if (!button || !button->visible() || !button->checked().value_or(false))
        return false;
    for (const char* id : {"1009", "221", "1006", "219", "1007", "220", "212", "216", "218"}) {
        const widget_node* control = t.find(std::string("sheet/") + id);
        if (!control ||
            control->enabled() != (std::find(enabled.begin(), enabled.end(), id) != enabled.end()))
            return false;
    }
    return true;
}

// The up-converter's page on its server record (IF 70 MHz): each preset row chosen in turn shows its
// references (the L-band row the local oscillator RF - 1.2 GHz), an oscillator typed moves the RF reference,
// and OK writes the record the page shows.
TEST_F(segment_console, the_up_converters_page_with_each_preset) {
    com_ptr<IUpConverter> converter = bound<IUpConverter>(up);
    ASSERT_TRUE(converter);
    ASSERT_TRUE(frame_on(converter.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* bar = t.find("frame/top-bar");
            return bar && bar->row("Up");
        },
        "the up-converter's item"));
    EXPECT_EQ(menu_of("frame/top-bar", "Up", "Properties"),
              (std::vector<std::string>{"Open", "-", "Delete", "-", "Properties"}));
    ASSERT_TRUE(choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return row_shown(t, "1003", {"1006", "219"}) && t.find("sheet/1006")->text() == "14GHz" &&
                   t.find("sheet/212")->text() == "70MHz" && t.find("sheet/216")->text() == "14GHz" &&
                   t.find("sheet/210")->text() == "72MHz" && t.find("sheet/213")->text() == "5dBm";
        },
        "the 70 MHz row"));
    save("70MHz", "sheet");
    struct preset {
        const char* radio;
        std::vector<std::string> enabled;
        const char* edit;
        const char* shows;
        const char* if_reference;
    };
    for (const preset& p : {preset{"1002", {"1009", "221"}, "1009", "12.8GHz", "1.2GHz"},
                            preset{"1004", {"1007", "220"}, "1007", "14GHz", "140MHz"},
                            preset{"1008", {"212", "216", "218"}, "216", "14GHz", "140MHz"}}) {
        ASSERT_TRUE(tick(p.radio)) << p.radio;
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                return row_shown(t, p.radio, p.enabled) &&
                       t.find(std::string("sheet/") + p.edit)->text() == p.shows &&
                       t.find("sheet/212")->text() == p.if_reference;
            },
            std::string("the row of ") + p.radio));
        save(std::string("row-") + p.radio, "sheet");
    }
    ASSERT_TRUE(tick("1002"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return row_shown(t, "1002", {"1009", "221"});
        },
        "L-band"));
    ASSERT_TRUE(retype("1009", "13GHz"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/216")->text() == "14.2GHz"; },
                         "the RF reference from the oscillator"));
    save("oscillator", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok").ok);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));
    expect_soon([&] { return tree().of(4, "Up"); }, std::string("0 1200000000 14200000000 72000000 500"),
                "the record written");
}

// The down-converter's page, read from its state at depth 0 (70 MHz row, no power limit), written on the
// 140 MHz row inverted.
TEST_F(segment_console, the_down_converters_page_from_its_state) {
    com_ptr<IDownConverter> lnb = bound<IDownConverter>(down);
    ASSERT_TRUE(lnb);
    ASSERT_TRUE(frame_on(lnb.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* bar = t.find("frame/top-bar");
            return bar && bar->row("Down");
        },
        "the down-converter's item"));
    EXPECT_EQ(menu_of("frame/top-bar", "Down", "Properties"),
              (std::vector<std::string>{"Open", "-", "Delete", "-", "Properties"}));
    ASSERT_TRUE(choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return row_shown(t, "1003", {"1006", "219"}) && t.find("sheet/1006")->text() == "11.7GHz" &&
                   !t.find("sheet/213");
        },
        "the down-converter's 70 MHz row"));
    save("down-70MHz", "sheet");
    ASSERT_TRUE(tick("1004"));
    ASSERT_TRUE(tick("220"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return row_shown(t, "1004", {"1007", "220"}) && t.find("sheet/1007")->text() == "11.7GHz" &&
                   t.find("sheet/220")->checked().value_or(false);
        },
        "the 140 MHz row inverted"));
    save("down-140MHz", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok").ok);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));
    expect_soon([&] { return tree().of(4, "Down"); }, std::string("1 140000000 11700000000 72000000"),
                "the record written");
}

// ---- The event log view ----

const widget_node* event_list(const widget_tree& t) {
    return t.find("frame/view/event-list");
}

// The message texts (fifth column) of the event list's rows, from the first that starts with from on.
std::vector<std::string> messages_from(const widget_tree& t, const std::string& from) {
    std::vector<std::string> out;
    if (const widget_node* list = event_list(t))
        for (const auto& row : list->rows) {
            const std::string text = row.texts.size() > 4 ? row.texts[4] : "";
            if (!out.empty() || text.rfind(from, 0) == 0)
                out.push_back(text);
        }
    return out;
}

class events_console : public inventory_console {
protected:
    // A frame on the server showing its event log's view (a double click on its tile).
    void open_event_view() {
        com_ptr<IObjectService> service;
        std::string step;
        ASSERT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step), S_OK) << step;
        ASSERT_TRUE(frame_on(service.get()));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                return t.find("frame/view/list-view") && t.find("frame/view/list-view")->row("Event Log");
            },
            "the server's services"));
        click_options twice;
        twice.item = "Event Log";
        twice.double_click = true;
        krx::qt::testing::answer last;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            return (last = probe().click("frame/view/list-view", twice)).ok;
        })) << last.text;
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return event_list(t) && event_list(t)->visible(); },
                             "the event list"));
    }
};

// The bandwidth database events of a segment made by a client (its satellite named "a<b&c"), and two
// records of the deprecated kind, listed in the server's event log view with the plug-in's lines and
// colour; the view's export of them reads back as XML, the name escaped.
TEST_F(events_console, the_event_log_view_lists_the_bandwidth_events) {
    ASSERT_FALSE(after(client_out({"segment", "a<b&c"}), "satellite").empty());
    const auto old = krx::testing::run_program("bandwidth_console_client", {"ryn:\\\\localhost", "old"}, {},
                                               environment());
    ASSERT_EQ(old.exit_code, 0) << old.err;
    ASSERT_NO_FATAL_FAILURE(open_event_view());
    const std::vector<std::string> expected = {
        "'satellite' created: name = a<b&c, operator = not specified, contact = not specified, tx-rf-center "
        "= "
        "14.25GHz, translation = 2.3GHz, optimal-fit-threshold = 0Hz, minimum-fragment-size = 0Hz, location "
        "= "
        "0:0'0\",0:0'0\"",
        "'transponder' created: name = Ku 1, range = 14GHz-14.036GHz, translation = 0Hz, gain-attenuation = "
        "0dBm",
        "'antenna' created: name = Dish, operator = not specified, contact = not specified, rx-gain = 0dB, "
        "visibility = 11GHz-15GHz, bw-restriction = ",
        "'up-converter' created: name = Up, inversion = Normal, if-reference = 70MHz, rf-reference = 14GHz, "
        "bandwidth = 72MHz, power-limit = 5dBm",
        "'down-converter' created: name = Down, inversion = Normal, if-reference = 70MHz, rf-reference = "
        "11.7GHz, bandwidth = 72MHz",
        // The deprecated kind's records.
        "'up-converter' created: inversion = Inverted, if-reference = 70MHz, rf-reference = 14GHz, bandwidth "
        "= "
        "36MHz, power-limit = -1dBm",
        "Changed the property 'location' from '1:2'3\",4:5'6\"' to '7:8'9\",10:11'12\"'.",
    };
    // The event log stores what it is sent on a thread of its own; the view follows.
    ASSERT_TRUE(
        wait_for([&](const widget_tree& t) { return messages_from(t, "'satellite' created") == expected; },
                 "the bandwidth events with the plug-in's lines"));
    {
        const auto& rows = event_list(probe().last_dump())->rows;
        ASSERT_EQ(rows.size(), expected.size() + 1) << "after the log's own start";
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].backgrounds, std::vector<std::string>(5, "#80ffff")) << i << " in 0xFFFF80";
    }
    save("listed");

    const std::string path = root() + "/events.xml";
    click_options right;
    right.button = mouse_button::right;
    right.item = "Event View";
    ASSERT_TRUE(open_menu_with("frame/top-bar", right, "Export..."));
    ASSERT_TRUE(choose("Export..."));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("file_chooser/fileNameEdit"); },
                         "the file chooser"));
    ASSERT_TRUE(probe().key("file_chooser/fileNameEdit", "Ctrl+A").ok);
    ASSERT_TRUE(probe().type("file_chooser/fileNameEdit", path).ok);
    ASSERT_TRUE(probe().key("file_chooser/fileNameEdit", "Return").ok);
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            return box_says(t, "Export Event Log", "8 events written to " + path + ".");
        },
        "the count of the events written"));
    ASSERT_TRUE(probe().click("Export Event Log/1").ok);
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Export Event Log"); }, "the box closed"));
    const auto text = utf16_file(path);
    ASSERT_TRUE(text) << "a UTF-16LE file with its byte-order mark";
    std::vector<ryn_ui_testing::exported_event> events;
    std::string error;
    ASSERT_TRUE(ryn_ui_testing::read_export(*text, events, error)) << error;
    // Each type element: the kind's label, then the operation's element.
    const std::string current = "\"Bandwidth Database Event\"";
    const std::string deprecated = "\"Bandwidth Database Event (deprecated)\"";
    EXPECT_EQ(events, (std::vector<ryn_ui_testing::exported_event>{
                          {"\"Event Log Service Started\"", ""},
                          {current + "satellite-created", "ryn:\\\\,Bandwidth.Manager.1"},
                          {current + "transponder-created", events[2].source},
                          {current + "antenna-created", events[2].source},
                          {current + "up-converter-created", events[4].source},
                          {current + "down-converter-created", events[4].source},
                          {deprecated + "up-converter-created", ""},
                          {deprecated + "antenna-changed", ""}}));
    EXPECT_EQ(events[2].source.rfind("bw:satellite,", 0), 0u) << events[2].source;
    EXPECT_EQ(events[4].source.rfind("bw:antenna,", 0), 0u) << events[4].source;
    EXPECT_NE(text->find(u"<name>a&lt;b&amp;c</name>"), std::u16string::npos) << "the name escaped";
}

} // namespace
