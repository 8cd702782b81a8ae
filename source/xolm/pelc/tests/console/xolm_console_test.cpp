// pelc's XOLM node in the real console: the real server with PEL and Tallog, in a network namespace of the
// test's own, a QX410L node declared through the manager and played by unitsim, which offers a raw
// configuration image of many blocks. A frame opened through IFrame on the node shows its tree, parameter
// view and columns and its menu; its sheet's General page writes one edit that this process reads back from
// the server; its Configurations page makes a stored configuration and backs the unit up into it, the
// progress dialog shown in the middle of the transfer (the unit fallen silent) and ended by Cancel, then a
// backup that runs to its end; its Security page grants this process's user Full Control, which this
// process then reads through ISecureObject2. The General page's Routes and QoS rules dialogs edit a row in
// its cells (RYN.ui, registered too, gives the editable lists their editors), refuse a text under its cell,
// export, import and refuse a bad file, and their rows reach the server by Apply. Restore writes the image
// to the unit's file its options ask for, each combination; a command's status window shows while the
// unit keeps the server waiting. Every step is checked in the probe's dump and saved as a PNG
// (build/screenshots/pelc_console_test/<test>/). Skipped where no namespace can be made.
#include <tarnview/testing/console_harness.h>

#include "configurations_console.h"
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
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;
using krx::qt::testing::point;

const std::string unit = "127.0.0.2";
// A raw image (no container) of twelve blocks: the unit can fall silent well before its end.
const std::size_t image_size = 12 * 1024 - 100;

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

std::string sid_text(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return {};
    std::string out = narrow(text);
    LocalFree(text);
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
    if (!LookupAccountNameW(nullptr, account.c_str(), sid, &sid_bytes, domain, &domain_chars, &use))
        return {};
    return sid_text(sid);
}

struct grant {
    BYTE type;
    ACCESS_MASK mask;
    std::string sid;
    BYTE audit_flags = 0; // SUCCESSFUL_ACCESS_ACE_FLAG, FAILED_ACCESS_ACE_FLAG
    bool operator==(const grant&) const = default;
};

// The parts named by what of the descriptor the server holds for the object, read through ISecureObject2;
// nullopt when it cannot be read.
std::optional<std::vector<BYTE>> server_descriptor(IUnknown* object, SECURITY_INFORMATION what) {
    com_ptr<ISecureObject2> secure;
    if (!object || FAILED(object->QueryInterface(IID_ISecureObject2, secure.put_void())))
        return std::nullopt;
    std::vector<BYTE> bytes(4096);
    ULONG needed = 0;
    if (FAILED(secure->GetSecurity(what, bytes.data(), static_cast<ULONG>(bytes.size()), &needed)) ||
        needed == 0 || needed > bytes.size() || !IsValidSecurityDescriptor(bytes.data()))
        return std::nullopt;
    bytes.resize(needed);
    return bytes;
}

// The entries of the server's DACL or SACL for the object; nullopt when it cannot be read.
std::optional<std::vector<grant>> server_acl(IUnknown* object, SECURITY_INFORMATION what) {
    auto bytes = server_descriptor(object, what);
    if (!bytes)
        return std::nullopt;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    std::vector<grant> out;
    const BOOL read = what == SACL_SECURITY_INFORMATION
                          ? GetSecurityDescriptorSacl(bytes->data(), &present, &acl, &defaulted)
                          : GetSecurityDescriptorDacl(bytes->data(), &present, &acl, &defaulted);
    if (!read || !acl)
        return out;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace))
            return std::nullopt;
        auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        const BYTE audit_flags =
            what == SACL_SECURITY_INFORMATION
                ? entry->Header.AceFlags & (SUCCESSFUL_ACCESS_ACE_FLAG | FAILED_ACCESS_ACE_FLAG)
                : 0;
        out.push_back({entry->Header.AceType, entry->Mask, sid_text(&entry->SidStart), audit_flags});
    }
    return out;
}

std::optional<std::vector<grant>> server_dacl(IUnknown* object) {
    return server_acl(object, DACL_SECURITY_INFORMATION);
}

