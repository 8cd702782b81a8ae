// The 5.4 build's one TIDAL page (240) for hubs, remotes and expansion units, its controls enabled by
// the unit's role, and the remote list dialog (224) it opens on a copy of the TIDAL block and remote
// table. No warning icons: the slot checks ask at apply, the address checks refuse.
#include "tidal_page.h"

#include <tuneboard/kinds.h>
#include <tuneboard/qx54.h>
#include <tuneboard/qx71_editor/pages.h>
#include <tuneboard/remote_table.h>

#include <win/text.h>

namespace tuneboard::qx54_editor {
// Named apart from the other pages' helpers: the build joins the sources into one unit.
namespace tidal_tab {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;

namespace td {
// The _at values from here to hunt_at are byte offsets into the whole unit image. The remote list
// works on a copy that starts at block_at, so an offset must have block_at subtracted before it is
// used there, as take() does.
constexpr std::size_t management_at = 0;
constexpr std::size_t role_at = 125;
constexpr std::size_t expansion_at = 157;
constexpr std::size_t enable_at = 230;
constexpr std::size_t block_at = qx54::at::tidal;
// The table lies at the end of the block, so list_remotes() finds it at block_bytes - table_bytes,
// which is 40 in the copy. Changing the 40 moves the table as well as the length copied.
constexpr std::size_t block_bytes = 40 + tidal::table_bytes; // the settings, then the remote table
constexpr std::size_t type_at = 3328;
constexpr std::size_t cycles_at = 3329;
constexpr std::size_t group_at = 3330;
constexpr std::size_t stats_at = 3332;
constexpr std::size_t guard_at = 3334;
constexpr std::size_t preamble_at = 3336;
constexpr std::size_t slot_at = 3338;
constexpr std::size_t min_slot_at = 3340;
constexpr std::size_t remove_at = 3342;
constexpr std::size_t retry_at = 3344;
constexpr std::size_t burst_map_at = 3346;
constexpr std::size_t dpc_out_at = 3350;
constexpr std::size_t fast_at = 3354;
constexpr std::size_t hunt_at = 3355;
constexpr std::size_t channel_rate_at = qx54::at::receive_records + 4;
// Entry i starts i * 28 bytes into the table, so entry 2 starts at 56 and its destination address
// at 70. A zero first byte marks an entry as free.
constexpr std::size_t route_size = 28;
constexpr std::size_t route_count = 280;
constexpr std::size_t route_destination = 14;

// load_tidal_hub_fields() and the remote removal helpers receive the page and the block offset but
// no control ids, so these numbers must stay the ones those helpers look up.
constexpr int enable = 1302;
constexpr int fast = 1479;
constexpr int hunt = 1507;
constexpr int type_label = 1434;
constexpr int type = 1472;
constexpr int list_remotes = 1210;
constexpr int group_label = 1437;
constexpr int group = 1283;
constexpr int min_slot_label = 1433;
constexpr int min_slot = 1194;
constexpr int slot_label = 1199;
constexpr int slot = 1192;
constexpr int stats_label = 1438;
constexpr int stats = 1191;
constexpr int cycles_label = 1470;
constexpr int cycles = 1249;
constexpr int preamble_label = 1435;
constexpr int preamble = 1189;
constexpr int guard_label = 1436;
constexpr int guard = 1193;
constexpr int burst_map_label = 1439;
constexpr int burst_map = 1041;
constexpr int dpc_out_label = 1474;
constexpr int dpc_out = 1475;
constexpr int removal = 1184;
constexpr int timeout_label = 1198;
constexpr int timeout = 1185;
constexpr int retry = 1197;
constexpr int retry_cycles = 1188;
// "Operation cancelled" names the dialog's Cancel id: no control of the page.
constexpr int no_field = 2;
} // namespace td

constexpr DWORD check_style = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD edit_style = ES_AUTOHSCROLL | WS_TABSTOP;

// The numbers are stored: read_back() writes the chosen one as the byte at type_at, so renumbering
// would change the meaning of saved configurations. They are also the item data of the method
// list.
enum method : int { fixed = 0, dynamic_slot = 1, dynamic_cycle = 2, gir = 3, entry_channel = 4 };
constexpr const char* method_names[] = {"Fixed", "Dynamic Slot", "Dynamic Cycle", "GIR", "Entry Channel"};

// Edits and addresses start empty and are filled by load(). The slot label's text here is just a
// start value, since update() rewrites it for the chosen method.
constexpr control_template tidal_controls[] = {
    {control_kind::check_box, td::enable, u"Enable TIDAL", check_style, 7, 4, 90, 12},
    {control_kind::check_box, td::hunt, u"Enable Power Hunt", check_style, 124, 4, 100, 12},
    {control_kind::check_box, td::fast, u"Enable Low Data Rate Fast Acquisition", check_style, 7, 17, 200,
     12},
    {control_kind::label, td::type_label, u"Allocation Method:", 0, 7, 32, 76, 10},
    {control_kind::combo_box, td::type, u"", CBS_DROPDOWNLIST | WS_TABSTOP, 84, 30, 66, 80},
    {control_kind::button, td::list_remotes, u"List Remotes", BS_PUSHBUTTON | WS_TABSTOP, 160, 29, 66, 14},
    {control_kind::label, td::group_label, u"Group ID:", 0, 7, 45, 76, 10},
    {control_kind::edit, td::group, u"", edit_style, 84, 43, 60, 12},
    {control_kind::label, td::min_slot_label, u"Slot Minimum:", 0, 7, 58, 76, 10},
    {control_kind::edit, td::min_slot, u"", edit_style, 84, 56, 60, 12},
    {control_kind::label, td::slot_label, u"Slot Maximum:", 0, 7, 71, 76, 10},
    {control_kind::edit, td::slot, u"", edit_style, 84, 69, 60, 12},
    {control_kind::label, td::stats_label, u"Stats Collection:", 0, 7, 84, 76, 10},
    {control_kind::edit, td::stats, u"", edit_style, 84, 82, 60, 12},
    {control_kind::label, td::cycles_label, u"Burst Map Rate:", 0, 7, 97, 76, 10},
    {control_kind::edit, td::cycles, u"", edit_style, 84, 95, 60, 12},
    {control_kind::label, td::preamble_label, u"Preamble:", 0, 7, 110, 76, 10},
    {control_kind::edit, td::preamble, u"", edit_style, 84, 108, 60, 12},
    {control_kind::label, td::guard_label, u"Guard Band:", 0, 7, 123, 76, 10},
    {control_kind::edit, td::guard, u"", edit_style, 84, 121, 60, 12},
    {control_kind::label, td::burst_map_label, u"Burst Map Multicast IP Address:", 0, 7, 137, 120, 10},
    {control_kind::ip_address, td::burst_map, u"", WS_TABSTOP, 130, 135, 80, 12},
    {control_kind::label, td::dpc_out_label, u"Outbound IP Address for DPC:", 0, 7, 151, 120, 10},
    {control_kind::ip_address, td::dpc_out, u"", WS_TABSTOP, 130, 149, 80, 12},
    {control_kind::group_box, -1, u"", WS_DISABLED, 4, 163, 228, 36},
    {control_kind::check_box, td::removal, u"Automatic Remote Removal", check_style, 10, 171, 112, 12},
    {control_kind::label, td::timeout_label, u"Timeout:", 0, 130, 173, 40, 10},
    {control_kind::edit, td::timeout, u"", edit_style, 172, 171, 56, 12},
    {control_kind::check_box, td::retry, u"Retry:", check_style, 130, 185, 40, 12},
    {control_kind::edit, td::retry_cycles, u"", edit_style, 172, 184, 56, 12},
};
constexpr krx::ui::dialog_template tidal_dialog{u"", WS_CHILD, 0, 0, 236, 200, tidal_controls};

std::string cycles_text(unsigned cycles) {
    return std::to_string(cycles) + " cycles";
}

bool multicast(const ipv4& a) {
    return a[0] >= 224 && a[0] <= 239;
}

// The key names come from the 7.1 definition but the limits from the 5.4 one. A key without limits
// there accepts whatever value was read.
void check_key(qx71::key k, std::int64_t value) {
    if (const range* limits = qx54::definition().specs[k].limits)
        check_range(*limits, value);
}

// A route in use (from the first entry up to the first free one) whose network address is the address.
bool route_to(const image& img, const ipv4& address) {
    for (std::size_t i = 0; i < td::route_count; ++i) {
        const std::size_t entry = qx54::at::routes + i * td::route_size;
        if (img.u8(entry) == 0)
            break;
        if (img.address(entry + td::route_destination) == address)
            return true;
    }
    return false;
}

// ---- The remote list dialog ----

// The list's pages edit the copy: the outer site's configuration is never touched.
class copy_site final : public ui::page_site {
public:
    // Keeps plain pointers and owns nothing, so both the outer site and the copy must outlive this
    // object and the page built on it.
    copy_site(ui::page_site& outer, image& copy) : m_outer(&outer), m_copy(&copy) {}
    configuration& parameter_image() override { return m_outer->parameter_image(); }
    image& working_image() override { return *m_copy; }
    // The notices end here instead of going on to the outer site, so the sheet behind the dialog
    // does not react to list edits that Cancel may still throw away.
    void refresh_warnings() override {}
    void working_mode_changed(int) override {}
    void tidal_type_changed(int) override {}
    void qos_mode_changed(int, int) override {}

private:
    ui::page_site* m_outer;
    image* m_copy;
};

constexpr control_template list_controls[] = {
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 128, 204, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 184, 204, 50, 14},
};
constexpr krx::ui::dialog_template list_template{
    u"TIDAL Remote List", DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 240, 224, list_controls};

// The list page drawn inside a modal dialog whose OK and Cancel decide whether the copy is kept.
class remote_list_dialog final : public ui::entry_dialog {
public:
    // The list page is built on the given site, so that site has to live at least as long as the
    // dialog. The page is created as an object here, but its window comes later, in load().
    remote_list_dialog(ui::page_site& site, const qx71_editor::single_remote_list& form)
        : entry_dialog(list_template), m_page(qx71_editor::make_single_remote_list_page(site, form)) {}

private:
    void load() override {
        // The window must exist before fill(), which puts values into its controls. The dialog's
        // own handle is the parent, so the list goes away with the dialog.
        HWND inner = m_page->create(handle(), RECT{});
        ShowWindow(inner, SW_SHOW);
        m_page->fill();
    }
    // Nothing is left to fetch at OK, because the list page works on the copy itself through the
    // site's working image.
    void read_back() override {}

