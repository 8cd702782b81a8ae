// The bandwidth plug-in's views in the real console, and the satellite's sheet: the real server with the
// bandwidth module, the event log and the test module's modems, registered as run.sh registers them; the
// segment made by a client of the test (bandwidth_client), a second up converter and a placed modulator made
// by the test. A frame on the antenna shows the tree; a second frame on the second up converter lists its
// modulator, which the probe drags from that list (KRX-Ctrls' view) onto the first up converter of the tree
// (the plug-in's view): the server holds it there and the tree's row comes with the server's event. A
// modulator dragged onto the down converter is refused, and "Remove" from the row's menu takes it out; once
// the modulator stops answering the server refuses it and "Drop Failed" shows its text. A
// frame on the satellite shows its frequency view; its "Properties" sheet's Transponders page deletes,
// changes and creates transponders and OK applies them to the server. On the frequency view the probe
// turns the wheel, rests the mouse on a pool for its tip, pans with the middle button and zooms to the pool
// from its menu; a frame opened again shows that range. A modulator placed in the up converter shows its
// carrier there, which moves when the modulator is retuned; resting on a carrier or a slot shows its tip,
// and a double-click zooms to what it hits. Each step saved as a PNG
// (build/screenshots/bandwidth_ui_console_test/<test>/).
#include <tarnview/testing/console_harness.h>

#include <Bandwidth/bandwidth.h>
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <win/combaseapi.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace views_console_tests {
namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;

// The text after "<tag> " on the first line of text that starts with it.
std::string field(const std::string& text, const std::string& tag) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(at, tag.size() + 1, tag + " ") == 0)
            return text.substr(at + tag.size() + 1, end - at - tag.size() - 1);
        at = end + 1;
    }
    return {};
}

// Runs use on the modulators an up converter holds on the server (its state at depth 1), unless that state
// does not read.
template <class Use>
void with_modulators(IUpConverter* converter, Use&& use) {
    UPCONVERTERSTATE state{};
    if (FAILED(converter->ReadState(1, &state)))
        return;
    use(state.Modulators);
    for (UINT i = 0; i < state.Modulators.Count; ++i)
        if (state.Modulators.Items[i])
            state.Modulators.Items[i]->Release();
    CoTaskMemFree(state.Modulators.Items);
    CoTaskMemFree(state.Data.Name);
    if (state.Object)
        state.Object->Release();
}

// The modulators an up converter holds on the server; -1 when its state does not read.
int held_modulators(IUpConverter* converter) {
    int count = -1;
    with_modulators(converter, [&](const MODULATORARRAY& held) { count = static_cast<int>(held.Count); });
    return count;
}

// Whether an up converter's first modulator answers for its state on the server.
bool first_modulator_answers(IUpConverter* converter) {
    bool answers = false;
    with_modulators(converter, [&](const MODULATORARRAY& held) {
        KWS_MOD_STATE read{};
        answers = held.Count > 0 && held.Items[0] && SUCCEEDED(held.Items[0]->GetKwsModState(&read));
        CoTaskMemFree(read.Extra.Data);
    });
    return answers;
}

const std::u16string modems_key = u"Software\\Tarnwick\\KRX\\3.0\\BandwidthTestModems";

// Test modulator 0 sending 2 MHz at frequency (its IF); the test module sets its state from this.
void set_modulator(unsigned long long frequency) {
    const std::u16string modulator = modems_key + u"\\Modulators\\0";
    for (auto [name, value] : {std::pair{u"Frequency", frequency}, std::pair{u"LimitBase", 50000000ull},
                               std::pair{u"LimitTop", 90000000ull}})
        ryn_test::set_value(modulator, name, REG_QWORD, &value, sizeof value);
    ryn_test::set_dword(modulator, u"Bandwidth", 2000000);
    ryn_test::set_dword(modulator, u"Enable", 1);
    ryn_test::set_dword(modulator, u"Validity", 0x13);
}

// A value of the test modems' key, once it is there.
bool modems_value(const std::u16string& name, DWORD& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, modems_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = sizeof value;
    DWORD type = 0;
    const bool found = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                        &size) == ERROR_SUCCESS &&
                       type == REG_DWORD;
    RegCloseKey(key);
    return found;
}

