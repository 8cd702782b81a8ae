// pelc's XOLM node in the real console: the real server with PEL and Tallog, in a network namespace of the
// test's own, a QX410L node declared through the manager and played by unitsim, which offers a raw
// configuration image of many blocks. A frame opened through IFrame on the node shows its tree, parameter
// view and columns and its menu; its sheet's General page writes one edit that this process reads back from
// the server; its Configurations page makes a stored configuration and backs the unit up into it, the
// progress dialog shown in the middle of the transfer (the unit fallen silent) and ended by Cancel, then a
// backup that runs to its end; its Security page grants this process's user Full Control, which this
// process then reads through ISecureObject2. Every step is checked in the probe's dump and saved as a PNG
// (build/screenshots/pelc_console_test/<test>/). Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include "own_network.h"

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <system/krx.h>
#include <win/message.h>
#include <win/security.h>
#include <xolm/unit_config.h>
#include <xolm/xolm.h>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;

const std::string unit = "127.0.0.2";
// A raw image (no container) of twelve blocks: the unit can fall silent well before its end.
const std::size_t image_size = 12 * 1024 - 100;

bool in_own_network() {
    static const bool entered = xolm_test::enter_own_network();
    return entered;
}

std::vector<std::string> first_texts(const widget_node* view) {
    std::vector<std::string> out;
    if (view)
        for (const auto& row : view->rows)
            out.push_back(row.texts.empty() ? "" : row.texts[0]);
    return out;
}

bool has(const std::vector<std::string>& texts, const std::string& wanted) {
    return std::find(texts.begin(), texts.end(), wanted) != texts.end();
}

// The shown window holding the call-progress bar, or null.
const widget_node* progress_window(const widget_tree& t) {
    for (const auto& window : t.windows)
        if (window.visible() && window.find("1903"))
            return &window;
    return nullptr;
}

std::string user_name() {
    const passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_name : "root";
}

std::string narrow(const WCHAR* text) {
    std::string out;
    for (const WCHAR* c = text; c && *c; ++c)
        out += static_cast<char>(*c);
    return out;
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
    std::string out = narrow(text);
    LocalFree(text);
    return out;
}

struct grant {
    BYTE type;
    ACCESS_MASK mask;
    std::string sid;
    bool operator==(const grant&) const = default;
};

// The entries of the DACL the server holds for the object, read through ISecureObject2; nullopt when it
// cannot be read.
std::optional<std::vector<grant>> server_dacl(IUnknown* object) {
    com_ptr<ISecureObject2> secure;
    if (!object || FAILED(object->QueryInterface(IID_ISecureObject2, secure.put_void())))
        return std::nullopt;
    std::vector<BYTE> bytes(4096);
    ULONG needed = 0;
    if (FAILED(secure->GetSecurity(DACL_SECURITY_INFORMATION, bytes.data(), static_cast<ULONG>(bytes.size()),
                                   &needed)) ||
        needed == 0 || needed > bytes.size() || !IsValidSecurityDescriptor(bytes.data()))
        return std::nullopt;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    std::vector<grant> out;
    if (!GetSecurityDescriptorDacl(bytes.data(), &present, &dacl, &defaulted) || !dacl)
        return out;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            return std::nullopt;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        LPWSTR text = nullptr;
        std::string sid;
        if (ConvertSidToStringSidW(&allowed->SidStart, &text)) {
            sid = narrow(text);
            LocalFree(text);
        }
        out.push_back({allowed->Header.AceType, allowed->Mask, sid});
    }
    return out;
}

