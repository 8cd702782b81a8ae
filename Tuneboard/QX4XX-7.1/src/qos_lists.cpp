// The DiffServ class pages (data rate and percentage), the QoS VLAN rule page and the type-of-service
// switching list, each a list page with its entry dialog.
#include <tuneboard/qx71_editor/page_text.h>

#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/pages.h>
#include <tuneboard/qx71_editor/qos_rules.h>
#include <tuneboard/text.h>
#include <tuneboard/ui/list_page.h>

#include <win/commctrl.h>
#include <win/text.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tuneboard::qx71_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;

constexpr DWORD edit_style = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD modal_style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;

std::string number2(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%2d", n);
    return text;
}

constexpr range minimum_limit{"Minimum Bandwidth", 0, 99999, shape::at_most, "0", "99.999Mbps"};
constexpr range maximum_limit{"Maximum Bandwidth", 0, 99999, shape::at_most, "0", "99.999Mbps"};
constexpr range percentage_limit{"Percantage Bandwidth", 0, 100, shape::at_most, "0", "100per_cent"};

// ---- DiffServ classes ----

using class_record = std::array<std::uint8_t, 10>;
constexpr std::size_t classes = 12;

struct class_text {
    const char* name;
    const char* dscp;
    const char* priority;
    int dscp_key;
};
constexpr class_text class_texts[classes] = {
    {"EXFD", "101 110", "3", 6}, {"CLS1", "001 000", "7", 0},  {"CLS2", "010 000", "6", 1},
    {"CLS3", "011 000", "5", 2}, {"CLS4", "100 000", "4", 3},  {"CLS5", "101 000", "3", 4},
    {"CLS6", "110 000", "2", 5}, {"CLS7", "111 000", "1", 7},  {"ASF1", "001 XX0", "7", 8},
    {"ASF2", "010 XX0", "6", 9}, {"ASF3", "011 XX0", "5", 10}, {"ASF4", "100 XX0", "4", 11},
};

namespace ds {
constexpr int minimum = 1397;
constexpr int maximum = 1398;
constexpr int percentage = 1567;
} // namespace ds

constexpr control_template rate_controls[] = {
    {control_kind::label, -1, u"Bandwidth Minimum:", 0, 7, 9, 70, 10},
    {control_kind::edit, ds::minimum, u"", edit_style, 80, 7, 70, 13},
    {control_kind::label, -1, u"Bandwidth Maximum:", 0, 7, 27, 70, 10},
    {control_kind::edit, ds::maximum, u"", edit_style, 80, 25, 70, 13},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 40, 46, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 96, 46, 50, 14},
};
constexpr krx::ui::dialog_template rate_template{
    u"Modify DiffServ Rule #%d", modal_style, 0, 0, 160, 66, rate_controls};

constexpr control_template percent_controls[] = {
    {control_kind::label, -1, u"Minimum Bandwidth:", 0, 7, 9, 70, 10},
    {control_kind::edit, ds::minimum, u"", edit_style, 80, 7, 70, 13},
    {control_kind::label, -1, u"Maximum Percentage:", 0, 7, 27, 70, 10},
    {control_kind::edit, ds::percentage, u"", edit_style, 80, 25, 70, 13},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 40, 46, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 96, 46, 50, 14},
};
constexpr krx::ui::dialog_template percent_template{
    u"Modify DiffServ Rule #%d", modal_style, 0, 0, 160, 66, percent_controls};