// Gives the object a DACL of one entry allowing sid every right. On a node that has no descriptor yet the
// server makes one, owned by this process's user.
HRESULT guard_for(IUnknown* object, const std::string& sid) {
    com_ptr<ISecureObject2> secure;
    if (HRESULT hr = object->QueryInterface(IID_ISecureObject2, secure.put_void()); FAILED(hr))
        return hr;
    const std::u16string text(sid.begin(), sid.end());
    PSID binary = nullptr;
    if (!ConvertStringSidToSidW(text.c_str(), &binary))
        return E_INVALIDARG;
    BYTE acl_bytes[256];
    auto* acl = reinterpret_cast<PACL>(acl_bytes);
    SECURITY_DESCRIPTOR absolute;
    std::vector<BYTE> relative(1024);
    DWORD length = static_cast<DWORD>(relative.size());
    const bool made = InitializeAcl(acl, sizeof acl_bytes, ACL_REVISION) &&
                      AddAccessAllowedAce(acl, ACL_REVISION, 0xFFFFF, binary) &&
                      InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) &&
                      SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE) &&
                      MakeSelfRelativeSD(&absolute, relative.data(), &length);
    LocalFree(binary);
    if (!made)
        return E_FAIL;
    return secure->SetSecurity(DACL_SECURITY_INFORMATION, relative.data(), length, 0);
}

// The SID of the server's owner of the object, as text; "" when there is none or it cannot be read.
std::string server_owner(IUnknown* object) {
    auto bytes = server_descriptor(object, OWNER_SECURITY_INFORMATION);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!bytes || !GetSecurityDescriptorOwner(bytes->data(), &owner, &defaulted) || !owner)
        return {};
    return sid_text(owner);
}