class xolm_console : public console_harness {
protected:
    std::vector<std::string> services() const override { return {"Tallog", "PEL", "UiTestTree"}; }
    void SetUp() override {
        if (!in_own_network())
            GTEST_SKIP() << "cannot make a network namespace here";
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        // The console reads the plug-in list when it starts, at the first frame.
        const std::string list = root() + "/pelc.list";
        std::ofstream(list) << "pelc.so\n";
        const auto registered =
            krx::testing::run_program(KRX_REGISTER_MODULES, {list}, {},
                                      environment({{"KRX_BUILD_DIR", ryn_test::build_folder().string()}}));
        ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
        krx::testing::program_result first;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            first = manager({"write", "1", "LocalAddress=127.0.0.1", "Networks=1:1"});
            return first.exit_code == 0;
        })) << first.err;
        const std::string image = root() + "/image.bin";
        std::ofstream(image, std::ios::binary) << "S" << std::string(image_size - 1, 'x');
        m_sim.emplace("unitsim", std::vector<std::string>{"--qx410l", unit + "/1", "--base-port", "49152"});
        ASSERT_TRUE(tell("offer " + unit + " config-active " + image));
        const auto declared = manager({"declare", "0x34", unit, "0", "1", "hub"});
        ASSERT_EQ(declared.exit_code, 0) << declared.err << server().err();
    }
    void TearDown() override {
        // The console ends with its last frame: this fixture's references go first.
        m_frame.reset();
        m_node.reset();
        console_harness::TearDown();
        m_sim.reset();
    }

    krx::testing::program_result manager(const std::vector<std::string>& args) {
        std::vector<std::string> all{"ryn:\\\\localhost"};
        all.insert(all.end(), args.begin(), args.end());
        return krx::testing::run_program("pel_manager_client", all, {}, environment());
    }

    // A command to unitsim, and its "ok" (a generous while at most).
    bool tell(const std::string& line) {
        if (!m_sim->write_line(line))
            return false;
        const std::string wanted = "ok " + line.substr(0, line.find(' '));
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < give_up) {
            const std::string shown = m_sim->read_line();
            if (shown == wanted)
                return true;
            if (shown.rfind("error ", 0) == 0) {
                ADD_FAILURE() << line << ": " << shown;
                return false;
            }
        }
        ADD_FAILURE() << line << ": no answer";
        return false;
    }

    // A frame on the node, its tree shown, once the node's component is there.
    bool open_node_frame() {
        std::string step;
        const bool bound = ryn_test::wait_until([&] {
            return SUCCEEDED(
                krx::testing::bind_name(u"ryn:\\\\localhost\\pel:qx410l-127.0.0.2", m_node, &step));
        });
        EXPECT_TRUE(bound) << step;
        if (!bound)
            return false;
        m_frame = create_frame();
        return m_frame && SUCCEEDED(m_frame->Open(m_node.get())) && SUCCEEDED(m_frame->ShowTree(TRUE)) &&
               SUCCEEDED(m_frame->Show(TRUE));
    }

    // The node's menu (a right click on its item of the top bar) once it holds the entry wanted, opened
    // again while it does not; its entries as "text", "-" for separators.
    std::vector<std::string> node_menu(const std::string& node_row, const std::string& wanted) {
        click_options right;
        right.button = mouse_button::right;
        right.item = node_row;
        std::vector<std::string> shown;
        const bool found = ryn_test::wait_until([&] {
            if (!probe().click("frame/top-bar", right).ok ||
                !probe().wait_for([](const widget_tree& t) { return t.window("popup") != nullptr; }))
                return false;
            const auto* menu = probe().last_dump().window("popup");
            shown.clear();
            if (menu)
                for (const auto& entry : menu->entries)
                    shown.push_back(entry.separator ? "-" : entry.text);
            if (has(shown, wanted) && menu->entry(wanted)->enabled)
                return true;
            probe().key("popup", "Escape");
            probe().wait_for([](const widget_tree& t) { return t.window("popup") == nullptr; });
            return false;
        });
        EXPECT_TRUE(found) << "the menu with " << wanted << "; the last dump:\n" << probe().last_dump().text;
        return shown;
    }

    // The stored configurations as the server lists them, each "name|total bytes".
    std::vector<std::string> stored_configurations() {
        std::vector<std::string> out;
        com_ptr<IUnitConfigs> configurations;
        EXPECT_EQ(m_node->QueryInterface(IID_IUnitConfigs, configurations.put_void()), S_OK);
        if (!configurations)
            return out;
        ULONG count = 0;
        UNITCONFIG_INFO* items = nullptr;
        EXPECT_EQ(configurations->GetConfigurations(&count, &items), S_OK);
        for (ULONG i = 0; i < count && items; ++i) {
            unsigned long long total = 0;
            for (ULONG f = 0; f < items[i].Count && items[i].Items; ++f) {
                total += items[i].Items[f].Size;
                CoTaskMemFree(items[i].Items[f].Name);
            }
            std::string name;
            for (const char16_t* c = items[i].Name; c && *c; ++c)
                name += static_cast<char>(*c);
            out.push_back(name + "|" + std::to_string(total));
            CoTaskMemFree(items[i].Items);
            CoTaskMemFree(items[i].Name);
        }
        CoTaskMemFree(items);
        return out;
    }

    com_ptr<IXolmX> m_node;
    com_ptr<IFrame> m_frame;
    std::optional<krx::testing::peer_process> m_sim;
};