class diffserv_dialog final : public ui::entry_dialog {
public:
    diffserv_dialog(bool percentage, const class_record& start, int index)
        : entry_dialog(percentage ? percent_template : rate_template), m_percentage(percentage),
          m_record(start), m_index(index) {}
    const class_record& result() const { return m_record; }

private:
    void load() override {
        char caption[40];
        std::snprintf(caption, sizeof caption, "Modify DiffServ Rule #%d", m_index);
        SetWindowTextW(handle(), krx::platform::from_ansi(caption).c_str());
        set_text(ds::minimum, kbps_text(be(m_record, 0, 4)));
        if (m_percentage)
            set_text(ds::percentage, std::to_string(m_record[8]) + "%");
        else
            set_text(ds::maximum, kbps_text(be(m_record, 4, 4)));
    }
    void read_back() override {
        const std::uint32_t low = read_kbps(*this, ds::minimum);
        check_range(minimum_limit, low);
        set_be(m_record, 0, 4, low);
        if (m_percentage) {
            const std::uint32_t percent = read_with_suffix(*this, ds::percentage, "%", 255);
            check_range(percentage_limit, percent);
            m_record[8] = static_cast<std::uint8_t>(percent);
            return;
        }
        const std::uint32_t high = read_kbps(*this, ds::maximum);
        check_range(maximum_limit, high);
        if (high < low)
            throw text_error("Maximum bandwidth " + kbps_text(high) + " is less than minimum bandwidth " +
                             kbps_text(low) + ".");
        set_be(m_record, 4, 4, high);
    }

    bool m_percentage;
    class_record m_record;
    int m_index;
};

constexpr ui::list_column rate_columns[] = {{u"#", 22},      {u"Class", 42},  {u"DSCP", 60},
                                            {u"Min BW", 80}, {u"Max BW", 80}, {u"Pri", 42}};
constexpr ui::list_column percent_columns[] = {{u"#", 22},      {u"Class", 42}, {u"DSCP", 60},
                                               {u"Min BW", 80}, {u"Max %", 80}, {u"Pri", 42}};

class diffserv_page final : public ui::list_page {
public:
    diffserv_page(ui::page_site& site, bool percentage)
        : list_page(site, percentage ? percent_columns : rate_columns), m_percentage(percentage) {}

private:
    bool takes_part_in_warnings() const override { return true; }
    std::size_t place(int index) const { return qx71::at::diffserv + 10 * static_cast<std::size_t>(index); }
    class_record at(int index) const { return record_at<10>(working(), place(index)); }

    void set_up() override { show(insert_button, false); }

    std::vector<int> fill_rows() override {
        std::vector<int> refs(classes);
        for (std::size_t i = 0; i < classes; ++i)
            refs[i] = static_cast<int>(i);
        return refs;
    }
    std::vector<std::string> cells(int index) const override {
        const class_record r = at(index);
        const class_text& t = class_texts[index];
        return {number2(index),
                t.name,
                t.dscp,
                kbps_text(be(r, 0, 4)),
                m_percentage ? std::to_string(r[8]) + "%" : kbps_text(be(r, 4, 4)),
                t.priority};
    }
    int compare(int column, int a, int b) const override {
        const class_record x = at(a), y = at(b);
        const class_text &p = class_texts[a], &q = class_texts[b];
        switch (column) {
        case 1:
            return sign_of(std::strcmp(p.name, q.name));
        case 2:
            return m_percentage ? sign_of(std::strcmp(p.dscp, q.dscp)) : p.dscp_key - q.dscp_key;
        case 3:
            return sign_of(std::int64_t{be(x, 0, 4)} - be(y, 0, 4));
        case 4:
            return m_percentage ? int(x[8]) - int(y[8]) : sign_of(std::int64_t{be(x, 4, 4)} - be(y, 4, 4));
        case 5:
            return sign_of(std::strcmp(p.priority, q.priority));
        default:
            return a - b;
        }
    }
    void update_buttons() override {
        const bool selected = selected_row() >= 0;
        enable(remove_button, selected);
        enable(modify_button, selected);
        enable(clear_button, rows() > 1);
    }
    void reset(int index) {
        class_record r = at(index);
        set_be(r, 0, 4, 0);
        if (m_percentage)
            r[8] = 100;
        else
            set_be(r, 4, 4, 99999);
        store_record(working(), place(index), r);
    }
    void on_modify() override {
        const int s = selected_row();
        if (s < 0)
            return;
        diffserv_dialog dialog(m_percentage, at(ref_at(s)), ref_at(s));
        if (!dialog.run(handle()))
            return;
        store_record(working(), place(ref_at(s)), dialog.result());
        rewrite_row(s);
    }
    void on_remove() override {
        const int s = selected_row();
        if (s < 0)
            return;
        reset(ref_at(s));
        rewrite_row(s);
    }
    void on_clear() override {
        if (!confirm("Are you sure you want to delete all entries?"))
            return;
        for (int row = 0; row < rows(); ++row) {
            reset(ref_at(row));
            rewrite_row(row);
        }
    }
    void on_move(int delta) override {
        const int s = selected_row();
        const int other = s + delta;
        if (s < 0 || other < 0 || other >= rows())
            return;
        const class_record first = at(ref_at(s)), second = at(ref_at(other));
        store_record(working(), place(ref_at(s)), second);
        store_record(working(), place(ref_at(other)), first);
        rewrite_row(s);
        rewrite_row(other);
        select_row(other);
    }