// The transponders of the satellite on the server, "<name> <base>-<top>" each, in the server's order.
std::vector<std::string> transponders_of(ISatellite* satellite) {
    std::vector<std::string> out;
    com_ptr<IEnumUnknown> all;
    if (FAILED(satellite->EnumTransponders(all.put())))
        return {"EnumTransponders failed"};
    for (;;) {
        com_ptr<IUnknown> item;
        com_ptr<ITransponder> transponder;
        if (all->Next(1, item.put(), nullptr) != S_OK ||
            FAILED(item->QueryInterface(IID_ITransponder, transponder.put_void())))
            break;
        TRANSPONDERDATA data{};
        if (FAILED(transponder->ReadData(&data)))
            return {"ReadData failed"};
        out.push_back(krx::platform::to_utf8(data.Name) + " " + std::to_string(data.RANGE.Base) + "-" +
                      std::to_string(data.RANGE.Top));
        CoTaskMemFree(data.Name);
    }
    return out;
}

class views_console : public console_harness {
protected:
    std::vector<std::string> services() const override {
        return {"Tallog", "Bandwidth", "BandwidthTestModems", "UiTestTree"};
    }

    // The client's output once it succeeded (the server's modules may still be starting).
    std::string client(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        krx::testing::program_result result;
        EXPECT_TRUE(ryn_test::wait_until([&] {
            result = krx::testing::run_program("bandwidth_client", all, {}, environment());
            return result.exit_code == 0;
        })) << args[0]
            << ": " << result.err << server().err();
        return result.out;
    }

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

    // The test module's placement NAME made from TEXT, once the module reports it placed.
    void place(const std::u16string& name, const std::string& text) {
        ryn_test::set_text(modems_key + u"\\Placements", name, text);
        DWORD placed = 1;
        ASSERT_TRUE(ryn_test::wait_until([&] { return modems_value(u"Placed" + name, placed); }))
            << server().err();
        ASSERT_EQ(placed, 0u) << text;
    }

    // A new segment whose up converter holds test modulator 0 on the air at IF 70 MHz (14 GHz).
    void place_modulator_on_a_segment(std::string& satellite) {
        ASSERT_EQ(client({"activate"}), "ok\n");
        const std::string made = client({"segment"});
        satellite = field(made, "satellite");
        const std::string up = field(made, "up");
        ASSERT_FALSE(up.empty()) << made;
        set_modulator(70000000);
        ASSERT_NO_FATAL_FAILURE(place(u"m0", "mod,0 " + up));
    }

    com_ptr<IFrame> frame_on(IUnknown* object) {
        com_ptr<IFrame> frame = create_frame();
        if (!frame || FAILED(frame->Open(object)) || FAILED(frame->Show(TRUE)))
            return {};
        return frame;
    }
};

// Rows of the tree, 20 pixels each, labels from 35 pixels right of their level's indent of 16.
krx::qt::testing::point on_label(int row, int level) {
    return {16 * level + 35 + 10, 20 * row + 10};
}

// The tree's rows as the probe dumps them (the labels of the rows shown); none without the tree.
std::vector<std::string> tree_rows(const widget_tree& t) {
    std::vector<std::string> out;
    if (const widget_node* tree = t.find("frame/view/rf_tree"); tree && tree->visible())
        for (const auto& row : tree->rows)
            out.push_back(row.texts.empty() ? std::string() : row.texts[0]);
    return out;
}

