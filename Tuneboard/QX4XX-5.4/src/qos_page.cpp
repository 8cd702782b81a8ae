// The QoS tab: the switches, the mode stored at each click and one list that follows it (the 7.1 rule list
// over this build's QoS area, the twelve DiffServ classes of 8 bytes, the QoS VLAN rules); leaving the
// tab asks before minimum bandwidths above the first modulator's home transmit rate are kept.
#include <tuneboard/qx54.h>
#include <tuneboard/qx54_editor/qos.h>
#include <tuneboard/qx71_editor/qos_rules.h>

#include <win/commctrl.h>
#include <win/text.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace tuneboard::qx54_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;
using ui::list_page;

namespace qp {
constexpr int enable = 1296;
constexpr int sar = 1514;
constexpr int modes[] = {1367, 1368, 1369, 1370};
} // namespace qp

constexpr std::size_t area = qx54::at::qos_area;
constexpr std::size_t enable_at = 229;
constexpr std::size_t sar_at = 261;
constexpr std::size_t classes = 12;
constexpr std::size_t vlan_slots = 32;

constexpr DWORD check_style = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD button_style = BS_PUSHBUTTON | WS_TABSTOP;

constexpr control_template qos_controls[] = {
    {control_kind::check_box, qp::enable, u"Enable Quality of Service", check_style, 7, 9, 142, 12},
    {control_kind::check_box, qp::sar, u"Enable Segmentation/Reassembly", check_style, 7, 25, 142, 12},
    {control_kind::group_box, -1, u"Mode", 0, 152, 2, 81, 62},
    {control_kind::radio, qp::modes[0], u"Rule Max/Priority", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 157,
     13, 72, 12},
    {control_kind::radio, qp::modes[1], u"Rule Min/Max", BS_AUTORADIOBUTTON, 157, 25, 72, 12},
    {control_kind::radio, qp::modes[2], u"Diff Serv", BS_AUTORADIOBUTTON, 157, 37, 72, 12},
    {control_kind::radio, qp::modes[3], u"VLAN", BS_AUTORADIOBUTTON, 157, 49, 72, 12},
    {control_kind::report_list, list_page::list, u"",
     LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP, 7, 68, 226, 106},
    {control_kind::button, list_page::insert_button, u"&Insert...", button_style, 7, 178, 46, 14},
    {control_kind::button, list_page::modify_button, u"&Modify...", button_style, 57, 178, 46, 14},
    {control_kind::button, list_page::up_button, u"\u25B2", button_style, 105, 178, 12, 7},
    {control_kind::button, list_page::down_button, u"\u25BC", button_style, 105, 185, 12, 7},
    {control_kind::button, list_page::remove_button, u"&Remove", button_style, 121, 178, 46, 14},
    {control_kind::button, list_page::clear_button, u"&Clear", button_style, 171, 178, 46, 14},
};
constexpr krx::ui::dialog_template qos_dialog{u"QoS", WS_CHILD, 0, 0, 240, 200, qos_controls};

constexpr ui::list_column no_columns[] = {{u"#", 22}};
constexpr ui::list_column class_columns[] = {
    {u"#", 22}, {u"Minimum Bandwidth", 130}, {u"Maximum Bandwidth", 130}};
constexpr ui::list_column vlan_columns[] = {
    {u"#", 22}, {u"Priority", 48}, {u"Maximum Bandwidth", 130}, {u"WRED", 48}};

using class_record = std::array<std::uint8_t, 8>;

std::string kbps_text(std::uint32_t kbps) {
    return format_with_unit(decimal(static_cast<std::int64_t>(kbps)) * decimal(1000), bit_rate_units);
}