    bool m_percentage;
};

// ---- QoS VLAN rules ----

using vlan_rule = std::array<std::uint8_t, 8>;
constexpr std::size_t vlan_slots = 32;

namespace vr {
constexpr int priority = 1403;
constexpr int wred = 1399;
constexpr int maximum = 1398;
} // namespace vr

constexpr control_template vlan_rule_controls[] = {
    {control_kind::label, -1, u"Priority:", 0, 7, 9, 70, 10},
    {control_kind::edit, vr::priority, u"", edit_style | ES_READONLY, 80, 7, 40, 13},
    {control_kind::check_box, vr::wred, u"Enable WRED", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 25, 80, 10},
    {control_kind::label, -1, u"Maximum Bandwidth:", 0, 7, 41, 70, 10},
    {control_kind::edit, vr::maximum, u"", edit_style, 80, 39, 70, 13},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 40, 60, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 96, 60, 50, 14},
};
constexpr krx::ui::dialog_template vlan_rule_template{u"QOS VLAN Rule Entry", modal_style, 0, 0, 160, 80,
                                                      vlan_rule_controls};

class vlan_rule_dialog final : public ui::entry_dialog {
public:
    explicit vlan_rule_dialog(const vlan_rule& start) : entry_dialog(vlan_rule_template), m_rule(start) {}
    const vlan_rule& result() const { return m_rule; }

private:
    void load() override {
        set_text(vr::priority, std::to_string(be(m_rule, 2, 2)));
        set_check(vr::wred, m_rule[1] & 1u);
        set_text(vr::maximum, kbps_text(be(m_rule, 4, 4)));
    }
    void read_back() override {
        m_rule[1] = static_cast<std::uint8_t>((m_rule[1] & ~1u) | (read_check(vr::wred) ? 1u : 0u));
        const std::uint32_t high = read_kbps(*this, vr::maximum);
        check_range(maximum_limit, high);
        set_be(m_rule, 4, 4, high);
    }
    vlan_rule m_rule;
};

constexpr ui::list_column vlan_rule_columns[] = {
    {u"#", 22}, {u"Priority", 48}, {u"Maximum Bandwidth", 130}, {u"WRED", 48}};

vlan_rule vlan_rule_at(const image& img, std::size_t table, int slot) {
    return record_at<8>(img, table + 8 * static_cast<std::size_t>(slot));
}

class vlan_rule_page final : public ui::list_page {
public:
    explicit vlan_rule_page(ui::page_site& site) : list_page(site, vlan_rule_columns) {}

private:
    static constexpr std::size_t table = qx71::at::qos_vlan_rules;
    bool takes_part_in_warnings() const override { return true; }

