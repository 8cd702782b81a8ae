// A XOLM node's sheet over an in-process node, the fake backend playing the user: the General page (the
// time-out in minutes, the heartbeat box by version, QoS toggled at once), Apply writing the whole record
// and reading it again, and the Routes and QoS rules dialogs: cells edited in place through the editors the
// toolkit gives (Enter, Tab, Escape, a click away, the check box), refused cells, Insert and Delete, and
// their files imported and exported byte for byte, bad files refused with the list as it was.
#include "plugin_fakes.h"

#include <panekit/custom_list_view.h>
#include <panekit/testing/sheet.h>
#include <krx/testing/build_file.h>

#include <krx/testing/scratch.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/prsht.h>
#include <win/winuser.h>
#include <xolm/unit_config.h>
#include <xolm/testing/unit_config_notimpl.h>
#include <xolm/xolm.h>
#include <xolm/testing/xolm_notimpl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace pelc_testing;

// These numbers must match the plug-in's dialog resources. IDC_ROUTES on the General page and
// IDC_ROUTE_LIST in the Routes dialog are both 1954, which works because a control is looked up
// within its own window.
constexpr int IDC_NAME = 1405, IDC_LOCK_PANEL = 1934, IDC_MASK_UNLOCK = 1935, IDC_HEARTBEAT = 1952,
              IDC_HOME_TIMEOUT = 1953, IDC_QOS_ENABLE = 1967, IDC_QOS_RULES = 1968, IDC_ROUTES = 1954;
constexpr int IDC_ROUTE_LIST = 1954, IDC_QOS_LIST = 1964, IDC_IMPORT = 1969, IDC_EXPORT = 1970;

// The receiver frees the copy with CoTaskMemFree, as with other strings handed out by a COM call;
// the extra character is the terminator.
WCHAR* task_text(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    return copy;
}

// An empty list gives null, which goes with the Count of 0 that ReadStatus sets beside it. Items
// are copied as they are in one allocation, so T must hold nothing that needs its own copy.
template <class T>
T* task_copy(const std::vector<T>& items) {
    if (items.empty())
        return nullptr;
    auto* copy = static_cast<T*>(CoTaskMemAlloc(items.size() * sizeof(T)));
    std::copy(items.begin(), items.end(), copy);
    return copy;
}