    std::unique_ptr<ui::dialog_page> m_page;
};

// ---- The page ----

class tidal_page final : public ui::dialog_page {
public:
    explicit tidal_page(ui::page_site& site) : dialog_page(site, tidal_dialog) {}

private:
    // update() comes last because it reads the method and the check boxes that the two loaders
    // have just set. Run earlier, it would enable controls by the state of an unfilled page.
    void load() override {
        const image& img = working();
        qx71_editor::load_tidal_hub_fields(*this, img, td::block_at);
        set_check(td::hunt, img.flag(td::hunt_at, 0));
        qx71_editor::load_remote_removal(*this, img, td::block_at);
        update();
    }

    // The method is the item data of the selected line, not its position, so the list may leave
    // out or reorder methods. Without a selection the result is fixed, which is 0.
    int chosen_method() const {
        const int at = selection(td::type);
        return at < 0 ? fixed : static_cast<int>(item_data(td::type, at));
    }

    // Derives the labels and the enabled state from the stored role and the boxes as they stand
    // now. read_back() asks enabled() before it takes most fields, so the conditions here also
    // decide what an apply stores.
    void update() {
        const image& img = working();
        // x is an expansion unit, h a hub (role byte 0 and no expansion unit), t a unit in
        // Tarnwick addressing that is no expansion unit. With role 0 and the expansion flag set,
        // both h and t are false.
        const bool x = img.flag(td::expansion_at, 0);
        const bool h = img.u8(td::role_at) == 0 && !x;
        const bool t = qx54::tarnwick_addressing(img) && !x;
        const bool f = checked(td::fast);
        const int m = chosen_method();
        set_text(td::slot_label, m == dynamic_slot                          ? "Slot Nominal:"
                                 : m == dynamic_cycle || m == entry_channel ? "Slot Maximum:"
                                                                            : "Slot Length:");
        // These three methods show a fixed count of one cycle. The edit is disabled for them
        // further down, so read_back() leaves the stored cycle count alone and it shows again when
        // the method changes back.
        const bool n = m == dynamic_cycle || m == gir || m == entry_channel;
        set_text(td::cycles, n ? "1 cycle" : cycles_text(img.u8(td::cycles_at)));
        const bool removal = checked(td::removal);
        enable(td::enable, t);
        for (int id : {td::list_remotes, td::type_label, td::type, td::removal})
            enable(id, h);
        // The removal fields form a chain: the timeout and the retry box need removal ticked, and
        // the retry count also needs the retry box ticked. All of it needs a hub.
        for (int id : {td::timeout_label, td::timeout, td::retry})
            enable(id, h && removal);
        enable(td::retry_cycles, h && removal && checked(td::retry));
        // Fixed uses the slot field alone and GIR the minimum alone. The other three methods
        // enable both, and only then does the comparison of the two in read_back() apply.
        for (int id : {td::slot_label, td::slot})
            enable(id, h && m != gir);
        for (int id : {td::min_slot_label, td::min_slot})
            enable(id, h && m != fixed);
        for (int id : {td::preamble_label, td::preamble})
            enable(id, h && !f);
        for (int id :
             {td::guard_label, td::guard, td::stats_label, td::stats, td::dpc_out_label, td::dpc_out})
            enable(id, h);
        for (int id : {td::cycles_label, td::cycles})
            enable(id, h && !n);
        // The group and the burst map address do not depend on h, so a remote can edit them too.
        // The other hub fields stay disabled there.
        for (int id : {td::group_label, td::group, td::burst_map_label, td::burst_map})
            enable(id, !x);
        enable(td::fast, t && h && checked(td::enable));
        enable(td::hunt, !h);
        if (!checked(td::enable))
            set_check(td::fast, false);
        for (int id : {td::preamble_label, td::preamble})
            show(id, !f);
    }