// The node's record as the server holds it, read from this process.
struct node_record {
    XOLMDATA data{};
    explicit node_record(IXolmX* node) { EXPECT_EQ(node->ReadData(&data), S_OK); }
    ~node_record() {
        CoTaskMemFree(data.Name);
        CoTaskMemFree(data.Routes.Items);
        CoTaskMemFree(data.QosRules.Items);
    }
    node_record(const node_record&) = delete;
    node_record& operator=(const node_record&) = delete;
};

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class xolm_console : public console_harness {
protected:
    xolm_console() { own_network = true; }
    std::vector<std::string> services() const override { return {"Tallog", "PEL", "UiTestTree"}; }
    void SetUp() override {
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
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
    bool tell(const std::string& line) { return tell_unitsim(*m_sim, line); }

    // The next line unitsim prints that holds text (a generous while at most), or "".
    std::string sim_line(const std::string& text) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < give_up) {
            const std::string shown = m_sim->read_line();
            if (shown.find(text) != std::string::npos)
                return shown;
        }
        return {};
    }

    // The node's sheet from its menu in the frame's tree, moved on to its last page, Security, which fits
    // the sheet as its General page left it: the sheet keeps its size, the lists' columns end within them.
    void open_security_page() {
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
                return t.find("sheet/tabs") && t.find("sheet/tabs")->text() == "General" && t.window("sheet");
            },
            "the sheet on its General page"));
        const auto general = probe().last_dump().window("sheet")->geometry();
        ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
        ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
        // Every column's right edge within its list.
        const auto columns_fit = [](const widget_node* list) {
            const widget_node* header = list ? list->header() : nullptr;
            if (!header || header->rows.empty())
                return false;
            const auto& last = header->rows.back().geometry;
            return last.x + last.width <= header->geometry().x + header->geometry().width;
        };
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const auto* rights = t.find("sheet/4005");
                // The node's rights from the default, the first ones the list has room for.
                const std::vector<std::string> first{
                    "Full Control",    "Modify",           "Read",        "Read Access",
                    "Terminal Access", "Write Properties", "Write Clock", "Global Alarm Reset"};
                const auto shown = first_texts(rights);
                return t.find("sheet/tabs")->text() == "Security" && shown.size() >= 3 &&
                       shown.size() <= first.size() &&
                       std::equal(shown.begin(), shown.end(), first.begin()) && rights->header() &&
                       first_texts(rights->header()) ==
                           std::vector<std::string>{"Permission", "Allow", "Deny"};
            },
            "the Security page with the node's rights"));
        const widget_tree& shown = probe().last_dump();
        EXPECT_EQ(shown.window("sheet")->geometry(), general) << "the sheet grew";
        EXPECT_TRUE(columns_fit(shown.find("sheet/4001"))) << shown.text;
        EXPECT_TRUE(columns_fit(shown.find("sheet/4005"))) << shown.text;
    }

    // Cancels the advanced sheet, then the node's.
    void cancel_both_sheets(const std::string& advanced) {
        ASSERT_TRUE(probe().click(advanced + "/cancel"));
        ASSERT_TRUE(
            wait_for([&](const widget_tree& t) { return !t.window(advanced); }, "the advanced sheet closed"));
        ASSERT_TRUE(probe().click("sheet/cancel"));
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed"));
    }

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
    std::vector<std::string> stored_configurations() { return stored_configurations_of(m_node.get()); }

    // The node's sheet on its General page, from the node's menu.
    bool open_sheet() {
        std::string node_row;
        if (!open_node_frame() || !wait_for(
                                      [&](const widget_tree& t) {
                                          const auto tree = first_texts(t.find("frame/tree/tree-view"));
                                          if (tree.size() != 1)
                                              return false;
                                          node_row = tree[0];
                                          return true;
                                      },
                                      "the node in the frame's tree"))
            return false;
        node_menu(node_row, "Properties");
        return probe().choose("Properties") &&
               wait_for(
                   [](const widget_tree& t) {
                       const auto* minutes = t.find("sheet/1953");
                       const auto* icon = t.find("sheet/1851");
                       return icon && icon->field("pixmap") == "32x32" && t.find("sheet/tabs") &&
                              t.find("sheet/tabs")->text() == "General" && minutes && minutes->visible();
                   },
                   "the sheet on its General page");
    }

    // Opens a cell of a dialog's editable list as the user does (a press on the row, then on the cell)
    // and gives it text, committed with Return. widths: the list's columns.
    bool edit_cell(const std::string& list, std::size_t row, const std::vector<int>& widths, int column,
                   const std::string& text) {
        click_options on_cell;
        const auto place = [&](const widget_tree& t) {
            const auto* shown = t.find(list);
            if (!shown || shown->rows.size() <= row)
                return false;
            // The middle of the column's heading, as the header shows it (the widths made are drawn at the
            // font's scale); the first column (the check box's) as wide as it shows.
            const auto& first = shown->rows[row].geometry;
            const auto* header = shown->header();
            if (!header || header->rows.size() != widths.size())
                return false;
            const auto& section = header->rows[static_cast<std::size_t>(column)].geometry;
            on_cell.at = point{section.x - shown->geometry().x + section.width / 2,
                               first.y - shown->geometry().y + first.height / 2};
            return true;
        };
        if (!wait_for(place, "the row to edit") || !probe().click(list, on_cell) ||
            !wait_for([&](const widget_tree& t) { return t.find(list)->rows[row].selected; },
                      "the row chosen"))
            return false;
        const std::string editor = list + "/cell_text";
        if (!probe().click(list, on_cell) || !wait_for(
                                                 [&](const widget_tree& t) {
                                                     const auto* shown = t.find(editor);
                                                     return shown && shown->visible();
                                                 },
                                                 "the cell's editor"))
            return false;
        return probe().key(editor, "Ctrl+A") && probe().type(editor, text) && probe().key(editor, "Return");
    }

    // A file chosen in the file chooser that the button opened.
    bool choose_file(const std::string& button, const std::string& path) {
        return choose_file_with(probe(), button, path);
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
    // The list is read from the server while the probe is served: its row is there once it is read.
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            return !t.find("sheet/1895")->enabled() && t.find("sheet/1863")->row("Daytime");
        },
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

// The node's Security page, the sheet's last. The node holds no descriptor (its descriptor has no DACL:
// nothing is checked), which the page shows as Everyone allowed every right. The user added with the
// node's default right (Full Control) is written to the server on OK with Everyone's entry, and this
// process then reads both through ISecureObject2.
TEST_F(xolm_console, the_security_page_changes_what_another_process_reads) {
    const std::string sid = own_sid();
    const std::string everyone = "S-1-1-0";
    ASSERT_FALSE(sid.empty());
    ASSERT_TRUE(open_node_frame());
    ASSERT_EQ(server_dacl(m_node.get()), std::vector<grant>{}) << "no DACL";
    ASSERT_NO_FATAL_FAILURE(open_security_page());
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* rights = t.find("sheet/4005");
            return first_texts(t.find("sheet/4001")) == std::vector<std::string>{"Everyone"} && rights &&
                   rights->row("Full Control") && rights->row("Full Control")->texts.size() == 3 &&
                   rights->row("Full Control")->texts[1] == "Yes";
        },
        "Everyone allowed every right"));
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

    EXPECT_EQ(server_dacl(m_node.get()), (std::vector<grant>{{ACCESS_ALLOWED_ACE_TYPE, 0xFFFFF, everyone},
                                                             {ACCESS_ALLOWED_ACE_TYPE, 0xFFFFF, sid}}));
}