// The node, its menu and parameter view; the General page's edit applied and read back from the server; a
// stored configuration made on the Configurations page, a backup cancelled in the middle of its transfer
// and one that runs to its end, each as the server then lists it.
TEST_F(xolm_console, the_node_its_menu_view_and_sheet_reach_the_server) {
    ASSERT_TRUE(open_node_frame());
    std::string node_row;
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto tree = first_texts(t.find("frame/tree/tree-view"));
            const auto bottom = first_texts(t.find("frame/bottom-bar"));
            if (tree.size() != 1 || first_texts(t.find("frame/view/parameter-view")).empty())
                return false;
            node_row = tree[0];
            return has(bottom, "Type: QX410L") && has(bottom, "Address: " + unit);
        },
        "the node's tree, parameter view and columns"));
    save("node");

    const auto menu = node_menu(node_row, "Properties");
    const std::vector<std::string> commands{"Soft Reset",         "Firm Reset", "Hard Reset", "Save to Flash",
                                            "Force Registration", "-",          "Configure"};
    EXPECT_NE(std::search(menu.begin(), menu.end(), commands.begin(), commands.end()), menu.end())
        << probe().last_dump().text;
    save("menu", "popup");
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* tabs = t.find("sheet/tabs");
            const auto* minutes = t.find("sheet/1953");
            return tabs && tabs->text() == "General" && minutes && minutes->visible() &&
                   !minutes->text().empty();
        },
        "the General page"));
    save("general", "sheet");

    // Seven minutes and the front panel locked, applied: the server holds them in seconds.
    ASSERT_TRUE(probe().key("sheet/1953", "Ctrl+A"));
    ASSERT_TRUE(probe().type("sheet/1953", "7"));
    ASSERT_TRUE(probe().click("sheet/1934"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return t.find("sheet/1934")->checked() == true && t.find("sheet/apply")->enabled();
        },
        "the page's edits"));
    ASSERT_TRUE(probe().click("sheet/apply"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.find("sheet/apply")->enabled(); }, "applied"));
    XOLMDATA data{};
    ASSERT_EQ(m_node->ReadData(&data), S_OK);
    EXPECT_EQ(data.AutoHomeStateTimeout, 420u);
    EXPECT_EQ(data.FrontPanelLockout, 1);
    EXPECT_EQ(data.UnlockAlarmMask, 0);
    CoTaskMemFree(data.Name);
    CoTaskMemFree(data.Routes.Items);
    CoTaskMemFree(data.QosRules.Items);

    // A stored configuration made on the Configurations page.
    ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* tabs = t.find("sheet/tabs");
            const auto* list = t.find("sheet/1863");
            return tabs && tabs->text() == "Configurations" && list && list->visible() && list->rows.empty();
        },
        "the Configurations page"));
    ASSERT_TRUE(probe().click("sheet/1891"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("New Configuration/1405") != nullptr; },
                         "the New Configuration dialog"));
    ASSERT_TRUE(probe().type("New Configuration/1405", "Daytime"));
    save("new", "New Configuration");
    ASSERT_TRUE(probe().click("New Configuration/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return !t.window("New Configuration") &&
                   first_texts(t.find("sheet/1863")) == std::vector<std::string>{"Daytime"};
        },
        "the new configuration listed"));
    EXPECT_EQ(stored_configurations(), std::vector<std::string>{"Daytime|0"});
    save("configurations", "sheet");

    // A backup whose unit falls silent after a few blocks: the dialog shows the transfer in its middle,
    // and Cancel ends it with nothing stored.
    click_options on_row;
    on_row.item = "Daytime";
    ASSERT_TRUE(probe().click("sheet/1863", on_row));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/1895")->enabled(); },
                         "the commands enabled on the selected row"));
    ASSERT_TRUE(tell("silent " + unit + " 3"));
    ASSERT_TRUE(probe().click("sheet/1895"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* shown = progress_window(t);
            return shown && shown->find("1903")->field("value") != "0";
        },
        "the progress dialog in the middle of the transfer"));
    {
        const auto* shown = progress_window(probe().last_dump());
        EXPECT_EQ(shown->find("1904")->text(), "Reading...");
        EXPECT_EQ(shown->find("2")->text(), "Cancel");
    }
    // The call-progress dialog has neither a name nor a title: the first such shown window.
    save("backup-in-progress", "[0]");
    ASSERT_TRUE(probe().click("[0]/2"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !progress_window(t); }, "the dialog ended by Cancel"));
    EXPECT_EQ(stored_configurations(), std::vector<std::string>{"Daytime|0"}) << "nothing stored";
    ASSERT_TRUE(tell("silent " + unit + " off"));

    // The same backup to its end (the list read again after the first, its row chosen again): the page
    // lists the image's size, as the server does.
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.find("sheet/1895")->enabled(); },
                         "the list read again"));
    ASSERT_TRUE(probe().click("sheet/1863", on_row));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/1895")->enabled(); },
                         "the row chosen again"));
    ASSERT_TRUE(probe().click("sheet/1895"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* list = t.find("sheet/1863");
            return !progress_window(t) && list && list->rows.size() == 1 && list->rows[0].texts.size() > 1 &&
                   list->rows[0].texts[1] == std::to_string(image_size);
        },
        "the backup at its end, listed"));
    EXPECT_EQ(stored_configurations(), std::vector<std::string>{"Daytime|" + std::to_string(image_size)});
    save("backed-up", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed"));
}