// Cuts each UTF-16 unit down to a char, which keeps the text right for ASCII and no further.
std::string narrow(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

// A node whose settings WriteData keeps, so that the next read shows them; it has no stored
// configurations.
class settings_node : public CComObjectRootEx<CComMultiThreadModel>,
                      public krx::testing::notimpl<IXolmX>,
                      public krx::testing::notimpl<IUnitConfigs> {
public:
    // Interfaces not listed here are refused with E_NOINTERFACE, the answer the first test expects
    // for a node of type '5'.
    BEGIN_COM_MAP(settings_node)
    COM_INTERFACE_ENTRY(IXolmX)
    COM_INTERFACE_ENTRY(IUnitConfigs)
    END_COM_MAP()

    HRESULT GetConfigurations(ULONG* count, UNITCONFIG_INFO** items) override {
        *count = 0;
        *items = nullptr;
        return S_OK;
    }

    std::u16string name = u"Hub 7";
    LONG type = 10;
    LONG address = 0x0A000007;
    XOLM_VERSION version{1, 53};
    std::vector<XOLM_ROUTE> routes;
    std::vector<QOS_RULE> rules;
    LONG qos = 0, heartbeat = 0, unlock_mask = 0, lockout = 0;
    ULONG timeout = 0;
    int reads = 0;
    int writes = 0;
    // Kept apart from address, which reads go on giving, so that a test sees what was sent and not
    // what it set itself.
    LONG written_address = -1;
    // A failing code here refuses the next writes until a test sets S_OK again.
    HRESULT write_answer = S_OK;

    // A refusal returns before the count and the copies, so writes counts accepted records and a
    // refused one leaves the next read as it was. The strings and lists belong to the caller,
    // hence the copies; a null name counts as empty, and a Count of 0 gives an empty list.
    HRESULT WriteData(XOLMDATA* data) override {
        if (FAILED(write_answer))
            return refuse(u"The node refused the settings.", write_answer);
        ++writes;
        name = data->Name ? data->Name : u"";
        written_address = data->Address;
        routes.assign(data->Routes.Items, data->Routes.Items + data->Routes.Count);
        rules.assign(data->QosRules.Items, data->QosRules.Items + data->QosRules.Count);
        qos = data->QosEnable;
        heartbeat = data->EnableHeartbeat;
        unlock_mask = data->UnlockAlarmMask;
        lockout = data->FrontPanelLockout;
        timeout = data->AutoHomeStateTimeout;
        return S_OK;
    }
    // The caller gets new allocations at each read, so it can free them without touching the
    // node's own members. out is cleared first so that a field not set below is zero.
    HRESULT ReadStatus(XOLMSTATUS* out) override {
        ++reads;
        *out = XOLMSTATUS{};
        out->Type = type;
        out->Data.Name = task_text(name);
        out->Data.Address = address;
        out->Data.Routes = {static_cast<ULONG>(routes.size()), task_copy(routes)};
        out->Data.QosRules = {static_cast<ULONG>(rules.size()), task_copy(rules)};
        out->Data.QosEnable = qos;
        out->Data.EnableHeartbeat = heartbeat;
        out->Data.UnlockAlarmMask = unlock_mask;
        out->Data.FrontPanelLockout = lockout;
        out->Data.AutoHomeStateTimeout = timeout;
        out->VERSION = version;
        out->PartNumber = task_text(u"P-7");
        return S_OK;
    }
};

// The toolkit's part as a test plays it: editors that keep what they were given and what is "typed".
class typed_editor final : public panekit::cell_editor {
public:
    std::vector<std::u16string> entries;
    std::u16string typed;
    bool open = false;
    int row = -1, column = -1;

    void set_entries(std::vector<std::u16string> given) override { entries = std::move(given); }
    void begin(HWND, int r, int c, std::u16string_view text) override {
        open = true;
        row = r;
        column = c;
        typed = text;
    }
    // capacity counts the terminator, as with window text calls: 4 gives at most three characters.
    // It must be at least 1, because 0 - 1 wraps round.
    std::u16string text(std::size_t capacity) const override { return typed.substr(0, capacity - 1); }
    // entries and typed stay as they were, so tests can read them after the cell has closed.
    void end() override { open = false; }
};

struct hand {
    CCustomListViewCtrl* control = nullptr;
    typed_editor text, combo;

    // Gives the text editor when neither is open, so callers check first that a cell is being
    // edited.
    typed_editor& open_editor() { return combo.open ? combo : text; }
};

// give_editors is a plain function without a link to the running test, so the state it fills lives
// here. control is not reset when a dialog closes, so it may be used only while that dialog is up.
hand& the_hand() {
    static hand h;
    return h;
}

void give_editors(CCustomListViewCtrl& control) {
    the_hand().control = &control;
    control.set_editors(&the_hand().text, &the_hand().combo);
}

constexpr XOLM_ROUTE route(LONG enabled, ULONG network, ULONG mask, ULONG gateway, ULONG interface,
                           LONG header, LONG payload, LONG encrypt) {
    return XOLM_ROUTE{enabled, network, mask, gateway, interface, header, payload, encrypt};
}

QOS_RULE rule(ULONG protocol, ULONG min_bw, ULONG max_bw) {
    QOS_RULE r{};
    r.Enabled = 1;
    r.SourceAddress = 0x0A000000;
    r.SourceMask = 8;
    r.SourcePortMin = 0;
    r.SourcePortMax = 65535;
    r.DestinationAddress = 0xC0A80100;
    r.DestinationMask = 24;
    r.DestinationPortMin = 5060;
    r.DestinationPortMax = 5061;
    r.Protocol = protocol;
    r.Priority = 3;
    r.MinBW = min_bw;
    r.MaxBW = max_bw;
    r.WRED = 1;
    return r;
}

enum class ending { enter, escape, tab, click_away };

class pelc_xolm_properties : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plugin::get().module, nullptr) << KRX_PELC;
        // The hook belongs to no sheet or node, so TearDown takes it out again with null.
        SetCellEditing(&give_editors);
        ASSERT_EQ(node_part.make(class_row(CLSID_Xolm).instance_ui, static_cast<IXolmX*>(node.get())), S_OK);
    }
    void TearDown() override { SetCellEditing(nullptr); }

    com_ptr<ui::IObjectProperties> properties() {
        com_ptr<ui::IObjectProperties> made;
        EXPECT_EQ(
            node_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, made.put()),
            S_OK);
        if (made) {
            // Revert is what loads the record, at the cost of one read of the node per sheet; the
            // test that counts reads relies on this.
            EXPECT_EQ(made->Revert(), S_OK);
        }
        return made;
    }

    // The General page of a fresh sheet with the user's part played by play; the host's Apply when the
    // sheet ended by OK with a change. False when it did not end by OK.
    bool show(const std::function<void(HWND page)>& play, HRESULT* applied = nullptr) {
        auto p = properties();
        const bool ok = panekit::testing::run_sheet(ui, p.get(), play,
                                                    {.caption = u"Hub 7 Properties", .pages = 2}, applied);
        // Asked after the host's Apply: S_OK means that changes are still waiting, S_FALSE that
        // there are none.
        last_dirty = p->IsDirty();
        return ok;
    }

    // Opens the cell of the selected row, "types" text and ends the edit as the user does.
    void edit(HWND dialog, int list, int row, int column, const std::u16string& typed, ending how) {
        hand& h = the_hand();
        ASSERT_NE(h.control, nullptr) << "the dialog was given editors";
        ui.choose(dialog, list, row);
        // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
        // line.
        ASSERT_TRUE(h.control->click(row, column));
        ASSERT_TRUE(h.control->editing()) << "the cell opens";
        h.open_editor().typed = typed;
        switch (how) {
        case ending::enter:
            h.control->key_down(CCustomListViewCtrl::key::enter);
            break;
        case ending::escape:
            h.control->key_down(CCustomListViewCtrl::key::escape);
            break;
        case ending::tab:
            h.control->key_down(CCustomListViewCtrl::key::tab);
            break;
        case ending::click_away:
            h.control->focus_lost();
            break;
        }
    }

    // Sends the dialog the notification its list view would send. Row -1 stands for the free space
    // under the rows, with the pointer at 16 * 5 + 8 = 88, where row 0 gives 8.
    void right_click(HWND dialog, int list, int row) {
        NMITEMACTIVATE click{};
        click.hdr = NMHDR{GetDlgItem(dialog, list), static_cast<UINT_PTR>(list), NM_RCLICK};
        click.iItem = row;
        click.ptAction = POINT{40, 16 * (row < 0 ? 5 : row) + 8};
        SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(list), reinterpret_cast<LPARAM>(&click));
    }

    // The newest refusal text, or empty when there is none. Tests clear ui.help before an edit so
    // that an older refusal is not taken for a new one.
    std::u16string last_popup() const { return ui.help.empty() ? std::u16string() : ui.help.back().text; }

    krx::ui::testing::fake_backend ui;
    // Declared before node_part, so it is destroyed after the part that is made over it.
    com_ptr<settings_node> node = make_object<settings_node>();
    part node_part;
    HRESULT last_dirty = S_FALSE;
};