// The node asks for the owner, auditing and advanced pages: the Security page's Advanced button opens the
// sheet of every entry, which lists the page's entries as they stand (a user added, not yet written);
// cancelling both writes nothing.
TEST_F(xolm_console, the_security_pages_advanced_button_lists_the_entries_as_they_stand) {
    ASSERT_TRUE(open_node_frame());
    const auto before = server_dacl(m_node.get());
    ASSERT_TRUE(before);
    ASSERT_NO_FATAL_FAILURE(open_security_page());
    ASSERT_TRUE(probe().type("sheet/4002", user_name()));
    ASSERT_TRUE(probe().click("sheet/4003"));
    const std::string user_suffix = "\\" + user_name();
    // Everyone stands for the node's missing DACL.
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto names = first_texts(t.find("sheet/4001"));
            return names.size() == 2 && names[0] == "Everyone" && names.back().ends_with(user_suffix);
        },
        "the user added to the page"));
    ASSERT_TRUE(probe().click("sheet/4010"));
    // The node's UI names no object, so the sheet's caption is the plain one.
    const std::string advanced = "Advanced Security Settings";
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* entries = t.find(advanced + "/4101");
            if (!entries || entries->rows.size() != 2)
                return false;
            return std::any_of(entries->rows.begin(), entries->rows.end(), [&](const auto& row) {
                return row.texts.size() == 4 && row.texts[0] == "Allow" &&
                       row.texts[1].ends_with(user_suffix) && row.texts[2] == "Full Control" &&
                       row.texts[3] == "<not inherited>";
            });
        },
        "the advanced sheet with the added user's entry"));
    save("advanced-security", advanced);
    ASSERT_NO_FATAL_FAILURE(cancel_both_sheets(advanced));
    EXPECT_EQ(server_dacl(m_node.get()), before);
}

