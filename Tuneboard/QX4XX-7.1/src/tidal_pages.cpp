// The TIDAL pages: the hub page (240), the remote page (292), the expansion page (293) and the remote
// removal page (294).
#include <tuneboard/qx71_editor/page_text.h>

#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/pages.h>

namespace tuneboard::qx71_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;

namespace td {
// Offsets are byte positions in the parameter image. The enable flag stands apart from the rest,
// which lie together from type_at (4328) to hunt_at (4355), so code that moves the block to
// another base must leave this offset alone.
constexpr std::size_t enable_at = 230;
// First byte of the block and the anchor for rebasing: a field's place in any block is its offset
// minus type_at plus the block's start.
constexpr std::size_t type_at = 4328;
constexpr std::size_t cycles_at = 4329;
constexpr std::size_t group_at = 4330;
constexpr std::size_t stats_at = 4332;
constexpr std::size_t guard_at = 4334;
constexpr std::size_t preamble_at = 4336;
constexpr std::size_t slot_at = 4338;
constexpr std::size_t min_slot_at = 4340;
// Two 16-bit counts follow each other here. The removal functions reach the second one as
// remove_at + 2, so the pair has to stay adjacent and in this order.
constexpr std::size_t remove_at = 4342;
constexpr std::size_t retry_at = 4344;
constexpr std::size_t burst_map_at = 4346;
constexpr std::size_t dpc_out_at = 4350;
constexpr std::size_t fast_at = 4354;
constexpr std::size_t hunt_at = 4355;

// Control ids join the dialog tables to the load and read-back code. A label has its own id here
// where code or a table needs to address it; labels with plain fixed text use -1 in the tables.
constexpr int enable = 1302;
constexpr int fast = 1479;
constexpr int type = 1472;
constexpr int group = 1283;
constexpr int min_slot_label = 1433;
constexpr int min_slot = 1194;
constexpr int slot_label = 1199;
constexpr int slot = 1192;
constexpr int stats = 1191;
constexpr int cycles_label = 1470;
constexpr int cycles = 1249;
constexpr int preamble_label = 1435;
constexpr int preamble = 1189;
constexpr int guard = 1193;
constexpr int burst_map = 1041;
constexpr int dpc_out = 1475;
constexpr int slot_icon = 1547;
constexpr int min_slot_icon = 1549;
constexpr int burst_map_icon = 1550;
constexpr int dpc_icon = 1551;

constexpr int hunt = 1507;
constexpr int group_label = 1437;
constexpr int burst_map_label = 1439;

constexpr int removal = 1184;
constexpr int timeout_label = 1198;
constexpr int timeout = 1185;
constexpr int retry = 1197;
constexpr int retry_cycles = 1188;
} // namespace td

constexpr DWORD child_style = WS_CHILD;
constexpr DWORD check_style = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD edit_style = ES_AUTOHSCROLL | WS_TABSTOP;

// The number is at once the byte stored at type_at, the item data in the combo box and the index
// into method_names, so the order must not change. The tree window also compares the values 3 and
// 4 when it picks the remote list to show.
enum method : int { fixed = 0, dynamic_slot = 1, dynamic_cycle = 2, gir = 3, entry_channel = 4 };
constexpr const char* method_names[] = {"Fixed", "Dynamic Slot", "Dynamic Cycle", "GIR", "Entry Channel"};

std::string ms_text(std::uint16_t ms) {
    return format_milliseconds(ms);
}
// The unit is part of the edit's text, for example "5 cycles", and read_number later reads that
// same control.
std::string cycles_text(unsigned cycles) {
    return std::to_string(cycles) + " cycles";
}