    void set_up() override {
        for (int id : {int(remove_button), int(clear_button), int(up_button), int(down_button)})
            show(id, false);
    }
    std::vector<int> fill_rows() override { return qos_vlan_rows(working(), table); }
    std::vector<std::string> cells(int slot) const override { return qos_vlan_cells(working(), table, slot); }
    int compare(int column, int a, int b) const override {
        return compare_qos_vlan_rules(working(), table, column, a, b);
    }
    void update_buttons() override {
        enable(insert_button, rows() < static_cast<int>(vlan_slots));
        enable(modify_button, selected_row() >= 0);
    }
    void on_insert() override {
        if (add_qos_vlan_rule(handle(), working(), table))
            rebuild();
    }
    void on_modify() override {
        const int s = selected_row();
        if (s >= 0 && modify_qos_vlan_rule(handle(), working(), table, ref_at(s)))
            rewrite_row(s);
    }
};

// ---- Type-of-service switching list ----

using service = std::array<std::uint8_t, 24>;
constexpr std::size_t tos_slots = 64;

namespace ts {
constexpr int code = 1464;
constexpr int code_label = 1463;
constexpr int type = 1476;
constexpr int name = 1306;
constexpr int rate = 1249;
constexpr int timeout = 1185;
} // namespace ts

constexpr control_template tos_controls[] = {
    {control_kind::label, ts::code_label, u"ToS Code:", 0, 7, 9, 50, 10},
    {control_kind::combo_box, ts::code, u"", CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP, 70, 7, 40, 120},
    {control_kind::label, -1, u"Switch Type:", 0, 7, 27, 50, 10},
    {control_kind::edit, ts::type, u"", edit_style, 70, 25, 40, 13},
    {control_kind::label, -1, u"Name:", 0, 7, 45, 50, 10},
    {control_kind::edit, ts::name, u"", edit_style, 70, 43, 90, 13},
    {control_kind::label, -1, u"Switch Rate:", 0, 7, 63, 50, 10},
    {control_kind::edit, ts::rate, u"", edit_style, 70, 61, 70, 13},
    {control_kind::label, -1, u"Timeout:", 0, 7, 81, 50, 10},
    {control_kind::edit, ts::timeout, u"", edit_style, 70, 79, 70, 13},
    {control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 50, 100, 50, 14},
    {control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 106, 100, 50, 14},
};
constexpr krx::ui::dialog_template tos_template{
    u"Type of Service Entry", modal_style, 0, 0, 170, 120, tos_controls};

constexpr range tos_type_limit{"Switch Type", 64, 254, shape::within, "64", "254"};
constexpr range tos_rate_limit{"Switch Rate", 0, 10000, shape::at_most, "0", "10Mbps"};
constexpr range tos_timeout_limit{"Time Out", 1, 60, shape::within, "1 s", "60 s"};

bool service_in_use(const image& img, std::size_t tos_at, std::size_t slot) {
    return img.u8(tos_at + 24 * slot + 16) != 0;
}