TEST_F(views_console, a_modulator_dragged_from_another_converters_list_joins_the_up_converter) {
    ASSERT_EQ(client({"activate"}), "ok\n");
    const std::string made = client({"segment"});
    const std::string up_name = field(made, "up");
    ASSERT_FALSE(up_name.empty()) << made;
    com_ptr<IUpConverter> up = bound<IUpConverter>(up_name);
    ASSERT_TRUE(up);
    com_ptr<IAntenna> antenna;
    ASSERT_EQ(up->GetParent(antenna.put()), S_OK);

    // A second up converter, and modulator 0 of the test module placed in it.
    std::u16string second_name = u"Up 2";
    UPCONVERTERDATA second_data{second_name.data(), 0, 70000000, 14000000000, 72000000, 500};
    com_ptr<IUpConverter> second;
    ASSERT_EQ(antenna->CreateUpConverter(&second_data, second.put()), S_OK);
    com_ptr<IMonikerSource> source;
    ASSERT_EQ(second->QueryInterface(IID_IMonikerSource, source.put_void()), S_OK);
    com_ptr<IMoniker> moniker;
    ASSERT_EQ(source->GetMoniker(moniker.put()), S_OK);
    com_ptr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    LPOLESTR display = nullptr;
    ASSERT_EQ(moniker->GetDisplayName(context.get(), nullptr, &display), S_OK);
    std::string second_moniker = krx::platform::to_utf8(display);
    CoTaskMemFree(display);
    if (const std::size_t slash = second_moniker.rfind('\\'); slash != std::string::npos)
        second_moniker = second_moniker.substr(slash + 1);
    set_modulator(70000000);
    ASSERT_NO_FATAL_FAILURE(place(u"m0", "mod,0 " + second_moniker));
    ASSERT_EQ(held_modulators(second.get()), 1);
    ASSERT_EQ(held_modulators(up.get()), 0);

    // The antenna's frame: its tree; the antenna's row expanded by its expander.
    ASSERT_TRUE(frame_on(antenna.get()));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return tree_rows(t) == std::vector<std::string>{"Dish"}; },
                 "the antenna's RF tree"));
    krx::qt::testing::click_options expander;
    expander.at = krx::qt::testing::point{8, 8};
    ASSERT_TRUE(probe().click("frame/view/rf_tree", expander).ok);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return tree_rows(t) == std::vector<std::string>{"Dish", "Up", "Up 2", "Down"};
        },
        "the converters under the antenna"));
    save("opened");

    // The second up converter's frame lists its modulator.
    ASSERT_TRUE(frame_on(second.get()));
    auto one_row = [](const widget_tree& t) {
        const widget_node* list = t.find("frame[1]/view/list-view");
        return list && list->visible() && list->rows.size() == 1 && !list->rows[0].texts.empty();
    };
    ASSERT_TRUE(wait_for(one_row, "the modulator in the second converter's view"));
    const std::string row = probe().last_dump().find("frame[1]/view/list-view")->rows[0].texts[0];
    save("second-frame", "frame[1]");

    // Onto the down converter (the last row: antenna, Up, Up 2, Down): refused.
    krx::qt::testing::drop_options on_down;
    on_down.at = on_label(3, 1);
    const krx::qt::testing::answer refused =
        probe().drag("frame[1]/view/list-view", row, "frame/view/rf_tree", on_down);
    EXPECT_FALSE(refused.ok) << refused.text;

    // Onto the first up converter: linked, held by the server, and its row comes with the event.
    krx::qt::testing::drop_options on_up;
    on_up.at = on_label(1, 1);
    const krx::qt::testing::answer dropped =
        probe().drag("frame[1]/view/list-view", row, "frame/view/rf_tree", on_up);
    ASSERT_TRUE(dropped.ok) << dropped.text;
    EXPECT_EQ(dropped.text, "link");
    EXPECT_TRUE(ryn_test::wait_until([&] { return held_modulators(up.get()) == 1; })) << server().err();
    std::vector<std::string> shown;
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            shown = tree_rows(t);
            return shown.size() == 5 && shown[2] != "Up 2";
        },
        "the modulator's row under the up converter"));
    EXPECT_EQ(shown[1], "Up");
    EXPECT_EQ(shown[2].rfind("Modulator", 0), 0u) << shown[2];
    EXPECT_EQ(shown[3], "Up 2");
    EXPECT_EQ(held_modulators(second.get()), 1) << "the other converter keeps it";
    save("dropped");

    // The row's menu (a right click on it) holds its converter's "Remove"; Yes takes the modulator out on
    // the server and the row goes with the event.
    krx::qt::testing::click_options right;
    right.button = krx::qt::testing::mouse_button::right;
    right.item = shown[2];
    ASSERT_TRUE(probe().click("frame/view/rf_tree", right).ok);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) != nullptr; }, "the row's menu"));
    std::vector<std::string> entries;
    for (const auto& entry : popup(probe().last_dump())->entries)
        entries.push_back(entry.separator ? "-" : entry.text);
    save("menu", "popup");
    ASSERT_NE(std::find(entries.begin(), entries.end(), "Remove"), entries.end())
        << ::testing::PrintToString(entries);
    ASSERT_TRUE(probe().choose("Remove").ok);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.window("Remove Modulator") != nullptr; },
                         "the question"));
    ASSERT_TRUE(probe().click("Remove Modulator/6").ok) << "Yes";
    EXPECT_TRUE(ryn_test::wait_until([&] { return held_modulators(up.get()) == 0; })) << server().err();
    EXPECT_TRUE(wait_for(
        [](const widget_tree& t) {
            return tree_rows(t) == std::vector<std::string>{"Dish", "Up", "Up 2", "Down"};
        },
        "the row gone with the event"));
    save("removed");

    // A modulator that stopped answering: the server refuses to take it, its text shows under "Drop Failed"
    // and neither the server's converters nor the tree change.
    ryn_test::set_dword(modems_key + u"\\Modulators\\0", u"Failing", 1);
    ASSERT_TRUE(ryn_test::wait_until([&] { return !first_modulator_answers(second.get()); }))
        << server().err();
    const krx::qt::testing::answer failing =
        probe().drag("frame[1]/view/list-view", row, "frame/view/rf_tree", on_up);
    ASSERT_TRUE(failing.ok) << failing.text;
    std::string told;
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const widget_node* label = t.find("Drop Failed/qt_msgbox_label");
            told = label ? label->text() : "";
            return !told.empty();
        },
        "the server's refusal"));
    EXPECT_EQ(told, "The object invoked has disconnected from its clients.");
    save("drop-failed", "Drop Failed");
    ASSERT_TRUE(probe().click("Drop Failed/1").ok);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Drop Failed"); }, "the box closed"));
    EXPECT_EQ(held_modulators(up.get()), 0);
    EXPECT_EQ(held_modulators(second.get()), 1);
    EXPECT_EQ(tree_rows(probe().last_dump()), (std::vector<std::string>{"Dish", "Up", "Up 2", "Down"}));
}