    // True means the message has been dealt with. Other notices of the List Remotes button are
    // swallowed as well, while the method list reacts only to a changed selection, because a combo
    // box also reports focus and opening.
    bool command(int id, WORD code) override {
        if (id == td::list_remotes) {
            if (code == BN_CLICKED)
                list_remotes();
            return true;
        }
        if ((id == td::type && code == CBN_SELCHANGE) || id == td::removal || id == td::retry ||
            id == td::enable || id == td::fast) {
            update();
            return true;
        }
        return false;
    }

    std::uint16_t read_ms(int id, qx71::key k) {
        // decimal(1, -3) makes the unit a thousandth of a second, so the result is a count of
        // milliseconds. The key's range is checked on the 32-bit value, before it is narrowed to
        // the stored 16 bits.
        const std::uint32_t ms = read_duration(id, decimal(1, -3));
        check_key(k, ms);
        return static_cast<std::uint16_t>(ms);
    }

    // OK or Cancel of the "Warning" box; Cancel refuses the apply.
    void confirm(const std::string& what, unsigned recommended, std::uint32_t rate) {
        const std::string text = what + " less than recommended low limit of " +
                                 format_milliseconds(static_cast<std::uint16_t>(recommended)) + " at " +
                                 format_bit_rate(rate) + ".  Proceed anyway?";
        const std::u16string wide = krx::platform::from_ansi(text);
        // Closing the box or pressing Esc also returns IDCANCEL. The refusal is thrown as an
        // error, which leaves read_back() at once, so the steps after the question are skipped.
        if (MessageBoxW(handle(), wide.c_str(), u"Warning", MB_OKCANCEL) == IDCANCEL) {
            set_field(td::no_field);
            throw generic_error("Operation cancelled");
        }
    }