// Modes 1 and 2 are the 7.1 rule list's; 3 and 4 this page's own. The list is built for the mode stored
// at the last click (or at the fill); 0 before any.
class qos_page final : public qx71_editor::qos_rule_list {
public:
    explicit qos_page(ui::page_site& site)
        : qos_rule_list(site, {area, true, true}, no_columns, qos_dialog) {}

private:
    bool rules() const { return m_mode == 1 || m_mode == 2; }
    std::size_t class_at(int index) const { return qx54::at::diffserv + 8 * static_cast<std::size_t>(index); }
    class_record class_of(int index) const {
        class_record r{};
        auto stored = working().bytes(class_at(index), r.size());
        std::copy(stored.begin(), stored.end(), r.begin());
        return r;
    }
    void store_class(int index, const class_record& r) {
        auto place = working().bytes(class_at(index), r.size());
        std::copy(r.begin(), r.end(), place.begin());
    }
    void reset_class(int index) {
        working().set_u32(class_at(index), 0);
        working().set_u32(class_at(index) + 4, 99999);
    }

    void load() override {
        const image& img = working();
        set_check(qp::enable, img.u8(enable_at) == 2);
        set_check(qp::sar, img.flag(sar_at, 0));
        const std::uint8_t mode = img.u8(area);
        const bool known = mode >= 1 && mode <= 4;
        for (int m = 0; m < 4; ++m)
            set_check(qp::modes[m], known ? m == mode - 1 : m == 0);
        if (known)
            build(mode);
        else
            update_buttons();
    }

    void build(int mode) {
        m_mode = mode;
        set_columns(mode == 3   ? std::span<const ui::list_column>(class_columns)
                    : mode == 4 ? std::span<const ui::list_column>(vlan_columns)
                                : qx71_editor::qos_rule_columns());
        rebuild();
    }

    bool other_command(int id, WORD code) override {
        if (code != BN_CLICKED ||
            std::find(std::begin(qp::modes), std::end(qp::modes), id) == std::end(qp::modes))
            return false;
        try {
            const int mode = static_cast<int>(read_radio(qp::modes)) + 1;
            working().set_u8(area, static_cast<std::uint8_t>(mode));
            build(mode);
        } catch (const error& e) {
            refuse(e);
        }
        return true;
    }

    std::vector<int> fill_rows() override {
        if (rules())
            return qos_rule_list::fill_rows();
        std::vector<int> refs;
        if (m_mode == 3)
            for (std::size_t i = 0; i < classes; ++i)
                refs.push_back(static_cast<int>(i));
        else if (m_mode == 4)
            refs = qx71_editor::qos_vlan_rows(working(), qx54::at::qos_vlan_rules);
        return refs;
    }

    std::vector<std::string> cells(int ref) const override {
        if (rules())
            return qos_rule_list::cells(ref);
        if (m_mode == 4)
            return qx71_editor::qos_vlan_cells(working(), qx54::at::qos_vlan_rules, ref);
        char number[16];
        std::snprintf(number, sizeof number, "%2d", ref);
        const image& img = working();
        return {number, kbps_text(img.u32(class_at(ref))), kbps_text(img.u32(class_at(ref) + 4))};
    }

    int compare(int column, int a, int b) const override {
        if (rules())
            return qos_rule_list::compare(column, a, b);
        if (m_mode == 4)
            return qx71_editor::compare_qos_vlan_rules(working(), qx54::at::qos_vlan_rules, column, a, b);
        auto order = [](std::uint32_t x, std::uint32_t y) { return x < y ? -1 : x > y ? 1 : 0; };
        const image& img = working();
        switch (column) {
        case 1:
            return order(img.u32(class_at(a)), img.u32(class_at(b)));
        case 2:
            return order(img.u32(class_at(a) + 4), img.u32(class_at(b) + 4));
        default:
            return a - b;
        }
    }

    void enable_arrows(bool on) {
        enable(up_button, on);
        enable(down_button, on);
    }

    void update_buttons() override {
        if (rules()) {
            qos_rule_list::update_buttons();
            enable_arrows(true);
            return;
        }
        const int r = rows(), s = selected_row();
        enable(insert_button, m_mode == 4 && r < static_cast<int>(vlan_slots));
        enable(remove_button, m_mode == 3 && s >= 0);
        enable(modify_button, m_mode != 0 && s >= 0);
        enable(clear_button, m_mode == 3 && r > 1);
        enable_arrows(m_mode == 3);
        if (m_mode == 4)
            label_insert(false);
    }