// The satellite's frame shows its frequency view; "Properties" opens its sheet, whose Transponders page
// lists the server's transponders; one deleted (after "Confirm Delete"), one renamed and one created
// through their own sheet, and OK applies all three to the server.
TEST_F(views_console, the_satellite_view_and_its_transponders_page_on_the_server) {
    const std::string made = client({"segment"});
    const std::string satellite_name = field(made, "satellite");
    ASSERT_FALSE(satellite_name.empty()) << made;
    com_ptr<ISatellite> satellite = bound<ISatellite>(satellite_name);
    ASSERT_TRUE(satellite);
    std::u16string third = u"Ku 3";
    TRANSPONDERDATA third_data{third.data(), RANGE{14200000000, 14236000000}, 0, 0};
    com_ptr<ITransponder> made_third;
    ASSERT_EQ(satellite->CreateTransponder(&third_data, made_third.put()), S_OK);
    auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    ASSERT_EQ(sorted(transponders_of(satellite.get())),
              (std::vector<std::string>{"Ku 1 14000000000-14036000000", "Ku 3 14200000000-14236000000"}));

    ASSERT_TRUE(frame_on(satellite.get()));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* view = t.find("frame/view/satellite_view");
            const widget_node* bar = t.find("frame/top-bar");
            return view && view->visible() && bar && bar->row("Segment bird");
        },
        "the satellite's frequency view"));
    save("satellite-view");

    // Its menu's "Properties": the sheet, stepped to its Transponders page.
    krx::qt::testing::click_options right;
    right.button = krx::qt::testing::mouse_button::right;
    right.item = "Segment bird";
    ASSERT_TRUE(probe().click("frame/top-bar", right).ok);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) != nullptr; }, "the satellite's menu"));
    save("menu", "popup");
    ASSERT_TRUE(probe().choose("Properties").ok);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/tabs") != nullptr; }, "the sheet"));
    for (int step = 0; step < 3; ++step) {
        const std::optional<widget_tree> shown = probe().dump();
        ASSERT_TRUE(shown);
        const widget_node* tabs = shown->find("sheet/tabs");
        if (tabs && tabs->text() == "Transponders")
            break;
        ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab").ok);
    }
    auto listed = [](const std::vector<std::string>& names) {
        return [names](const widget_tree& t) {
            const widget_node* list = t.find("sheet/213");
            if (!list || !list->visible() || list->rows.size() != names.size())
                return false;
            for (std::size_t i = 0; i < names.size(); ++i)
                if (list->rows[i].texts.empty() || list->rows[i].texts[0] != names[i])
                    return false;
            return true;
        };
    };
    ASSERT_TRUE(wait_for(listed({"Ku 1", "Ku 3"}), "the server's transponders on the page"));
    save("transponders", "sheet");

    // "Ku 1" deleted.
    krx::qt::testing::click_options on_row;
    on_row.item = "Ku 1";
    ASSERT_TRUE(probe().click("sheet/213", on_row).ok);
    ASSERT_TRUE(probe().click("sheet/217").ok);
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.window("Confirm Delete") != nullptr; }, "the question"));
    ASSERT_TRUE(probe().click("Confirm Delete/6").ok) << "Yes";
    ASSERT_TRUE(wait_for(listed({"Ku 3"}), "the row deleted"));

    // "Ku 3" renamed through "Modify", which opens the same sheet over its entry.
    on_row.item = "Ku 3";
    ASSERT_TRUE(probe().click("sheet/213", on_row).ok);
    ASSERT_TRUE(probe().click("sheet/215").ok);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* name = t.find("Create Transponder/201");
            return name && name->visible() && name->text() == "Ku 3";
        },
        "the entry's sheet"));
    ASSERT_TRUE(probe().key("Create Transponder/201", "Ctrl+A").ok);
    ASSERT_TRUE(probe().type("Create Transponder/201", "Ku 3b").ok);
    ASSERT_TRUE(probe().click("Create Transponder/ok").ok);
    ASSERT_TRUE(wait_for(listed({"Ku 3b"}), "the row renamed"));

    // A new one through its creation sheet.
    ASSERT_TRUE(probe().click("sheet/214").ok);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.window("Create Transponder") != nullptr; },
                         "the creation sheet"));
    save("create-transponder", "Create Transponder");
    const std::string created = "Create Transponder";
    for (const auto& [control, text] :
         {std::pair{"201", "Ku 2"}, std::pair{"206", "14.1GHz"}, std::pair{"207", "36MHz"}}) {
        ASSERT_TRUE(probe().key(created + "/" + control, "Ctrl+A").ok) << control;
        ASSERT_TRUE(probe().type(created + "/" + control, text).ok) << control;
    }
    ASSERT_TRUE(probe().click(created + "/ok").ok);
    ASSERT_TRUE(wait_for(listed({"Ku 2", "Ku 3b"}), "the new row before the later one"));
    save("edited", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok").ok);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));
    std::vector<std::string> now;
    EXPECT_TRUE(ryn_test::wait_until([&] {
        now = sorted(transponders_of(satellite.get()));
        return now ==
               std::vector<std::string>{"Ku 2 14082000000-14118000000", "Ku 3b 14200000000-14236000000"};
    })) << ::testing::PrintToString(now);
}