class tos_dialog final : public ui::entry_dialog {
public:
    // slot -1: the add form.
    tos_dialog(image& img, std::size_t tos_at, int slot)
        : entry_dialog(tos_template), m_image(&img), m_at(tos_at), m_slot(slot) {
        if (slot >= 0)
            m_entry = record_at<24>(img, tos_at + 24 * static_cast<std::size_t>(slot));
    }

private:
    void load() override {
        if (m_slot < 0) {
            for (std::size_t code = 1; code < tos_slots; ++code)
                if (!service_in_use(*m_image, m_at, code))
                    add_item(ts::code, number2(static_cast<int>(code)), static_cast<LPARAM>(code));
            return;
        }
        add_item(ts::code, number2(m_slot), m_slot);
        select(ts::code, 0);
        enable(ts::code, false);
        set_text(ts::type, std::to_string(m_entry[16]));
        set_text(ts::name, fixed_text(std::span(m_entry).first(16)));
        set_text(ts::rate, kbps_text(be(m_entry, 20, 4)));
        set_text(ts::timeout, std::to_string(be(m_entry, 18, 2)) + " seconds");
    }
    void read_back() override {
        service copy = m_entry;
        int slot = m_slot;
        if (m_slot < 0) {
            set_field(ts::code);
            const int chosen = selection(ts::code);
            if (chosen < 0)
                throw generic_error("Please select an index.");
            slot = static_cast<int>(item_data(ts::code, chosen));
        }
        const std::uint32_t type = read_number(ts::type, 255);
        check_range(tos_type_limit, type);
        copy[16] = static_cast<std::uint8_t>(type);
        set_field(ts::name);
        store_fixed_text(std::span(copy).first(16), read_text(ts::name));
        const std::uint32_t rate = read_kbps(*this, ts::rate);
        check_range(tos_rate_limit, rate);
        set_be(copy, 20, 4, rate);
        const std::uint32_t seconds = read_with_suffix(*this, ts::timeout, " seconds", 65535);
        check_range(tos_timeout_limit, seconds);
        set_be(copy, 18, 2, seconds);
        store_record(*m_image, m_at + 24 * static_cast<std::size_t>(slot), copy);
    }

    image* m_image;
    std::size_t m_at;
    int m_slot;
    service m_entry{};
};

constexpr ui::list_column tos_columns[] = {
    {u"#", 24}, {u"Service Name", 90}, {u"Type", 45}, {u"Switch Rate", 70}, {u"Timeout", 65}};

class tos_page final : public ui::list_page {
public:
    tos_page(ui::page_site& site, const tos_layout& layout)
        : list_page(site, tos_columns), m_layout(layout) {}

private:
    std::size_t place(int slot) const { return m_layout.table_at + 24 * static_cast<std::size_t>(slot); }
    service at(int slot) const { return record_at<24>(working(), place(slot)); }

    void set_up() override { label_insert(false); }
    std::vector<int> fill_rows() override {
        std::vector<int> refs;
        for (std::size_t slot = 0; slot < tos_slots; ++slot)
            if (service_in_use(working(), m_layout.table_at, slot))
                refs.push_back(static_cast<int>(slot));
        return refs;
    }
    std::vector<std::string> cells(int slot) const override {
        const service s = at(slot);
        return {number2(slot), std::string(fixed_text(std::span(s).first(16))), std::to_string(s[16]),
                kbps_text(be(s, 20, 4)), std::to_string(be(s, 18, 2)) + " seconds"};
    }
    int compare(int column, int a, int b) const override {
        const service x = at(a), y = at(b);
        switch (column) {
        case 1:
            return sign_of(compare_fixed_text(std::span(x).first(16), std::span(y).first(16)));
        case 2:
            return int(x[16]) - int(y[16]);
        case 3:
            return sign_of(std::int64_t{be(x, 20, 4)} - be(y, 20, 4));
        case 4:
            return sign_of(std::int64_t{be(x, 18, 2)} - be(y, 18, 2));
        default:
            return a - b;
        }
    }
    void update_buttons() override {
        const bool selected = selected_row() >= 0;
        enable(insert_button, rows() < 63);
        enable(remove_button, selected);
        enable(modify_button, selected);
        enable(clear_button, rows() > 0);
        if (m_layout.fit_columns)
            fit_columns();
    }
    void on_insert() override {
        if (rows() >= 63)
            return;
        tos_dialog dialog(working(), m_layout.table_at, -1);
        dialog.run(handle());
        rebuild();
    }
    void on_modify() override {
        const int s = selected_row();
        if (s < 0)
            return;
        tos_dialog dialog(working(), m_layout.table_at, ref_at(s));
        dialog.run(handle());
        rewrite_row(s);
    }
    void on_remove() override {
        const int s = selected_row();
        if (s < 0)
            return;
        const service entry = at(ref_at(s));
        if (!confirm("Are you sure you want to delete " +
                     std::string(fixed_text(std::span(entry).first(16))) + "?"))
            return;
        working().fill(place(ref_at(s)), 24, 0);
        rebuild();
    }
    void on_clear() override {
        if (!confirm("Are you sure you want to delete all entries?"))
            return;
        working().fill(m_layout.table_at, 24 * tos_slots, 0);
        rebuild();
    }
    void on_move(int delta) override {
        const int s = selected_row();
        if (s < 0)
            return;
        const int b = ref_at(s);
        const int other = b + delta;
        if ((delta < 0 && b <= 1) || (delta > 0 && b >= 63))
            return;
        const service first = at(b), second = at(other);
        store_record(working(), place(b), second);
        store_record(working(), place(other), first);
        rebuild();
        select_row(service_in_use(working(), m_layout.table_at, static_cast<std::size_t>(b)) ? s + delta : s);
    }