// The advanced sheet's Auditing page reads the server's audit list (the server asks only READ_CONTROL to
// read it; the node, guarded by this process first, has none yet) and its Apply writes that list alone; the
// Owner page's Apply writes the owner alone, refusing one this user does not hold. This process reads each
// back through ISecureObject2.
TEST_F(xolm_console, the_auditing_and_owner_pages_write_their_part_alone) {
    const std::string sid = own_sid();
    const std::string administrators = "S-1-5-32-544";
    ASSERT_FALSE(sid.empty());
    ASSERT_TRUE(open_node_frame());
    ASSERT_EQ(guard_for(m_node.get(), sid), S_OK);
    const auto dacl = server_dacl(m_node.get());
    ASSERT_EQ(dacl, (std::vector<grant>{{ACCESS_ALLOWED_ACE_TYPE, 0xFFFFF, sid}}));
    EXPECT_EQ(server_acl(m_node.get(), SACL_SECURITY_INFORMATION), std::vector<grant>{});
    const std::string owner = server_owner(m_node.get());
    ASSERT_EQ(owner, sid);
    ASSERT_NO_FATAL_FAILURE(open_security_page());
    ASSERT_TRUE(probe().click("sheet/4010"));
    const std::string advanced = "Advanced Security Settings";
    ASSERT_TRUE(wait_for([&](const widget_tree& t) { return t.find(advanced + "/4101") != nullptr; },
                         "the advanced sheet"));
    ASSERT_TRUE(probe().key(advanced + "/tabs", "Ctrl+Tab"));
    // Read, so not read-only: the name field takes a principal.
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* tabs = t.find(advanced + "/tabs");
            const auto* name = t.find(advanced + "/4002");
            return tabs && tabs->text() == "Auditing" && name && name->enabled() &&
                   first_texts(t.find(advanced + "/4001")).empty();
        },
        "the Auditing page with no entries, editable"));
    ASSERT_TRUE(probe().type(advanced + "/4002", user_name()));
    ASSERT_TRUE(probe().click(advanced + "/4003"));
    ASSERT_TRUE(
        wait_for([&](const widget_tree& t) { return first_texts(t.find(advanced + "/4001")).size() == 1; },
                 "the user added to the audit list"));
    click_options full_control;
    full_control.item = "Full Control";
    ASSERT_TRUE(probe().click(advanced + "/4005", full_control));
    ASSERT_TRUE(probe().click(advanced + "/4006"));
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* rights = t.find(advanced + "/4005");
            const auto* row = rights ? rights->row("Full Control") : nullptr;
            const auto* apply = t.find(advanced + "/apply");
            return row && row->texts.size() == 3 && row->texts[1] == "Yes" && row->texts[2].empty() &&
                   apply && apply->enabled();
        },
        "Full Control audited on success"));
    save("advanced-auditing", advanced);
    ASSERT_TRUE(probe().click(advanced + "/apply"));
    const std::vector<grant> audits{{SYSTEM_AUDIT_ACE_TYPE, 0xFFFFF, sid, SUCCESSFUL_ACCESS_ACE_FLAG}};
    EXPECT_TRUE(
        ryn_test::wait_until([&] { return server_acl(m_node.get(), SACL_SECURITY_INFORMATION) == audits; }));
    EXPECT_EQ(server_dacl(m_node.get()), dacl);
    EXPECT_EQ(server_owner(m_node.get()), owner);

    ASSERT_TRUE(probe().key(advanced + "/tabs", "Ctrl+Tab"));
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* tabs = t.find(advanced + "/tabs");
            const auto* current = t.find(advanced + "/4201");
            return tabs && tabs->text() == "Owner" && current &&
                   current->text().ends_with("\\" + user_name());
        },
        "the Owner page naming the current owner"));
    // An account this user is not and does not hold: the server refuses it, the owner stays.
    ASSERT_TRUE(probe().type(advanced + "/4202", "daemon"));
    ASSERT_TRUE(probe().click(advanced + "/apply"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.window("Security") != nullptr; }, "the refusal"));
    EXPECT_EQ(probe().last_dump().find("Security/qt_msgbox_label")->text(),
              "The owner could not be changed. This security ID may not be assigned as the owner of this "
              "object.");
    ASSERT_TRUE(probe().click("Security/1"));
    ASSERT_TRUE(wait_for([&](const widget_tree& t) { return !t.window("Security") && t.window(advanced); },
                         "the box closed, the sheet open"));
    EXPECT_EQ(server_owner(m_node.get()), owner);
    // A group this user holds.
    ASSERT_TRUE(probe().key(advanced + "/4202", "Ctrl+A"));
    ASSERT_TRUE(probe().type(advanced + "/4202", "Administrators"));
    ASSERT_TRUE(probe().click(advanced + "/apply"));
    EXPECT_TRUE(ryn_test::wait_until([&] { return server_owner(m_node.get()) == administrators; }));
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* current = t.find(advanced + "/4201");
            return current && current->text() == "BUILTIN\\Administrators";
        },
        "the Owner page naming the new owner"));
    save("advanced-owner", advanced);
    EXPECT_EQ(server_dacl(m_node.get()), dacl);
    EXPECT_EQ(server_acl(m_node.get(), SACL_SECURITY_INFORMATION), audits);
    ASSERT_NO_FATAL_FAILURE(cancel_both_sheets(advanced));
    EXPECT_EQ(server_dacl(m_node.get()), dacl);
}

// A cell given a text.
struct cell_edit {
    int column;
    std::string text;
};

// The Routes and QoS rules dialogs of the General page, which share their shape.
struct rule_list {
    const char* name;
    std::string before; // a control of the page clicked first, "" for none
    std::string button; // on the General page
    std::string title;  // of the dialog
    std::vector<int> widths;
    std::vector<cell_edit> edits; // of a row inserted, each taken
    cell_edit refused;            // then refused under its cell, the row as it was
    std::string refusal;          // its text
    std::vector<std::string> row; // the row as then shown, from its second column
    std::string extension;        // of its files
    std::string line;             // as exported, without its line end
    std::string bad_line;         // a line that does not read
    std::string refusal_of_line;  // its text
    std::function<void(const XOLMDATA&)> read_back;
};