// A drawn item of the satellite view as the dump shows it, from the view's top left; none when it is not.
std::optional<krx::qt::testing::rect> drawn_in_view(const widget_tree& t, const std::string& name) {
    const widget_node* view = t.find("frame/view/satellite_view");
    const view_row* row = view && view->visible() ? view->row(name) : nullptr;
    if (!row)
        return std::nullopt;
    const krx::qt::testing::rect at = view->geometry();
    return krx::qt::testing::rect{row->geometry.x - at.x, row->geometry.y - at.y, row->geometry.width,
                                  row->geometry.height};
}

// The satellite view with the mouse: the wheel zooms out and in around the pointer, resting on the pool
// shows its tip, the middle button pans, "Zoom To" from the pool's menu shows the pool, and a frame opened
// again on the satellite shows the range the closed one showed.
TEST_F(views_console, the_satellite_view_zooms_pans_tips_and_keeps_its_range) {
    const std::string made = client({"segment"});
    const std::string satellite_name = field(made, "satellite");
    ASSERT_FALSE(satellite_name.empty()) << made;
    ASSERT_FALSE(field(client({"pool"}), "pool").empty());
    com_ptr<ISatellite> satellite = bound<ISatellite>(satellite_name);
    ASSERT_TRUE(satellite);
    com_ptr<IFrame> frame = frame_on(satellite.get());
    ASSERT_TRUE(frame);
    const std::string view = "frame/view/satellite_view";
    const std::string pool = "Ku 1 pool 1";
    krx::qt::testing::rect shown{};
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto p = drawn_in_view(t, pool);
            const auto ku = drawn_in_view(t, "Ku 1");
            if (!p || !ku || p->width < 50)
                return false;
            shown = *p;
            return true;
        },
        "the pool in the satellite view"));
    save("opened");
    const int width = probe().last_dump().find(view)->geometry().width;
    const int centre = shown.x + shown.width / 2;
    const krx::qt::testing::pointer_options on_pool{.at = krx::qt::testing::point{centre, shown.y + 5}};

    // Away from the user the view shows 1.25 times the span, towards it 0.8 times, around the pointer.
    struct turn {
        int notches;
        double ratio;
    };
    for (const turn& step : {turn{1, 0.8}, turn{-2, 1.25}}) {
        const int before = shown.width;
        ASSERT_TRUE(probe().wheel(view, step.notches, on_pool).ok);
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const auto p = drawn_in_view(t, pool);
                if (!p || std::abs(p->width - before * step.ratio) > 3 ||
                    std::abs(p->x + p->width / 2 - centre) > 3)
                    return false;
                shown = *p;
                return true;
            },
            "the pool zoomed by " + std::to_string(step.notches) + " notches"));
    }
    save("zoomed");

    ASSERT_TRUE(probe().hover(view, on_pool).ok);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* tip = t.window("info_tip");
            return tip && tip->visible() && tip->row("pool@14.02GHz") &&
                   tip->row("Bandwidth:\t20MHz\nAvailable:\t20MHz\n");
        },
        "the pool's tip"));
    save("tip", "info_tip");

    // The middle button drags the range along with the pointer.
    const int moved = -width / 8;
    ASSERT_TRUE(probe()
                    .mouse_drag(view, krx::qt::testing::point{centre + moved, shown.y + 5},
                                krx::qt::testing::mouse_button::middle, on_pool)
                    .ok);
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto p = drawn_in_view(t, pool);
            return p && std::abs(p->x - (shown.x + moved)) <= 3 && std::abs(p->width - shown.width) <= 1;
        },
        "the range panned"));
    save("panned");

    krx::qt::testing::click_options right;
    right.button = krx::qt::testing::mouse_button::right;
    right.at = krx::qt::testing::point{centre + moved, shown.y + 5};
    ASSERT_TRUE(open_menu_with(view, right, "Zoom To"));
    ASSERT_TRUE(probe().choose("Zoom To").ok);
    // The pool with a margin of 1/40 of its span on each side.
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto p = drawn_in_view(t, pool);
            if (!p || std::abs(p->x - width / 42) > 2 || std::abs(p->width - width * 40 / 42) > 3)
                return false;
            shown = *p;
            return true;
        },
        "the pool zoomed to"));
    save("zoomed-to");

    // A frame not yet shown keeps the console, which ends once idle, and its view settings while the
    // first one closes; it then opens on the satellite.
    com_ptr<IFrame> next = create_frame();
    ASSERT_TRUE(next);
    close_frame(frame);
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.find("frame/view/satellite_view"); },
                         "the frame closed"));
    ASSERT_EQ(next->Open(satellite.get()), S_OK);
    ASSERT_EQ(next->Show(TRUE), S_OK);
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto p = drawn_in_view(t, pool);
            return p && std::abs(p->x - shown.x) <= 1 && std::abs(p->width - shown.width) <= 1;
        },
        "the range shown again"));
    save("reopened");
}