// Rows step by 16 units from the combo box down, each label two units below the top of its field
// (39 and 37, 55 and 53). The text given for slot_label is only a start value, since update() sets
// it by allocation method.
constexpr control_template hub_controls[] = {
    {control_kind::check_box, td::enable, u"Enable TIDAL", check_style, 7, 7, 100, 12},
    {control_kind::check_box, td::fast, u"Enable Low Data Rate Fast Acquisition", check_style, 7, 21, 200,
     12},
    {control_kind::label, -1, u"Allocation Method:", 0, 7, 39, 90, 10},
    {control_kind::combo_box, td::type, u"", CBS_DROPDOWNLIST | WS_TABSTOP, 100, 37, 90, 80},
    {control_kind::label, -1, u"Group ID:", 0, 7, 55, 90, 10},
    {control_kind::edit, td::group, u"", edit_style, 100, 53, 60, 13},
    {control_kind::label, td::min_slot_label, u"Slot Minimum:", 0, 7, 71, 90, 10},
    {control_kind::edit, td::min_slot, u"", edit_style, 100, 69, 60, 13},
    {control_kind::icon, td::min_slot_icon, u"", SS_ICON, 164, 70, 10, 10},
    {control_kind::label, td::slot_label, u"Slot Maximum:", 0, 7, 87, 90, 10},
    {control_kind::edit, td::slot, u"", edit_style, 100, 85, 60, 13},
    {control_kind::icon, td::slot_icon, u"", SS_ICON, 164, 86, 10, 10},
    {control_kind::label, -1, u"Stats Collection:", 0, 7, 103, 90, 10},
    {control_kind::edit, td::stats, u"", edit_style, 100, 101, 60, 13},
    {control_kind::label, td::cycles_label, u"Burst Map Rate:", 0, 7, 119, 90, 10},
    {control_kind::edit, td::cycles, u"", edit_style, 100, 117, 60, 13},
    {control_kind::label, td::preamble_label, u"Preamble:", 0, 7, 135, 90, 10},
    {control_kind::edit, td::preamble, u"", edit_style, 100, 133, 60, 13},
    {control_kind::label, -1, u"Guard Band:", 0, 7, 151, 90, 10},
    {control_kind::edit, td::guard, u"", edit_style, 100, 149, 60, 13},
    {control_kind::label, -1, u"Burst Map Multicast IP Address:", 0, 7, 167, 110, 10},
    {control_kind::ip_address, td::burst_map, u"", WS_TABSTOP, 120, 165, 80, 13},
    {control_kind::icon, td::burst_map_icon, u"", SS_ICON, 204, 166, 10, 10},
    {control_kind::label, -1, u"Outbound IP Address for DPC:", 0, 7, 183, 110, 10},
    {control_kind::ip_address, td::dpc_out, u"", WS_TABSTOP, 120, 181, 80, 13},
    {control_kind::icon, td::dpc_icon, u"", SS_ICON, 204, 182, 10, 10},
};
constexpr krx::ui::dialog_template hub_dialog{u"", child_style, 0, 0, 240, 200, hub_controls};

} // namespace