// On the General page, each list's dialog: a row inserted and edited in its cells, one text refused under
// its cell; the row exported to a file, deleted, imported back; a file with a bad line refused under
// "Operation Failed", the list as it was; OK and Apply, then the server holds the row.
TEST_F(xolm_console, routes_and_qos_rules_are_edited_in_their_cells_filed_and_applied) {
    const std::vector<rule_list> lists{
        {"routes",
         "",
         "1954",
         "Routes",
         {20, 96, 96, 96, 64, 64, 64, 64},
         {{1, "10.9.0.0"}, {2, "255.255.0.0"}, {3, "192.168.1.1"}},
         {3, "300.1.1.1"},
         "integer overflow",
         {"10.9.0.0", "255.255.0.0", "192.168.1.1"},
         "routes",
         "false, 10.9.0.0, 255.255.0.0, 192.168.1.1, 0, false, false, false",
         // A separator missing.
         "true, 10.1.0.0 255.255.0.0",
         "line 2: Expected an array.",
         [](const XOLMDATA& d) {
             ASSERT_EQ(d.Routes.Count, 1u);
             EXPECT_EQ(d.Routes.Items[0].Network, 0x0A090000u);
             EXPECT_EQ(d.Routes.Items[0].Mask, 0xFFFF0000u);
             EXPECT_EQ(d.Routes.Items[0].Gateway, 0xC0A80101u);
         }},
        {"qos-rules",
         "1967",
         "1968",
         "QOS Rules",
         {20, 96, 64, 96, 64, 64, 48, 80, 80, 48, 48},
         {{1, "10.0.0.0/8"}, {6, "3"}, {8, "2Mbps"}},
         {8, "5000000Kbps"},
         "integer overflow",
         {"10.0.0.0/8"},
         "qos-rules",
         "false, 10.0.0.0/8, 0/65535, 0.0.0.0/0, 0/65535, None, 3, 32Kbps/2Mbps, false, false",
         // A rate past 32 bits.
         "false, 10.0.0.0/8, 0/65535, 0.0.0.0/0, 0/65535, None, 3, 32Kbps/5000000Kbps, false, false",
         "line 2: integer overflow",
         [](const XOLMDATA& d) {
             EXPECT_EQ(d.QosEnable, 1);
             ASSERT_EQ(d.QosRules.Count, 1u);
             EXPECT_EQ(d.QosRules.Items[0].SourceAddress, 0x0A000000u);
             EXPECT_EQ(d.QosRules.Items[0].SourceMask, 8u);
             EXPECT_EQ(d.QosRules.Items[0].Priority, 3u);
             EXPECT_EQ(d.QosRules.Items[0].MaxBW, 2000000u);
         }},
    };
    ASSERT_TRUE(open_sheet());
    for (const rule_list& l : lists) {
        SCOPED_TRACE(l.name);
        const std::string list = l.title + "/" + (l.title == "Routes" ? "1954" : "1964");
        if (!l.before.empty()) {
            ASSERT_TRUE(probe().click("sheet/" + l.before));
            ASSERT_TRUE(wait_for([&](const widget_tree& t) { return t.find("sheet/" + l.button)->enabled(); },
                                 "the dialog's button enabled"));
        }
        ASSERT_TRUE(probe().click("sheet/" + l.button));
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const auto* shown = t.find(list);
                return shown && shown->visible() && shown->rows.empty();
            },
            "the dialog with its empty list"));
        click_options right;
        right.button = mouse_button::right;
        ASSERT_TRUE(probe().click(list, right));
        ASSERT_TRUE(
            wait_for([](const widget_tree& t) { return t.window("popup") != nullptr; }, "the list's menu"));
        ASSERT_TRUE(probe().choose("Insert"));
        ASSERT_TRUE(
            wait_for([&](const widget_tree& t) { return t.find(list)->rows.size() == 1; }, "a row inserted"));
        for (const cell_edit& e : l.edits) {
            ASSERT_TRUE(edit_cell(list, 0, l.widths, e.column, e.text)) << e.text;
            ASSERT_TRUE(wait_for(
                [&](const widget_tree& t) {
                    const auto& texts = t.find(list)->rows[0].texts;
                    const auto* editor = t.find(list + "/cell_text");
                    return texts.size() > static_cast<std::size_t>(e.column) && texts[e.column] == e.text &&
                           !(editor && editor->visible());
                },
                "the cell taken"))
                << e.text;
        }
        save(std::string(l.name) + "-edited", l.title);
        ASSERT_TRUE(edit_cell(list, 0, l.widths, l.refused.column, l.refused.text));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* shown = t.find("help_popup");
                return shown && shown->visible();
            },
            "the refusal under the cell"));
        EXPECT_EQ(probe().last_dump().find("help_popup")->text(), l.refusal);
        {
            // Under the cell refused, the row as it was.
            const auto* shown = probe().last_dump().find(list);
            const auto under = probe().last_dump().find("help_popup")->geometry();
            const auto& first = shown->rows[0].geometry;
            EXPECT_GE(under.y, first.y + first.height);
            EXPECT_LT(under.y, first.y + 2 * first.height);
            EXPECT_EQ(std::vector<std::string>(shown->rows[0].texts.begin() + 1,
                                               shown->rows[0].texts.begin() + 1 + l.row.size()),
                      l.row);
        }
        save(std::string(l.name) + "-refused", l.title);
        save(std::string(l.name) + "-refusal", "help_popup");

        // Exported, deleted, imported back.
        const std::string file = root() + "/hub." + l.extension;
        ASSERT_TRUE(choose_file(l.title + "/1970", file));
        ASSERT_TRUE(ryn_test::wait_until([&] { return file_text(file) == l.line + "\r\n"; }))
            << file_text(file);
        click_options on_row;
        on_row.button = mouse_button::right;
        {
            const auto* shown = probe().last_dump().find(list);
            const auto& first = shown->rows[0].geometry;
            on_row.at =
                point{first.x - shown->geometry().x + 100, first.y - shown->geometry().y + first.height / 2};
        }
        ASSERT_TRUE(probe().click(list, on_row));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* menu = t.window("popup");
                return menu && menu->entry("Insert") && menu->entry("Delete");
            },
            "the row's menu"));
        ASSERT_TRUE(probe().choose("Delete"));
        ASSERT_TRUE(
            wait_for([&](const widget_tree& t) { return t.find(list)->rows.empty(); }, "the row deleted"));
        ASSERT_TRUE(choose_file(l.title + "/1969", file));
        const auto row_back = [&](const widget_tree& t) {
            const auto* shown = t.find(list);
            return shown->rows.size() == 1 &&
                   std::vector<std::string>(shown->rows[0].texts.begin() + 1,
                                            shown->rows[0].texts.begin() + 1 + l.row.size()) == l.row;
        };
        ASSERT_TRUE(wait_for(row_back, "the row imported back"));

        // A file whose second line does not read: refused whole, the list kept.
        const std::string bad = root() + "/bad." + l.extension;
        std::ofstream(bad, std::ios::binary) << l.line << "\r\n" << l.bad_line << "\r\n" << l.line << "\r\n";
        ASSERT_TRUE(choose_file(l.title + "/1969", bad));
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.window("Operation Failed") != nullptr; },
                             "the import refused"));
        EXPECT_EQ(probe().last_dump().find("Operation Failed/qt_msgbox_label")->text(), l.refusal_of_line);
        save(std::string(l.name) + "-import-refused", "Operation Failed");
        ASSERT_TRUE(probe().click("Operation Failed/1"));
        ASSERT_TRUE(
            wait_for([&](const widget_tree& t) { return !t.window("Operation Failed") && row_back(t); },
                     "the box closed, the list as it was"));

        // OK, then Apply: the server holds the row.
        ASSERT_TRUE(probe().click(l.title + "/1"));
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) { return !t.window(l.title) && t.find("sheet/apply")->enabled(); },
            "the dialog closed, the page changed"));
        ASSERT_TRUE(probe().click("sheet/apply"));
        ASSERT_TRUE(
            wait_for([](const widget_tree& t) { return !t.find("sheet/apply")->enabled(); }, "applied"));
        node_record record(m_node.get());
        l.read_back(record.data);
    }
}