TEST_F(pelc_xolm_properties,
       the_ui_gives_a_sheet_of_two_pages_and_no_view_for_a_node_without_a_parameter_block) {
    auto p = properties();
    HPROPSHEETPAGE one[1] = {};
    UINT room = 1;
    EXPECT_EQ(p->GetPages(&room, one), E_UNEXPECTED);
    EXPECT_EQ(one[0], nullptr) << "no page made";
    EXPECT_EQ(p->IsDirty(), S_FALSE);

    auto view = node_part.as<ui::IViewable>();
    ASSERT_TRUE(view);
    ULONG count = 0;
    EXPECT_EQ(view->GetViewCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    com_ptr<IUnknown> made;
    EXPECT_EQ(view->CreateView(0, IID_IUnknown, made.put_void()), E_UNEXPECTED) << "type 10 has no block";
    EXPECT_EQ(made, nullptr);

    // A QX410 node asks its server object for the unit's parameter block.
    auto legacy = make_object<settings_node>();
    legacy->type = '5';
    part legacy_part;
    ASSERT_EQ(legacy_part.make(class_row(CLSID_Xolm).instance_ui, static_cast<IXolmX*>(legacy.get())), S_OK);
    // Not the E_UNEXPECTED from above: this type has a parameter block, but the server object does
    // not offer the interface for it.
    EXPECT_EQ(legacy_part.as<ui::IViewable>()->CreateView(0, IID_IUnknown, made.put_void()), E_NOINTERFACE);
}

TEST_F(pelc_xolm_properties, general_page_shows_minutes_stores_seconds_and_apply_writes_the_whole_record) {
    node->timeout = 59;
    node->heartbeat = 1;
    // Set once for the whole loop: an Apply sends the lists back whole, so they survive from one
    // case to the next.
    node->routes = {route(1, 0x0A010000, 0xFFFF0000, 0xC0A80101, 1, 0, 1, 0)};
    node->rules = {rule(5, 64000, 128000)};
    // The record keeps seconds in 32 bits: 71582788 * 60 = 4294967280 fits, while 71582789 * 60 =
    // 4294967340 is above 4294967295 and refused. What follows the digits is ignored, as in 5
    // minutes.
    const struct {
        const char16_t* typed;
        ULONG stored;          // seconds
        const char16_t* popup; // the refusal under the box, or none (stored then)
    } cases[] = {
        {nullptr, 0, nullptr}, // 59 seconds show as 0 minutes and are stored back as 0
        {u"+5", 300, nullptr},
        {u"5 minutes", 300, nullptr},
        {u"71582788", 4294967280u, nullptr},
        {u"71582789", 0, u"integer overflow"},
        {u"99999999999999999999999", 0, u"integer overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed ? narrow(c.typed) : "unchanged");
        node->timeout = 59;
        node->heartbeat = 1;
        node->lockout = 0;
        node->writes = 0;
        ui.help.clear();
        std::u16string shown;
        // Starts as a failure, so S_OK below means that an Apply ran.
        HRESULT applied = E_FAIL;
        const bool ok = show(
            [&](HWND page) {
                shown = ui.text(page, IDC_HOME_TIMEOUT);
                EXPECT_EQ(ui.text(page, IDC_NAME), u"Hub 7");
                EXPECT_EQ(ui.check(page, IDC_HEARTBEAT), static_cast<UINT>(BST_CHECKED));
                if (c.typed) {
                    ui.type(page, IDC_HOME_TIMEOUT, c.typed);
                } else {
                    // The sheet needs some change for Apply to write. The minutes box is left
                    // alone, and its 59 / 60 = 0 minutes become 0 * 60 = 0 seconds.
                    ui.click(page, IDC_LOCK_PANEL);
                    ui.click(page, IDC_HEARTBEAT);
                }
            },
            &applied);
        EXPECT_EQ(shown, u"0");
        if (c.popup) {
            EXPECT_FALSE(ok) << "the page keeps its tab";
            EXPECT_EQ(last_popup(), c.popup);
            EXPECT_EQ(node->writes, 0);
            continue;
        }
        EXPECT_TRUE(ok);
        EXPECT_EQ(applied, S_OK);
        EXPECT_EQ(node->writes, 1);
        EXPECT_EQ(node->timeout, c.stored);
        EXPECT_EQ(node->written_address, 0x0A000007) << "the address is left as read";
        EXPECT_EQ(node->routes.size(), 1u) << "the lists go back whole";
        EXPECT_EQ(node->rules.size(), 1u);
        if (!c.typed) {
            EXPECT_EQ(node->lockout, 1);
            EXPECT_EQ(node->heartbeat, 0);
        }
    }

    // "-5" is refused under its box with the unsigned reader's text.
    ui.help.clear();
    EXPECT_FALSE(show([&](HWND page) { ui.type(page, IDC_HOME_TIMEOUT, u"-5"); }));
    EXPECT_FALSE(last_popup().empty());

    // Apply reads the node again; a refused write keeps the sheet dirty with the server's text.
    const int reads = node->reads;
    node->write_answer = E_ACCESSDENIED;
    HRESULT applied = S_OK;
    // OK closes the sheet although the write fails, so show gives true and the failure is seen in
    // applied and last_dirty.
    EXPECT_TRUE(show([&](HWND page) { ui.click(page, IDC_MASK_UNLOCK); }, &applied));
    EXPECT_EQ(applied, E_ACCESSDENIED);
    EXPECT_EQ(last_dirty, S_OK);
    node->write_answer = S_OK;
    EXPECT_TRUE(show([&](HWND page) { ui.click(page, IDC_MASK_UNLOCK); }, &applied));
    EXPECT_EQ(applied, S_OK);
    EXPECT_EQ(last_dirty, S_FALSE);
    // The refused write stored nothing, so the second sheet starts from 0 and one click makes 1.
    EXPECT_EQ(node->unlock_mask, 1);
    EXPECT_EQ(node->reads, reads + 3) << "each sheet's Revert and the Apply that wrote read the node";
}

TEST_F(pelc_xolm_properties, heartbeat_box_follows_the_version_and_qos_is_toggled_at_once) {
    // The box is enabled from 1.53 on, with the major number compared first: 2.0 passes with a
    // minor below 53 and 0.99 fails with one above it. -1.60 shows that the numbers are compared
    // as signed.
    const struct {
        LONG major, minor;
        bool heartbeat;
    } versions[] = {{1, 52, false}, {1, 53, true},   {2, 0, true},
                    {0, 99, false}, {-1, 60, false}, {1, 0, false}};
    for (const auto& v : versions) {
        SCOPED_TRACE(std::to_string(v.major) + "." + std::to_string(v.minor));
        node->version = {v.major, v.minor};
        show([&](HWND page) {
            EXPECT_EQ(ui.enabled(GetDlgItem(page, IDC_HEARTBEAT)), v.heartbeat);
            EXPECT_TRUE(ui.enabled(GetDlgItem(page, IDC_LOCK_PANEL)));
            EXPECT_TRUE(ui.enabled(GetDlgItem(page, IDC_MASK_UNLOCK)));
        });
    }

    HRESULT applied = E_FAIL;
    EXPECT_TRUE(show(
        [&](HWND page) {
            EXPECT_FALSE(ui.enabled(GetDlgItem(page, IDC_QOS_RULES))) << "QoS off: no rules";
            ui.click(page, IDC_QOS_ENABLE);
            EXPECT_TRUE(ui.enabled(GetDlgItem(page, IDC_QOS_RULES)));
            ui.click(page, IDC_QOS_ENABLE);
            EXPECT_FALSE(ui.enabled(GetDlgItem(page, IDC_QOS_RULES))) << "at once, before the page is left";
            // The third click leaves QoS on, and the 1 expected in the node after Apply comes from
            // it.
            ui.click(page, IDC_QOS_ENABLE);
        },
        &applied));
    EXPECT_EQ(applied, S_OK);
    EXPECT_EQ(node->qos, 1);

    // Cancelling either dialog leaves the record and the sheet's state as they were.
    node->writes = 0;
    node->rules = {rule(1, 32000, 64000)};
    node->routes = {route(0, 0, 0, 0, 0, 0, 0, 0)};
    // One handler serves both dialogs: the one whose QoS list has no columns is Routes. Turning a
    // box first gives Cancel something to throw away.
    ui.on_modal = [&](HWND dialog) {
        ui.click_box(dialog, ui.columns(dialog, IDC_QOS_LIST).empty() ? IDC_ROUTE_LIST : IDC_QOS_LIST, 0);
        ui.click(dialog, IDCANCEL);
    };
    EXPECT_TRUE(show([&](HWND page) {
        ui.click(page, IDC_ROUTES);
        ui.click(page, IDC_QOS_RULES);
    }));
    EXPECT_EQ(node->writes, 0);
    EXPECT_EQ(last_dirty, S_FALSE);
}

TEST_F(pelc_xolm_properties, routes_are_edited_in_place_inserted_deleted_and_written_on_ok) {
    // Interfaces 1 and 2 both show as Satellite, so the row text alone does not tell which one a
    // route holds.
    node->routes = {route(1, 0x0A010000, 0xFFFF0000, 0xC0A80101, 1, 0, 1, 0), route(0, 0, 0, 0, 2, 0, 0, 0)};
    std::vector<std::vector<std::u16string>> before, after;
    std::vector<std::u16string> columns, interface_entries, flag_entries, popups, menus;
    ui.on_modal = [&](HWND dialog) {
        EXPECT_EQ(ui.text(dialog), u"Routes");
        columns = ui.columns(dialog, IDC_ROUTE_LIST);
        before = ui.rows(dialog, IDC_ROUTE_LIST);
        // In a list view with check boxes, state image 2 is the ticked box and 1 the empty one.
        EXPECT_EQ(ui.state_image(dialog, IDC_ROUTE_LIST, 0), 2u);
        EXPECT_EQ(ui.state_image(dialog, IDC_ROUTE_LIST, 1), 1u);
        // Enter commits; a refused address stays out, its text under the cell.
        edit(dialog, IDC_ROUTE_LIST, 0, 1, u"10.2.0.0", ending::enter);
        EXPECT_EQ(ui.rows(dialog, IDC_ROUTE_LIST).at(0).at(1), u"10.2.0.0");
        ui.help.clear();
        // 300 does not fit an octet; the next address has three parts instead of four. Neither
        // Enter nor the loss of focus stores a refused text.
        edit(dialog, IDC_ROUTE_LIST, 0, 3, u"300.1.1.1", ending::enter);
        popups.push_back(last_popup());
        ui.help.clear();
        edit(dialog, IDC_ROUTE_LIST, 0, 3, u"10.0.0", ending::click_away);
        popups.push_back(last_popup());
        EXPECT_EQ(ui.rows(dialog, IDC_ROUTE_LIST).at(0).at(3), u"192.168.1.1") << "refused texts stay out";
        // Escape leaves the cell; Tab commits and opens the next cell, and Escape there leaves its text.
        edit(dialog, IDC_ROUTE_LIST, 1, 4, u"Ethernet", ending::escape);
        interface_entries = the_hand().combo.entries;
        EXPECT_EQ(ui.rows(dialog, IDC_ROUTE_LIST).at(1).at(4), u"Satellite");
        // Tab stores Ethernet in column 4 and opens column 5, again with the combo, whose entries
        // are now those of the flag.
        edit(dialog, IDC_ROUTE_LIST, 1, 4, u"Ethernet", ending::tab);
        EXPECT_TRUE(the_hand().combo.open);
        EXPECT_EQ(the_hand().combo.column, 5) << "Tab moved on";
        flag_entries = the_hand().combo.entries;
        the_hand().combo.typed = u"Enabled";
        the_hand().control->key_down(CCustomListViewCtrl::key::escape);
        // A click away commits.
        edit(dialog, IDC_ROUTE_LIST, 1, 2, u"255.0.0.0", ending::click_away);
        // The check column opens no editor; the box turns only on its icon.
        ui.choose(dialog, IDC_ROUTE_LIST, 1);
        EXPECT_TRUE(the_hand().control->click(1, 0));
        EXPECT_FALSE(the_hand().control->editing());
        ui.click_box(dialog, IDC_ROUTE_LIST, 1);
        // Insert a route of zeros at the end; Delete the first.
        ui.menu_answers = {1};
        right_click(dialog, IDC_ROUTE_LIST, -1);
        // The answer is a command number, not a position: Delete is second in this menu and
        // answers to 3.
        ui.menu_answers = {3};
        // Deleting the first route after the insertion leaves the edited second one at index 0 and
        // the zeros at index 1, the order checked below.
        right_click(dialog, IDC_ROUTE_LIST, 0);
        for (const auto& m : ui.menus) {
            std::u16string items;
            for (const auto& item : m.items)
                items += item + u";";
            menus.push_back(items);
        }
        after = ui.rows(dialog, IDC_ROUTE_LIST);
        ui.click(dialog, IDOK);
    };
    HRESULT applied = E_FAIL;
    EXPECT_TRUE(show([&](HWND page) { ui.click(page, IDC_ROUTES); }, &applied));
    EXPECT_EQ(applied, S_OK);
    EXPECT_EQ(columns, (std::vector<std::u16string>{u"", u"Network", u"Mask", u"Gateway", u"Interface",
                                                    u"Hdr Comp", u"Pld Comp", u"Encrypt"}));
    using row = std::vector<std::u16string>;
    EXPECT_EQ(before, (std::vector<row>{
                          {u"", u"10.1.0.0", u"255.255.0.0", u"192.168.1.1", u"Satellite", u"Disabled",
                           u"Enabled", u"Disabled"},
                          {u"", u"0.0.0.0", u"0.0.0.0", u"0.0.0.0", u"Satellite", u"Disabled", u"Disabled",
                           u"Disabled"},
                      }));
    EXPECT_EQ(interface_entries, (std::vector<std::u16string>{u"Ethernet", u"Satellite"}));
    EXPECT_EQ(flag_entries, (std::vector<std::u16string>{u"Enabled", u"Disabled"}));
    // The second text is compared with itself, so what counts here is the first text and the
    // number of refusals; the next line asks that the second is not empty.
    EXPECT_EQ(popups, (std::vector<std::u16string>{u"integer overflow", popups.at(1)}));
    EXPECT_FALSE(popups.at(1).empty()) << "a short address is refused too";
    EXPECT_EQ(menus, (std::vector<std::u16string>{u"Insert;", u"Insert;Delete;"}));
    EXPECT_EQ(
        after,
        (std::vector<row>{
            {u"", u"0.0.0.0", u"255.0.0.0", u"0.0.0.0", u"Ethernet", u"Disabled", u"Disabled", u"Disabled"},
            {u"", u"0.0.0.0", u"0.0.0.0", u"0.0.0.0", u"Ethernet", u"Disabled", u"Disabled", u"Disabled"},
        }));
    ASSERT_EQ(node->routes.size(), 2u);
    const XOLM_ROUTE& edited = node->routes[0];
    EXPECT_EQ(edited.Enabled, 1) << "the box turned";
    EXPECT_EQ(edited.Mask, 0xFF000000u);
    EXPECT_EQ(edited.Interface, 0u) << "the edited interface cell stores 0";
    EXPECT_EQ(edited.HeaderComp, 0) << "Escape kept the flag";
    const XOLM_ROUTE& inserted = node->routes[1];
    EXPECT_EQ(inserted.Enabled, 0);
    EXPECT_EQ(inserted.Network | inserted.Mask | inserted.Gateway | inserted.Interface, 0u);
}

TEST_F(pelc_xolm_properties, qos_cells_store_both_halves_or_neither_and_refuse_what_the_node_cannot_hold) {
    node->qos = 1;
    node->rules = {rule(5, 64000, 128000)};
    const struct {
        int column;
        const char16_t* typed;
        const char16_t* shown; // the cell afterwards
        const char16_t* popup; // the refusal, or none
    } cases[] = {
        {5, u"All", u"All", nullptr},
        {5, u"All IP", u"All IP", nullptr},
        {2, u"1024", u"0/65535", u"?"},
        {1, u"10.0.0.0/300", u"10.0.0.0/8", u"integer overflow"},
        {1, u"10.9.0.0", u"10.0.0.0/8", u"?"},
        {1, u"172.16.0.0/12 and more", u"172.16.0.0/12 and more", nullptr},
        {7, u"5Gbps", u"64Kbps", u"integer overflow"},
        {8, u"4294967295bps", u"4294967295bps", nullptr},
        {6, u"256", u"3", u"integer overflow"},
        {9, u"On", u"On", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.typed));
        node->rules = {rule(5, 64000, 128000)};
        ui.help.clear();
        std::u16string shown, popup;
        std::vector<std::u16string> entries;
        ui.on_modal = [&](HWND dialog) {
            edit(dialog, IDC_QOS_LIST, 0, c.column, c.typed, ending::enter);
            // The combo keeps its entries after Enter. A column that opens the text editor leaves
            // old ones behind, so they are checked for column 5 alone.
            entries = the_hand().combo.entries;
            shown = ui.rows(dialog, IDC_QOS_LIST).at(0).at(static_cast<std::size_t>(c.column));
            popup = last_popup();
            ui.click(dialog, IDOK);
        };
        EXPECT_TRUE(show([&](HWND page) { ui.click(page, IDC_QOS_RULES); }));
        EXPECT_EQ(shown, c.shown);
        if (c.popup && std::u16string(c.popup) == u"?")
            EXPECT_FALSE(popup.empty());
        else
            EXPECT_EQ(popup, c.popup ? c.popup : u"");
        // OK writes the list after a refusal too, so the node is checked in both cases: for the
        // new value or the old one.
        ASSERT_EQ(node->rules.size(), 1u);
        const QOS_RULE& r = node->rules[0];
        switch (c.column) {
        case 5:
            EXPECT_EQ(entries.size(), 20u) << "the protocols as they stand";
            // The whole name has to match, as All is also the beginning of All IP: the first is
            // stored as 19, the second as 17.
            EXPECT_EQ(r.Protocol, std::u16string(c.typed) == u"All" ? 19u : 17u);
            break;
        case 1:
            EXPECT_EQ(r.SourceAddress, c.popup ? 0x0A000000u : 0xAC100000u);
            EXPECT_EQ(r.SourceMask, c.popup ? 8u : 12u);
            break;
        case 2:
            EXPECT_EQ(r.SourcePortMin, 0u);
            EXPECT_EQ(r.SourcePortMax, 65535u);
            break;
        case 7:
            EXPECT_EQ(r.MinBW, 64000u);
            break;
        case 8:
            EXPECT_EQ(r.MaxBW, 4294967295u);
            break;
        case 6:
            EXPECT_EQ(r.Priority, 3u);
            break;
        case 9:
            EXPECT_EQ(r.Filter, 1);
            break;
        }
    }
}

// The files of both dialogs: what Export writes, what Import takes, and the files it refuses whole.
class pelc_xolm_list_files : public pelc_xolm_properties {
protected:
    std::string path(const std::string& name) const { return folder.path() + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        // Binary mode keeps CR LF as given. The unnamed stream closes at the end of the statement,
        // so the file is complete before a dialog opens it.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

    // Opens the dialog by its button, imports the file (if any) and exports to out (if any), then OK.
    std::vector<std::vector<std::u16string>> run(int button, int list, const std::string& in,
                                                 const std::string& out) {
        std::vector<std::vector<std::u16string>> rows;
        ui.on_modal = [&](HWND dialog) {
            if (!in.empty()) {
                // Queued before the click, because the file name is asked for while the click is
                // being handled.
                ui.file_answers.push_back(wide(path(in)));
                ui.click(dialog, IDC_IMPORT);
            }
            if (!out.empty()) {
                ui.file_answers.push_back(wide(path(out)));
                ui.click(dialog, IDC_EXPORT);
            }
            // Taken before OK, so the rows are the list as the import left it, accepted or
            // refused.
            rows = ui.rows(dialog, list);
            ui.click(dialog, IDOK);
        };
        EXPECT_TRUE(show([&](HWND page) { ui.click(page, button); }));
        return rows;
    }

    krx::testing::scratch_dir folder{"pelc-lists"};
};

TEST_F(pelc_xolm_list_files, routes_and_rules_exported_then_imported_give_the_same_bytes) {
    const std::string routes = "true, 10.1.0.0, 255.255.0.0, 192.168.1.1, 1, false, true, false\r\n"
                               "false, 0.0.0.0, 0.0.0.0, 0.0.0.0, 2, false, false, false\r\n";
    write("in.routes", routes);
    auto rows = run(IDC_ROUTES, IDC_ROUTE_LIST, "in.routes", "out.routes");
    EXPECT_EQ(read("out.routes"), routes) << "byte for byte, CR LF";
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][4], u"Satellite") << "interface 2 shows as Satellite and goes out as 2";
    ASSERT_EQ(node->routes.size(), 2u);
    EXPECT_EQ(node->routes[1].Interface, 2u);

    // The short forms: no leading flag (enabled), no trailing flags (off).
    write("short.routes", "10.1.0.0, 255.255.0.0, 192.168.1.1, 1\r\n");
    run(IDC_ROUTES, IDC_ROUTE_LIST, "short.routes", "");
    // One route where there were two: an import replaces the list and does not add to it.
    ASSERT_EQ(node->routes.size(), 1u);
    EXPECT_EQ(node->routes[0].Enabled, 1);
    EXPECT_EQ(node->routes[0].Interface, 1u);
    EXPECT_EQ(node->routes[0].HeaderComp | node->routes[0].PayloadComp | node->routes[0].Encrypt, 0);

    // An empty file empties the list.
    write("empty.routes", "");
    run(IDC_ROUTES, IDC_ROUTE_LIST, "empty.routes", "");
    EXPECT_TRUE(node->routes.empty());

    // The rules button is disabled while QoS is off, so run could not open that dialog.
    node->qos = 1;
    const std::string rules =
        "true, 10.0.0.0/8, 0/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64Kbps/128Kbps, "
        "false, true\r\n"
        "false, 0.0.0.0/0, 0/65535, 0.0.0.0/0, 0/65535, None, 0, 32Kbps/9.999Mbps, false, false\r\n";
    write("in.qos-rules", rules);
    run(IDC_QOS_RULES, IDC_QOS_LIST, "in.qos-rules", "out.qos-rules");
    EXPECT_EQ(read("out.qos-rules"), rules);
    ASSERT_EQ(node->rules.size(), 2u);
    EXPECT_EQ(node->rules[0].Protocol, 5u);
    // 128Kbps is 128000, so a K counts as 1000 and not 1024.
    EXPECT_EQ(node->rules[0].MaxBW, 128000u);

    // A rule inserted and exported unchanged has the defaults.
    node->rules.clear();
    ui.menu_answers = {1};
    ui.on_modal = [&](HWND dialog) {
        right_click(dialog, IDC_QOS_LIST, -1);
        ui.file_answers.push_back(wide(path("new.qos-rules")));
        ui.click(dialog, IDC_EXPORT);
        ui.click(dialog, IDOK);
    };
    EXPECT_TRUE(show([&](HWND page) { ui.click(page, IDC_QOS_RULES); }));
    // Unlike an inserted route, a new rule is not all zeros: its ports run to 65535 and it has
    // rates to start with.
    EXPECT_EQ(read("new.qos-rules"),
              "false, 0.0.0.0/0, 0/65535, 0.0.0.0/0, 0/65535, None, 0, 32Kbps/9.999Mbps, false, false\r\n");
}