// The node's Security page, the sheet's last: the user added with the node's default right (Full
// Control) is written to the server on OK, and this process then reads it through ISecureObject2.
TEST_F(xolm_console, the_security_page_changes_what_another_process_reads) {
    const std::string sid = own_sid();
    ASSERT_FALSE(sid.empty());
    ASSERT_TRUE(open_node_frame());
    const auto before = server_dacl(m_node.get());
    ASSERT_TRUE(before);
    ASSERT_TRUE(std::none_of(before->begin(), before->end(), [&](const grant& g) { return g.sid == sid; }));
    std::string node_row;
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto tree = first_texts(t.find("frame/tree/tree-view"));
            if (tree.size() != 1)
                return false;
            node_row = tree[0];
            return true;
        },
        "the node in the frame's tree"));
    node_menu(node_row, "Properties");
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return t.find("sheet/tabs") && t.find("sheet/tabs")->text() == "General";
        },
        "the sheet on its General page"));
    ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
    ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* rights = t.find("sheet/4005");
            // The node's rights from the default, the first ones the list has room for.
            const std::vector<std::string> first{
                "Full Control",    "Modify",           "Read",        "Read Access",
                "Terminal Access", "Write Properties", "Write Clock", "Global Alarm Reset"};
            const auto shown = first_texts(rights);
            return t.find("sheet/tabs")->text() == "Security" && shown.size() >= 3 &&
                   shown.size() <= first.size() && std::equal(shown.begin(), shown.end(), first.begin());
        },
        "the Security page with the node's rights"));
    save("security", "sheet");

    ASSERT_TRUE(probe().type("sheet/4002", user_name()));
    ASSERT_TRUE(probe().click("sheet/4003"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* rights = t.find("sheet/4005");
            const auto* apply = t.find("sheet/apply");
            return rights && rights->row("Full Control") && rights->row("Full Control")->texts.size() == 3 &&
                   rights->row("Full Control")->texts[1] == "Yes" && apply && apply->enabled();
        },
        "the user added with Full Control allowed"));
    save("security-user-added", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));

    const auto after = server_dacl(m_node.get());
    ASSERT_TRUE(after);
    std::vector<grant> expected = *before;
    expected.push_back({ACCESS_ALLOWED_ACE_TYPE, 0xFFFFF, sid});
    EXPECT_EQ(*after, expected);
}

} // namespace