// Restore on the Configurations page with each combination of its options: the image backed up is
// written to the unit's file that the flash option asks for ("config-both" saves both copies); the base
// parameters option is taken and changes nothing on the wire of a QX unit.
TEST_F(xolm_console, restore_writes_the_unit_as_its_options_ask) {
    // The image the unit offers, as unitsim tells its size and CRC.
    ASSERT_TRUE(m_sim->write_line("stored " + unit + " config-active"));
    const std::string offered = sim_line("stored " + unit + " config-active ");
    ASSERT_FALSE(offered.empty());
    const std::string size_and_crc = offered.substr(offered.find("config-active ") + 14);
    ASSERT_TRUE(open_sheet());
    ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
    // Its page is made when first shown: its controls are there once it shows.
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* list = t.find("sheet/1863");
            const auto* make = t.find("sheet/1891");
            return t.find("sheet/tabs")->text() == "Configurations" && list && list->visible() && make &&
                   make->visible();
        },
        "the Configurations page"));
    ASSERT_TRUE(probe().click("sheet/1891"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("New Configuration/1405") != nullptr; },
                         "the New Configuration dialog"));
    ASSERT_TRUE(probe().type("New Configuration/1405", "Daytime"));
    ASSERT_TRUE(probe().click("New Configuration/1"));
    click_options on_row;
    on_row.item = "Daytime";
    const auto choose_row = [&] {
        return wait_for([](const widget_tree& t) { return t.find("sheet/1863")->row("Daytime") != nullptr; },
                        "the configuration listed") &&
               probe().click("sheet/1863", on_row) &&
               wait_for([](const widget_tree& t) { return t.find("sheet/1896")->enabled(); },
                        "the commands enabled on the selected row");
    };
    ASSERT_TRUE(choose_row());
    ASSERT_TRUE(probe().click("sheet/1895"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* row = t.find("sheet/1863")->row("Daytime");
            return !progress_window(t) && row && row->texts.size() > 1 &&
                   row->texts[1] == std::to_string(image_size);
        },
        "the backup at its end"));

    struct restore_case {
        bool flash;
        bool base;
        const char* written; // the unit's file
    };
    const restore_case cases[] = {
        {false, false, "config-active"},
        {true, false, "config-both"},
        {false, true, "config-active"},
        {true, true, "config-both"},
    };
    for (const restore_case& c : cases) {
        SCOPED_TRACE(std::string(c.flash ? "flash" : "no flash") + (c.base ? ", base" : ""));
        // The list is read again after each transfer: the row is chosen again.
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.find("sheet/1896")->enabled(); },
                             "the list read again"));
        ASSERT_TRUE(choose_row());
        ASSERT_TRUE(probe().click("sheet/1896"));
        const std::string options = "Configuration Write Options";
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const auto* flash = t.find(options + "/1990");
                const auto* base = t.find(options + "/1991");
                return flash && base && flash->checked() == false && base->checked() == false &&
                       base->enabled();
            },
            "the options, none checked, the base one offered to a QX unit"));
        if (c.flash) {
            ASSERT_TRUE(probe().click(options + "/1990"));
        }
        if (c.base) {
            ASSERT_TRUE(probe().click(options + "/1991"));
        }
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                return t.find(options + "/1990")->checked() == c.flash &&
                       t.find(options + "/1991")->checked() == c.base;
            },
            "the options chosen"));
        if (c.flash && c.base)
            save("options", options);
        ASSERT_TRUE(probe().click(options + "/1"));
        const std::string stored = sim_line("stored " + unit + " ");
        EXPECT_EQ(stored.substr(stored.find(unit) + unit.size() + 1),
                  std::string(c.written) + " " + size_and_crc);
        ASSERT_TRUE(wait_for([&](const widget_tree& t) { return !t.window(options) && !progress_window(t); },
                             "the transfer ended"));
        EXPECT_FALSE(probe().last_dump().window("Restore Config Failure"));
    }
    save("restored", "sheet");
}