// Fills a page from a block that may start anywhere in the image; the hub page passes type_at,
// which leaves the offsets unchanged. The burst map rate is not filled here, because its text
// depends on the chosen method; the hub page's update() does that.
void load_tidal_hub_fields(ui::dialog_base& page, const image& img, std::size_t block_at) {
    // With block_at 5000, slot_at gives 4338 - 4328 + 5000 = 5010. This holds only for offsets
    // inside the block, which is why enable_at is used directly below.
    const auto at = [block_at](std::size_t offset) { return offset - td::type_at + block_at; };
    page.set_check(td::enable, img.flag(td::enable_at, 0));
    page.set_check(td::fast, img.flag(at(td::fast_at), 0));
    page.set_text(td::group, std::to_string(img.u16(at(td::group_at))));
    // Emptying the list first keeps a second load from adding the five methods again.
    page.clear_items(td::type);
    // Each entry carries its method number as item data, which chosen_method() reads back, so
    // storing does not depend on the position in the list.
    for (int m = fixed; m <= entry_channel; ++m)
        page.add_item(td::type, method_names[m], m);
    const unsigned stored = img.u8(at(td::type_at));
    // A stored byte outside 1 to 4 falls back to 0, Fixed. A stored 7, for instance, is shown as
    // Fixed and is written as 0 at the next read-back.
    page.select(td::type, stored >= 1 && stored <= 4 ? static_cast<int>(stored) : 0);
    page.set_text(td::slot, ms_text(img.u16(at(td::slot_at))));
    page.set_text(td::guard, ms_text(img.u16(at(td::guard_at))));
    page.set_text(td::min_slot, ms_text(img.u16(at(td::min_slot_at))));
    page.set_text(td::preamble, ms_text(img.u16(at(td::preamble_at))));
    // This time is kept in whole units, while the slot, guard and preamble times are kept in
    // thousandths. read_back() matches this by passing decimal(1) here and decimal(1, -3) for the
    // others.
    page.set_text(td::stats, format_with_unit(decimal(img.u16(at(td::stats_at))), time_units));
    page.set_address(td::burst_map, img.address(at(td::burst_map_at)));
    page.set_address(td::dpc_out, img.address(at(td::dpc_out_at)));
}

// There is no separate on/off flag for removal or retry: a nonzero count means on. A stored 5
// shows a ticked box with "5 cycles", a stored 0 an unticked box with "0 cycles".
void load_remote_removal(ui::dialog_base& page, const image& img, std::size_t block_at) {
    const std::size_t remove_at = td::remove_at - td::type_at + block_at;
    page.set_check(td::removal, img.u16(remove_at) != 0);
    page.set_text(td::timeout, cycles_text(img.u16(remove_at)));
    page.set_check(td::retry, img.u16(remove_at + 2) != 0);
    page.set_text(td::retry_cycles, cycles_text(img.u16(remove_at + 2)));
}

// The reverse of load_remote_removal: an unticked box is stored as count 0, and a ticked one needs
// a count above 0. An edit is read only when the boxes it depends on are ticked, so text left in a
// disabled edit cannot raise an error.
void read_remote_removal(ui::dialog_base& page, image& img, std::size_t block_at) {
    const std::size_t remove_at = td::remove_at - td::type_at + block_at;
    const std::size_t retry_at = remove_at + 2;
    // With removal off, the function returns before it touches the retry count, which keeps its
    // stored value.
    if (!page.read_check(td::removal)) {
        img.set_u16(remove_at, 0);
        return;
    }
    // The limit 0xFFFF is the largest value the 16-bit field can hold.
    const std::uint32_t cycles = page.read_number(td::timeout, 0xFFFF);
    check_key(qx71::RemoveCycles, cycles);
    img.set_u16(remove_at, static_cast<std::uint16_t>(cycles));
    // Zero is the stored form of "off", so accepting it with the box ticked would show the box
    // unticked at the next load. The user is told to untick the box instead.
    if (cycles == 0)
        throw generic_error("The Timeout is invalid.  To disable remote removal, uncheck.");
    if (!page.read_check(td::retry)) {
        img.set_u16(retry_at, 0);
        return;
    }
    const std::uint32_t retry = page.read_number(td::retry_cycles, 0xFFFF);
    check_key(qx71::RetryCycles, retry);
    img.set_u16(retry_at, static_cast<std::uint16_t>(retry));
    // The same rule as for the timeout: zero would read back as retry switched off.
    if (retry == 0)
        throw generic_error("The Retry Cycle Count is invalid.  To disable remote retry, uncheck.");
}