TEST_F(pelc_xolm_list_files, a_bad_file_is_named_in_a_box_and_the_list_stays_as_it_was) {
    node->qos = 1;
    node->routes = {route(1, 0x0A010000, 0xFFFF0000, 0xC0A80101, 1, 0, 1, 0)};
    node->rules = {rule(5, 64000, 128000)};
    const std::string good_route = "true, 10.9.0.0, 255.255.0.0, 10.0.0.1, 1, false, false, false";
    const std::string good_rule =
        "true, 10.0.0.0/8, 0/65535, 192.168.1.0/24, 5060/5061, RTP, 3, 64Kbps/128Kbps, false, true";
    const struct {
        const char* name;
        bool routes;
        std::string bytes;
        const char* text; // the box's text begins so
    } cases[] = {
        {"a bad line in the middle", true,
         good_route + "\r\ntrue, 10.1.0.0 255.255.0.0\r\n" + good_route + "\r\n", "line 2: "},
        {"no final line feed", true, good_route + "\r\n" + good_route, "line 2: "},
        {"a missing separator", true, "true, 10.1.0.0,255.255.0.0, 1.1.1.1, 1\r\n", "line 1: "},
        {"an unknown protocol", false,
         good_rule + "\r\n" +
             "true, 10.0.0.0/8, 0/65535, 1.0.0.0/8, 1/2, Gopher, 3, 1Kbps/2Kbps, "
             "false, true\r\n",
         "line 2: "},
        {"an oversize rate", false,
         "true, 10.0.0.0/8, 0/65535, 1.0.0.0/8, 1/2, RTP, 3, 1Kbps/5Gbps, false, true\r\n",
         "line 1: integer overflow"},
        {"a missing slash", false,
         "true, 10.0.0.0, 0/65535, 1.0.0.0/8, 1/2, RTP, 3, 1Kbps/2Kbps, false, true\r\n", "line 1: "},
        {"no such file", true, "", "unable to open file!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.boxes.clear();
        const std::string name = std::string(c.routes ? "bad.routes" : "bad.qos-rules");
        // The cases share two file names, so an earlier one has left a file behind that must go.
        if (std::string(c.name) == "no such file")
            std::filesystem::remove(path(name));
        else
            write(name, c.bytes);
        const auto rows =
            run(c.routes ? IDC_ROUTES : IDC_QOS_RULES, c.routes ? IDC_ROUTE_LIST : IDC_QOS_LIST, name, "");
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].caption, u"Operation Failed");
        // rfind from position 0 can match only at the start, so this compares the beginning and
        // leaves the rest of the message open.
        EXPECT_EQ(narrow(ui.boxes[0].text).rfind(c.text, 0), 0u) << narrow(ui.boxes[0].text);
        EXPECT_EQ(ui.boxes[0].type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(rows.size(), 1u) << "the list as it was";
        EXPECT_EQ(node->routes.size(), 1u) << "OK wrote no shorter list";
        EXPECT_EQ(node->rules.size(), 1u) << "OK wrote no shorter list";
    }

    // Export refuses a rule whose protocol has no name, naming its row, and writes no file.
    node->rules = {rule(5, 64000, 128000), rule(42, 1000, 2000)};
    ui.boxes.clear();
    run(IDC_QOS_RULES, IDC_QOS_LIST, "", "refused.qos-rules");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(narrow(ui.boxes[0].text).rfind("row 2: ", 0), 0u) << narrow(ui.boxes[0].text);
    EXPECT_FALSE(std::filesystem::exists(path("refused.qos-rules")));
}

} // namespace