// A command's status window shows while its call waits for the unit: a silent unit fails it under
// "Command Execution Failed" once the server gives up, and the window is gone; an answering unit ends it
// with no box.
TEST_F(xolm_console, a_commands_status_window_shows_while_it_waits_for_the_unit) {
    ASSERT_TRUE(open_node_frame());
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
    const auto status_window = [](const widget_tree& t) -> const widget_node* {
        for (const auto& window : t.windows)
            if (window.visible() && window.find("1899"))
                return &window;
        return nullptr;
    };
    ASSERT_TRUE(tell("mode " + unit + " silent"));
    node_menu(node_row, "Soft Reset");
    ASSERT_TRUE(probe().choose("Soft Reset"));
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto* shown = status_window(t);
            return shown && shown->find("1899")->text() == "Executing a soft reset...";
        },
        "the status window"));
    // It has neither a name nor a title: the first such shown window.
    save("status", "[0]");
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) { return t.window("Command Execution Failed") && !status_window(t); },
        "the failure, the status window gone"));
    EXPECT_EQ(probe().last_dump().find("Command Execution Failed/qt_msgbox_label")->text(), "timeout error");
    save("failed", "Command Execution Failed");
    ASSERT_TRUE(probe().click("Command Execution Failed/1"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Command Execution Failed"); },
                         "the box closed"));

    ASSERT_TRUE(tell("mode " + unit + " normal"));
    node_menu(node_row, "Soft Reset");
    ASSERT_TRUE(probe().choose("Soft Reset"));
    // The menu opens again once the command returned; a failure's box would be up before that.
    node_menu(node_row, "Soft Reset");
    EXPECT_FALSE(probe().last_dump().window("Command Execution Failed"));
    EXPECT_FALSE(status_window(probe().last_dump()));
    ASSERT_TRUE(probe().key("popup", "Escape"));
}

} // namespace