namespace {

// Hub settings, where the allocation method and the fast acquisition box decide which other fields
// apply. update() turns those choices into enabled and disabled controls, and read_back() then
// uses the enabled state to decide what to store.
class tidal_hub_page final : public ui::dialog_page {
public:
    // Pairs each warning icon with its field. The tree window hands out the hub warnings by
    // position in this list and gives none if the number of markers differs from the number of
    // texts, so order and length must match the warning texts for this page.
    explicit tidal_hub_page(ui::page_site& site)
        : dialog_page(site, hub_dialog,
                      {{td::slot_icon, td::slot},
                       {td::min_slot_icon, td::min_slot},
                       {td::burst_map_icon, td::burst_map},
                       {td::dpc_icon, td::dpc_out}}) {}

private:
    // The fields must be filled first, because update() takes its decisions from the check boxes
    // and the combo box.
    void load() override {
        load_tidal_hub_fields(*this, working(), td::type_at);
        update();
    }

    // No selection counts as Fixed, so callers get a method number even from an empty combo box.
    int chosen_method() const {
        const int at = selection(td::type);
        return at < 0 ? fixed : static_cast<int>(item_data(td::type, at));
    }

    // Holds the rules between fields, and runs after loading and after each change to one of the
    // three deciding controls. Fixed uses a slot length and no minimum; GIR uses a minimum but no
    // slot; the other methods use both.
    void update() {
        const bool fast_acquisition = checked(td::fast);
        const int m = chosen_method();
        // One stored slot value has a different meaning per method, so the label changes with it:
        // method 1 gives "Slot Nominal:", 2 and 4 give "Slot Maximum:", 0 and 3 give "Slot
        // Length:".
        set_text(td::slot_label, m == dynamic_slot                          ? "Slot Nominal:"
                                 : m == dynamic_cycle || m == entry_channel ? "Slot Maximum:"
                                                                            : "Slot Length:");
        // Dynamic Cycle and GIR show a fixed "1 cycle" in a disabled edit. read_back() skips
        // disabled edits, so the stored rate survives and appears again when another method is
        // chosen.
        const bool one_cycle = m == dynamic_cycle || m == gir;
        set_text(td::cycles, one_cycle ? "1 cycle" : cycles_text(working().u8(td::cycles_at)));
        for (int id : {td::slot_label, td::slot})
            enable(id, m != gir);
        for (int id : {td::min_slot_label, td::min_slot})
            enable(id, m != fixed);
        for (int id : {td::preamble_label, td::preamble})
            enable(id, !fast_acquisition);
        for (int id : {td::cycles_label, td::cycles})
            enable(id, !one_cycle);
        const bool on = checked(td::enable);
        enable(td::fast, on);
        // Fast acquisition cannot stay on without TIDAL. Clearing the tick, not just disabling the
        // box, matters because read_back() stores the box whatever its enabled state.
        if (!on)
            set_check(td::fast, false);
        for (int id : {td::preamble_label, td::preamble})
            show(id, !fast_acquisition);
        show_markers();
        // The window swaps the remote list pages in the tree to suit the method. This also happens
        // during load, since load() ends in update().
        site().tidal_type_changed(m);
    }

    // Combo boxes also notify on focus and on opening the list, so only a changed selection
    // counts. The check boxes toggle themselves before they notify, so update() already sees the
    // new state.
    bool command(int id, WORD code) override {
        if (id == td::enable || id == td::fast || (id == td::type && code == CBN_SELCHANGE)) {
            update();
            return true;
        }
        return false;
    }

    // Reads a time in thousandths. The key check has to come before the cast, as no upper limit is
    // passed to read_duration: 70000 cast to 16 bits would become 4464.
    std::uint16_t read_ms(int id, qx71::key k) {
        const std::uint32_t ms = read_duration(id, decimal(1, -3));
        check_key(k, ms);
        return static_cast<std::uint16_t>(ms);
    }