    // Stores the fields first and applies the rules between them afterwards. A refusal does not
    // undo anything: what was stored before it stays in the working image. Fields guarded by
    // enabled() keep their old value when disabled.
    void read_back() override {
        image& img = working();
        img.set_flag(td::enable_at, 0, read_check(td::enable));
        img.set_flag(td::fast_at, 0, read_check(td::fast));
        img.set_flag(td::hunt_at, 0, read_check(td::hunt));
        // chosen_method() reads the list without naming a field, so the field is set by hand for
        // an error raised at this point.
        set_field(td::type);
        img.set_u8(td::type_at, static_cast<std::uint8_t>(chosen_method()));
        if (enabled(td::group)) {
            const std::uint32_t group = read_number(td::group, 0xFFFF);
            check_key(qx71::TIDAL_GROUP_ID, group);
            img.set_u16(td::group_at, static_cast<std::uint16_t>(group));
        }
        if (enabled(td::slot))
            img.set_u16(td::slot_at, read_ms(td::slot, qx71::TIDAL_SLOT));
        if (enabled(td::guard))
            img.set_u16(td::guard_at, read_ms(td::guard, qx71::TIDAL_GUARDBAND));
        if (enabled(td::cycles)) {
            const std::uint32_t cycles = read_number(td::cycles, 0xFF);
            check_key(qx71::TIDAL_CYCLES_PER_MAP, cycles);
            img.set_u8(td::cycles_at, static_cast<std::uint8_t>(cycles));
        }
        if (enabled(td::preamble))
            img.set_u16(td::preamble_at, read_ms(td::preamble, qx71::TIDAL_PREAMBLE));
        if (enabled(td::stats)) {
            // The statistics window is read in whole seconds, unlike the slot, guard and preamble
            // times, which read_ms() takes in milliseconds.
            const std::uint32_t stats = read_duration(td::stats, decimal(1));
            check_key(qx71::TIDAL_STATS_ACC_WINDOW, stats);
            img.set_u16(td::stats_at, static_cast<std::uint16_t>(stats));
        }
        if (enabled(td::min_slot))
            img.set_u16(td::min_slot_at, read_ms(td::min_slot, qx71::TIDAL_MIN_SLOT));
        // Both addresses are read and stored even when their controls are disabled. Only the rules
        // about multicast and conflicts, further down, depend on the enabled state.
        const ipv4 burst_map = read_address(td::burst_map);
        img.set_address(td::burst_map_at, burst_map);
        const ipv4 dpc_out = read_address(td::dpc_out);
        img.set_address(td::dpc_out_at, dpc_out);

        const bool slot_on = enabled(td::slot), min_slot_on = enabled(td::min_slot);
        // The values come from the image, where the fields above have just been stored, so the
        // rules below compare the new entries.
        const std::uint16_t slot = img.u16(td::slot_at), min_slot = img.u16(td::min_slot_at);
        if (slot_on && min_slot_on && min_slot > slot) {
            set_field(td::min_slot);
            // The wording follows the label that update() shows: Dynamic Slot calls the other
            // field nominal, the remaining methods with both fields call it maximum. The method
            // byte was already stored above.
            throw generic_error(img.u8(td::type_at) == dynamic_slot
                                    ? "Minimum slot size greater than nominal."
                                    : "Minimum slot size greater than maximum.");
        }
        const std::uint32_t rate = img.u32(td::channel_rate_at);
        // The limit in milliseconds falls as the rate rises, and the division drops the fraction:
        // 128000 bit/s gives 100, 4800 gives 2666 and 4920000 gives 2. Outside that span, a rate
        // of 0 included, the limit is 1, so there is no division by zero.
        const unsigned recommended = rate >= 4800 && rate <= 4920000 ? 12800000u / rate : 1u;
        // The two sizes are asked about separately, so an apply can bring up two boxes. A size
        // equal to the limit raises no question.
        if (slot_on && slot < recommended)
            confirm("Slot size", recommended, rate);
        if (min_slot_on && min_slot < recommended)
            confirm("Minimum slot size", recommended, rate);
        if (enabled(td::burst_map)) {
            // Other controls were read since this one, so the field is named again to place a
            // refusal at the burst map address. The same holds for the DPC address below.
            set_field(td::burst_map);
            if (!multicast(burst_map))
                throw generic_error("Not a valid multicast address.");
            if (route_to(img, burst_map))
                throw generic_error("Burst map address conflicts with an address in routing table.");
        }
        if (enabled(td::dpc_out)) {
            set_field(td::dpc_out);
            if (multicast(dpc_out))
                throw generic_error("Not a valid unicast address.");
            const ipv4 management = img.address(td::management_at);
            if (management != ipv4{} && management == dpc_out)
                throw generic_error("Address conflicts with managing KRX address.");
        }
        qx71_editor::read_remote_removal(*this, img, td::block_at);
    }