    tos_layout m_layout;
};

} // namespace

std::unique_ptr<ui::dialog_page> make_diffserv_page(ui::page_site& site, bool percentage) {
    return std::make_unique<diffserv_page>(site, percentage);
}

std::unique_ptr<ui::dialog_page> make_qos_vlan_rule_page(ui::page_site& site) {
    return std::make_unique<vlan_rule_page>(site);
}

std::vector<int> qos_vlan_rows(const image& img, std::size_t table) {
    std::vector<int> refs;
    for (std::size_t slot = 0; slot < vlan_slots; ++slot)
        if (vlan_rule_at(img, table, static_cast<int>(slot))[0] & 1u)
            refs.push_back(static_cast<int>(slot));
    return refs;
}

std::vector<std::string> qos_vlan_cells(const image& img, std::size_t table, int slot) {
    const vlan_rule r = vlan_rule_at(img, table, slot);
    return {number2(slot), std::to_string(be(r, 2, 2)), kbps_text(be(r, 4, 4)), (r[1] & 1u) ? "Y" : "N"};
}

int compare_qos_vlan_rules(const image& img, std::size_t table, int column, int a, int b) {
    const vlan_rule x = vlan_rule_at(img, table, a), y = vlan_rule_at(img, table, b);
    switch (column) {
    case 1:
        return sign_of(std::int64_t{be(x, 2, 2)} - be(y, 2, 2));
    case 2:
        return sign_of(std::int64_t{be(x, 4, 4)} - be(y, 4, 4));
    case 3:
        return int(x[1] & 1u) - int(y[1] & 1u);
    default:
        return a - b;
    }
}

bool add_qos_vlan_rule(HWND owner, image& img, std::size_t table) {
    int free_slot = -1;
    for (std::size_t slot = 0; slot < vlan_slots && free_slot < 0; ++slot)
        if (!(vlan_rule_at(img, table, static_cast<int>(slot))[0] & 1u))
            free_slot = static_cast<int>(slot);
    if (free_slot < 0)
        return false;
    vlan_rule fresh{};
    fresh[0] = 1;
    set_be(fresh, 4, 4, 99999);
    vlan_rule_dialog dialog(fresh);
    if (!dialog.run(owner))
        return false;
    store_record(img, table + 8 * static_cast<std::size_t>(free_slot), dialog.result());
    return true;
}

bool modify_qos_vlan_rule(HWND owner, image& img, std::size_t table, int slot) {
    vlan_rule_dialog dialog(vlan_rule_at(img, table, slot));
    if (!dialog.run(owner))
        return false;
    store_record(img, table + 8 * static_cast<std::size_t>(slot), dialog.result());
    return true;
}

std::unique_ptr<ui::dialog_page> make_tos_page(ui::page_site& site) {
    return std::make_unique<tos_page>(site, tos_layout{});
}

std::unique_ptr<ui::dialog_page> make_tos_page(ui::page_site& site, const tos_layout& layout) {
    return std::make_unique<tos_page>(site, layout);
}

} // namespace tuneboard::qx71_editor