    // Stores the page into the working image field by field. Slot, rate, preamble and minimum slot
    // are written only while their edit is enabled, so a value that the chosen method does not use
    // stays as it was.
    void read_back() override {
        image& img = working();
        img.set_flag(td::enable_at, 0, read_check(td::enable));
        img.set_flag(td::fast_at, 0, read_check(td::fast));
        // The combo box is read through chosen_method(), which takes no control id, so the id is
        // named separately here.
        set_field(td::type);
        img.set_u8(td::type_at, static_cast<std::uint8_t>(chosen_method()));
        const std::uint32_t group = read_number(td::group, 0xFFFF);
        check_key(qx71::TIDAL_GROUP_ID, group);
        img.set_u16(td::group_at, static_cast<std::uint16_t>(group));
        if (enabled(td::slot))
            img.set_u16(td::slot_at, read_ms(td::slot, qx71::TIDAL_SLOT));
        img.set_u16(td::guard_at, read_ms(td::guard, qx71::TIDAL_GUARDBAND));
        if (enabled(td::cycles)) {
            // The rate is a single byte in the image, hence the limit of 0xFF instead of 0xFFFF.
            const std::uint32_t cycles = read_number(td::cycles, 0xFF);
            check_key(qx71::TIDAL_CYCLES_PER_MAP, cycles);
            img.set_u8(td::cycles_at, static_cast<std::uint8_t>(cycles));
        }
        if (enabled(td::preamble))
            img.set_u16(td::preamble_at, read_ms(td::preamble, qx71::TIDAL_PREAMBLE));
        const std::uint32_t stats = read_duration(td::stats, decimal(1));
        check_key(qx71::TIDAL_STATS_ACC_WINDOW, stats);
        img.set_u16(td::stats_at, static_cast<std::uint16_t>(stats));
        if (enabled(td::min_slot))
            img.set_u16(td::min_slot_at, read_ms(td::min_slot, qx71::TIDAL_MIN_SLOT));
        img.set_address(td::burst_map_at, read_address(td::burst_map));
        img.set_address(td::dpc_out_at, read_address(td::dpc_out));
    }