    // A page edit in milliseconds taken into the copy when it reads and is within [low, high].
    void take(image& copy, int id, std::size_t at, std::uint32_t low, std::uint32_t high, bool& taken) {
        // Cleared first, so that both the early return and a caught error report the value as not
        // taken. In either case the copy keeps the stored value and the list still opens.
        taken = false;
        try {
            const std::uint32_t ms = read_duration(id, decimal(1, -3));
            if (ms < low || ms > high)
                return;
            copy.set_u16(at - td::block_at, static_cast<std::uint16_t>(ms));
            taken = true;
        } catch (const error&) {
        }
    }

    // Works on a private copy of the block, so that Cancel leaves the image as it was. The copy
    // holds the stored settings, with the page's current guard, preamble and minimum slot laid
    // over them where they are usable.
    void list_remotes() {
        image& img = working();
        image copy(td::block_bytes);
        const auto stored = img.bytes(td::block_at, td::block_bytes);
        std::copy(stored.begin(), stored.end(), copy.bytes(0, td::block_bytes).begin());
        const int m = chosen_method();
        qx71_editor::single_remote_list form;
        form.kind = m == gir             ? qx71_editor::remote_list_kind::gir
                    : m == entry_channel ? qx71_editor::remote_list_kind::entry_channel
                                         : qx71_editor::remote_list_kind::tidal;
        form.table_at = td::block_bytes - tidal::table_bytes;
        bool taken = false;
        // The preamble is tried only after a usable guard band: with a guard of 300 ms, above the
        // 250 allowed, both keep their stored values. The minimum slot is tried regardless of the
        // two.
        take(copy, td::guard, td::guard_at, 0, 250, taken);
        if (taken)
            take(copy, td::preamble, td::preamble_at, 0, 300, taken);
        take(copy, td::min_slot, td::min_slot_at, 3, 1000, taken);
        // The figures use the copy's times, so the list already reflects what has been typed on
        // the page before any apply. The channel rate is not part of the block and comes from the
        // image.
        form.figures = tidal::bandwidth::from(
            img.u32(td::channel_rate_at), copy.u16(td::preamble_at - td::block_at),
            copy.u16(td::guard_at - td::block_at), copy.u16(td::min_slot_at - td::block_at));
        // The site is declared after the copy and before the dialog. Destruction runs in reverse,
        // so the dialog and its page go before the site and the copy they refer to.
        copy_site site(this->site(), copy);
        remote_list_dialog dialog(site, form);
        if (!dialog.run(handle()))
            return;
        // OK writes back the whole block, not just the table, so times that take() accepted from
        // the page are stored with it.
        const auto edited = copy.bytes(0, td::block_bytes);
        std::copy(edited.begin(), edited.end(), img.bytes(td::block_at, td::block_bytes).begin());
    }
};

} // namespace
} // namespace tidal_tab

std::unique_ptr<ui::page> make_tidal_page(ui::page_site& site) {
    return std::make_unique<tidal_tab::tidal_page>(site);
}

} // namespace tuneboard::qx54_editor