    void on_insert() override {
        if (rules())
            qos_rule_list::on_insert();
        else if (m_mode == 4 && rows() < static_cast<int>(vlan_slots) &&
                 qx71_editor::add_qos_vlan_rule(handle(), working(), qx54::at::qos_vlan_rules))
            rebuild();
    }

    void on_modify() override {
        const int s = selected_row();
        if (rules()) {
            qos_rule_list::on_modify();
        } else if (s >= 0 && m_mode == 4) {
            if (qx71_editor::modify_qos_vlan_rule(handle(), working(), qx54::at::qos_vlan_rules, ref_at(s)))
                rewrite_row(s);
        } else if (s >= 0 && m_mode == 3) {
            class_record r = class_of(ref_at(s));
            if (qx71_editor::edit_diffserv_class(handle(), working(), r, ref_at(s))) {
                store_class(ref_at(s), r);
                rewrite_row(s);
            }
        }
    }

    void on_remove() override {
        const int s = selected_row();
        if (rules()) {
            qos_rule_list::on_remove();
        } else if (m_mode == 3 && s >= 0) {
            reset_class(ref_at(s));
            rewrite_row(s);
        }
    }

    void on_clear() override {
        if (rules()) {
            qos_rule_list::on_clear();
        } else if (m_mode == 3 && confirm("Are you sure you want to delete all entries?")) {
            for (int row = 0; row < rows(); ++row) {
                reset_class(ref_at(row));
                rewrite_row(row);
            }
        }
    }

    void on_move(int delta) override {
        if (rules()) {
            qos_rule_list::on_move(delta);
            return;
        }
        const int s = selected_row();
        const int other = s + delta;
        if (m_mode != 3 || s < 0 || other < 0 || other >= rows())
            return;
        const class_record first = class_of(ref_at(s)), second = class_of(ref_at(other));
        store_class(ref_at(s), second);
        store_class(ref_at(other), first);
        rewrite_row(s);
        rewrite_row(other);
        select_row(other);
    }

    // The minimum bandwidths the mode guarantees, kbit/s: the rules from slot 0 up to the first free one
    // (mode 2) or the twelve classes (mode 3).
    std::uint64_t minimum_sum() const {
        const image& img = working();
        std::uint64_t sum = 0;
        const std::uint8_t mode = img.u8(area);
        if (mode == 2) {
            for (std::size_t slot = 0; slot < 33; ++slot) {
                const std::size_t at = area + 40 + 38 * slot;
                if (!(img.u8(at + 30) & 1u))
                    break;
                sum += img.u32(at + 18);
            }
        } else if (mode == 3) {
            for (std::size_t c = 0; c < classes; ++c)
                sum += img.u32(class_at(static_cast<int>(c)));
        }
        return sum;
    }

    void read_back() override {
        image& img = working();
        img.set_flag(sar_at, 0, read_check(qp::sar));
        const bool on = read_check(qp::enable);
        img.set_u8(enable_at, on ? 2 : 1);
        if (on && img.u8(area) != 4) {
            const std::uint32_t rate = img.u32(qx54::definition().specs[qx71::TWHS_TX_DATA_RATE].offset);
            if (minimum_sum() * 1000 > rate) {
                const std::u16string question = krx::platform::from_ansi(
                    "Sum of minimum bandwidth values for all rules exceeds transmit data rate of " +
                    format_bit_rate(rate) + ".  Proceed anyway?");
                if (MessageBoxW(handle(), question.c_str(), u"Warning", MB_OKCANCEL | MB_ICONWARNING) !=
                    IDOK) {
                    set_field(qp::enable);
                    throw generic_error("Operation cancelled");
                }
            }
        }
        list_page::read_back();
    }

    int m_mode = 0;
};

} // namespace

std::unique_ptr<ui::page> make_qos_page(ui::page_site& site) {
    return std::make_unique<qos_page>(site);
}

} // namespace tuneboard::qx54_editor