    // The hub and remote pages, which have marker icons, answer true; the expansion and removal
    // pages have none and keep the base class's answer.
    bool takes_part_in_warnings() const override { return true; }
};

// ---- Remote and expansion ----

constexpr control_template remote_controls[] = {
    {control_kind::check_box, td::enable, u"Enable TIDAL", check_style, 7, 7, 100, 12},
    {control_kind::check_box, td::hunt, u"Enable Power Hunt", check_style, 7, 21, 100, 12},
    {control_kind::label, td::group_label, u"Group ID:", 0, 7, 39, 110, 10},
    {control_kind::edit, td::group, u"", edit_style, 120, 37, 60, 13},
    {control_kind::label, td::burst_map_label, u"Burst Map Multicast IP Address:", 0, 7, 55, 110, 10},
    {control_kind::ip_address, td::burst_map, u"", WS_TABSTOP, 120, 53, 80, 13},
    {control_kind::icon, td::burst_map_icon, u"", SS_ICON, 204, 54, 10, 10},
};
constexpr krx::ui::dialog_template remote_dialog{u"", child_style, 0, 0, 240, 200, remote_controls};

// Read before the group.
constexpr ui::image_field remote_switches[] = {
    {td::enable, td::enable_at, &ui::image_fields::flag, 0},
    {td::hunt, td::hunt_at, &ui::image_fields::flag, 0},
};

// Shows a smaller set of fields at the same offsets as the hub page, plus the power hunt flag.
// Enable, group and burst map address are therefore shared storage between both pages, while the
// method and slot times are left untouched.
class tidal_remote_page final : public ui::dialog_page {
public:
    // One icon makes one marker, which matches the single warning text the tree window gives this
    // page.
    explicit tidal_remote_page(ui::page_site& site)
        : dialog_page(site, remote_dialog, {{td::burst_map_icon, td::burst_map}}) {}

private:
    // Both flags go through remote_switches here and in read_back(), so a flag added to that table
    // is loaded and stored alike; the group and address need a line in each method.
    void load() override {
        load_fields(remote_switches);
        set_text(td::group, std::to_string(working().u16(td::group_at)));
        set_address(td::burst_map, working().address(td::burst_map_at));
        show_markers();
    }
    void read_back() override {
        read_fields(remote_switches);
        const std::uint32_t group = read_number(td::group, 0xFFFF);
        check_key(qx71::TIDAL_GROUP_ID, group);
        working().set_u16(td::group_at, static_cast<std::uint16_t>(group));
        working().set_address(td::burst_map_at, read_address(td::burst_map));
    }
    bool takes_part_in_warnings() const override { return true; }
};

constexpr control_template expansion_controls[] = {
    {control_kind::check_box, td::hunt, u"Enable Power Hunt", check_style, 7, 7, 100, 12},
};
constexpr krx::ui::dialog_template expansion_dialog{u"", child_style, 0, 0, 240, 200, expansion_controls};

// Names the same flag as the remote page's power hunt box, at hunt_at.
constexpr ui::image_field expansion_rows[] = {{td::hunt, td::hunt_at, &ui::image_fields::flag, 0}};

class tidal_expansion_page final : public ui::dialog_page {
public:
    explicit tidal_expansion_page(ui::page_site& site) : dialog_page(site, expansion_dialog) {}

private:
    void load() override { load_fields(expansion_rows); }
    void read_back() override { read_fields(expansion_rows); }
};

// ---- Remote removal ----

constexpr control_template removal_controls[] = {
    {control_kind::check_box, td::removal, u"Enable Remote Removal", check_style, 7, 7, 120, 12},
    {control_kind::label, td::timeout_label, u"Timeout:", 0, 17, 25, 50, 10},
    {control_kind::edit, td::timeout, u"", edit_style, 70, 23, 70, 13},
    {control_kind::check_box, td::retry, u"Retry:", check_style, 17, 41, 50, 12},
    {control_kind::edit, td::retry_cycles, u"", edit_style, 70, 40, 70, 13},
};
constexpr krx::ui::dialog_template removal_dialog{u"", child_style, 0, 0, 240, 200, removal_controls};

// Uses the shared removal functions with type_at as block start, so the counts come from 4342 and
// 4344.
class remote_removal_page final : public ui::dialog_page {
public:
    explicit remote_removal_page(ui::page_site& site) : dialog_page(site, removal_dialog) {}

private:
    void load() override {
        load_remote_removal(*this, working(), td::type_at);
        enable_rule();
    }
    // The retry count needs both boxes. With removal unticked and retry ticked, the edit is
    // disabled but the retry tick stays, so ticking removal again brings the earlier state back.
    void enable_rule() {
        const bool removal = checked(td::removal);
        for (int id : {td::timeout_label, td::timeout, td::retry})
            enable(id, removal);
        enable(td::retry_cycles, removal && checked(td::retry));
    }
    // Both ids are check boxes, so the notification code is not looked at; messages from the edits
    // are reported as not handled.
    bool command(int id, WORD) override {
        if (id != td::removal && id != td::retry)
            return false;
        enable_rule();
        return true;
    }
    void read_back() override { read_remote_removal(*this, working(), td::type_at); }
};

} // namespace

// The page classes are local to this source, so the tree window creates them through these four
// functions. The caller owns the page, and the site must outlive it.
std::unique_ptr<ui::dialog_page> make_tidal_hub_page(ui::page_site& site) {
    return std::make_unique<tidal_hub_page>(site);
}
std::unique_ptr<ui::dialog_page> make_tidal_remote_page(ui::page_site& site) {
    return std::make_unique<tidal_remote_page>(site);
}
std::unique_ptr<ui::dialog_page> make_tidal_expansion_page(ui::page_site& site) {
    return std::make_unique<tidal_expansion_page>(site);
}
std::unique_ptr<ui::dialog_page> make_remote_removal_page(ui::page_site& site) {
    return std::make_unique<remote_removal_page>(site);
}

} // namespace tuneboard::qx71_editor