// A modulator placed in the up converter makes a carrier the view draws: 2 MHz at 14 GHz (its IF at the
// converter's reference), the left edge of Ku 1.
TEST_F(views_console, a_placed_modulators_carrier_is_drawn_in_the_satellite_view) {
    std::string satellite_name;
    ASSERT_NO_FATAL_FAILURE(place_modulator_on_a_segment(satellite_name));
    com_ptr<ISatellite> satellite = bound<ISatellite>(satellite_name);
    ASSERT_TRUE(satellite);
    ASSERT_TRUE(frame_on(satellite.get()));
    // Ku 1 spans 36 MHz: the carrier is 2/36 of its width, centred on its left edge.
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto c = drawn_in_view(t, "carrier 1");
            const auto ku = drawn_in_view(t, "Ku 1");
            return c && ku && std::abs(c->x + c->width / 2 - ku->x) <= 2 &&
                   std::abs(c->width - ku->width * 2.0 / 36.0) <= 2;
        },
        "the carrier in the satellite view"));
    save("carrier");

    // Retuned 10 MHz up, the modulator's carrier is a new one at 14.01 GHz: the old one goes, the new one
    // is drawn 10/36 of Ku 1 further right with its 2 MHz.
    set_modulator(80000000);
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto c = drawn_in_view(t, "carrier 1");
            const auto ku = drawn_in_view(t, "Ku 1");
            return c && ku && !drawn_in_view(t, "carrier 2") &&
                   std::abs(c->x + c->width / 2 - (ku->x + ku->width * 10.0 / 36.0)) <= 2 &&
                   std::abs(c->width - ku->width * 2.0 / 36.0) <= 2;
        },
        "the retuned carrier in the satellite view"));
    save("retuned");
}

