// The antenna's RF tree in the real console: the real server with the bandwidth module, the event log and
// the test module's modems, registered as run.sh registers them; the segment made by a client of the test
// (bandwidth_client), a second up converter and a placed modulator made by the test. A frame on the
// antenna shows the tree; a second frame on the second up converter lists its modulator, which the probe
// drags from that list (KRX-Ctrls' view) onto the first up converter of the tree (the plug-in's view): the
// server holds it there and the tree's row comes with the server's event. A modulator dragged onto the
// down converter is refused. Each step saved as a PNG (build/screenshots/bandwidth_ui_console_test/<test>/).
#include <tarnview/testing/console_harness.h>

#include <Bandwidth/bandwidth.h>
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <win/combaseapi.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace rf_tree_console_tests {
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

// The modulators an up converter holds on the server; -1 when its state does not read.
int held_modulators(IUpConverter* converter) {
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

// A value of the test modems' key, once it is there.
bool modems_value(const std::u16string& name, DWORD& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\BandwidthTestModems", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return false;
    DWORD size = sizeof value;
    DWORD type = 0;
    const bool found = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                        &size) == ERROR_SUCCESS &&
                       type == REG_DWORD;
    RegCloseKey(key);
    return found;
}

class rf_tree_console : public console_harness {
protected:
    std::vector<std::string> services() const override {
        return {"Tallog", "Bandwidth", "BandwidthTestModems", "UiTestTree"};
    }
    void SetUp() override {
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        const std::string list = root() + "/bandwidth_ui.list";
        std::ofstream(list) << "bandwidth-console.so\n";
        const auto registered =
            krx::testing::run_program(KRX_REGISTER_MODULES, {list}, {},
                                      environment({{"KRX_BUILD_DIR", ryn_test::build_folder().string()}}));
        ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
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

TEST_F(rf_tree_console, a_modulator_dragged_from_another_converters_list_joins_the_up_converter) {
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
    const std::u16string modems = u"Software\\Tarnwick\\KRX\\3.0\\BandwidthTestModems";
    const std::u16string modulator = modems + u"\\Modulators\\0";
    for (auto [name, value] : {std::pair{u"Frequency", 70000000ull}, std::pair{u"LimitBase", 50000000ull},
                               std::pair{u"LimitTop", 90000000ull}})
        ryn_test::set_value(modulator, name, REG_QWORD, &value, sizeof value);
    ryn_test::set_dword(modulator, u"Bandwidth", 2000000);
    ryn_test::set_dword(modulator, u"Enable", 1);
    ryn_test::set_dword(modulator, u"Validity", 0x13);
    ryn_test::set_text(modems + u"\\Placements", u"m0", "mod,0 " + second_moniker);
    DWORD placed = 1;
    ASSERT_TRUE(ryn_test::wait_until([&] { return modems_value(u"Placedm0", placed); })) << server().err();
    ASSERT_EQ(placed, 0u) << second_moniker;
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
}

} // namespace
} // namespace rf_tree_console_tests