// Resting on a carrier and on a slot shows their tips (the test allocator has no UI: "unknown"); a
// double-click zooms to what it hits with the 1/40 margin, and on empty space shows the whole extent again.
TEST_F(views_console, the_satellite_view_tips_carriers_and_slots_and_zooms_to_them_on_a_double_click) {
    std::string satellite_name;
    ASSERT_NO_FATAL_FAILURE(place_modulator_on_a_segment(satellite_name));
    ASSERT_FALSE(field(client({"pool"}), "pool").empty());
    ryn_test::set_dword(modems_key, u"Allocators", 1);
    ASSERT_NO_FATAL_FAILURE(place(u"s0", "slot,0 " + satellite_name + " 14020000000 14022000000 commit"));
    com_ptr<ISatellite> satellite = bound<ISatellite>(satellite_name);
    ASSERT_TRUE(satellite);
    ASSERT_TRUE(frame_on(satellite.get()));
    const std::string view = "frame/view/satellite_view";
    const std::string carrier = "carrier 1";
    const std::string slot = "Ku 1 pool 1 slot 1";
    krx::qt::testing::rect ku{}, on_carrier{}, on_slot{};
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto k = drawn_in_view(t, "Ku 1");
            const auto c = drawn_in_view(t, carrier);
            const auto s = drawn_in_view(t, slot);
            if (!k || !c || !s || c->width < 10 || s->width < 10)
                return false;
            ku = *k, on_carrier = *c, on_slot = *s;
            return true;
        },
        "the carrier and the slot in the satellite view"));
    save("opened");
    const int width = probe().last_dump().find(view)->geometry().width;
    // Inside the carrier's trapezoid just above its base; inside the slot just below its top.
    const krx::qt::testing::point carrier_point{on_carrier.x + on_carrier.width / 2,
                                                on_carrier.y + on_carrier.height - 3};
    const krx::qt::testing::point slot_point{on_slot.x + on_slot.width / 2, on_slot.y + 5};

    struct tip_case {
        krx::qt::testing::point at;
        std::string title;
        std::string body;
        std::string step;
    };
    const tip_case tips[] = {
        {carrier_point, "carrier@14GHz", "Bandwidth:\t2MHz\nMax-EbN0:\t0dB\nAvg-EbN0:\t0dB\nMin-EbN0:\t0dB\n",
         "carrier-tip"},
        {slot_point, "slot@14.021GHz", "Bandwidth:\t2MHz\nAllocator:\tunknown\n", "slot-tip"},
    };
    for (const tip_case& c : tips) {
        ASSERT_TRUE(probe().hover(view, {.at = c.at}).ok);
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const widget_node* tip = t.window("info_tip");
                return tip && tip->visible() && tip->row(c.title) && tip->row(c.body);
            },
            "the tip " + c.title));
        save(c.step, "info_tip");
    }

    // A double-click on the carrier shows it with 1/40 of its span on each side; one on empty space (the
    // label strip below the plot) the whole extent again, as the view opened; one on the slot the slot.
    auto fills_the_view = [&](const std::string& name) {
        return [&, name](const widget_tree& t) {
            const auto r = drawn_in_view(t, name);
            return r && std::abs(r->x - width / 42) <= 2 && std::abs(r->width - width * 40 / 42) <= 3;
        };
    };
    krx::qt::testing::click_options twice;
    twice.double_click = true;
    twice.at = carrier_point;
    ASSERT_TRUE(probe().click(view, twice).ok);
    ASSERT_TRUE(wait_for(fills_the_view(carrier), "the carrier zoomed to"));
    save("carrier-zoomed");

    twice.at = krx::qt::testing::point{width / 2, probe().last_dump().find(view)->geometry().height - 3};
    ASSERT_TRUE(probe().click(view, twice).ok);
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto k = drawn_in_view(t, "Ku 1");
            return k && std::abs(k->x - ku.x) <= 1 && std::abs(k->width - ku.width) <= 1;
        },
        "the extent shown after a double-click on empty space"));
    save("extent");

    twice.at = slot_point;
    ASSERT_TRUE(probe().click(view, twice).ok);
    ASSERT_TRUE(wait_for(fills_the_view(slot), "the slot zoomed to"));
    save("slot-zoomed");
}

} // namespace
} // namespace views_console_tests
