// The QoS rule list over a QoS area (its default rule and rule table) as a list page another build's QoS
// page extends, and the QoS entry dialogs that page opens on copies of its records.
#pragma once

#include <tuneboard/ui/list_page.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tuneboard::qx71_editor {

struct qos_area_layout {
    std::size_t area = 8270; // the QoS mode byte; the default rule at +2, the rule table at +40
    // The default rule opens in the rule entry dialog with only "Enable Filtering" open (else the
    // dialog of that one box).
    bool default_in_entry_dialog = false;
    // In mode 1 the "Bandwidth" column sorts by the maximum alone.
    bool maximum_sort_in_mode_1 = false;
};

// The rule list's columns ("#" first).
std::span<const ui::list_column> qos_rule_columns();

class qos_rule_list : public ui::list_page {
public:
    static constexpr int default_ref = -1;

    qos_rule_list(ui::page_site& site, const qos_area_layout& layout);

protected:
    qos_rule_list(ui::page_site& site, const qos_area_layout& layout,
                  std::span<const ui::list_column> columns, const krx::ui::dialog_template& dialog);

    const qos_area_layout& layout() const noexcept { return m_layout; }

    bool takes_part_in_warnings() const override { return true; }
    std::vector<int> fill_rows() override;
    std::vector<std::string> cells(int ref) const override;
    int compare(int column, int a, int b) const override;
    void update_buttons() override;
    void on_insert() override;
    void on_modify() override;
    void on_remove() override;
    void on_clear() override;
    void on_move(int delta) override;

private:
    using rule = std::array<std::uint8_t, 38>;
    ui::packed_table table() const { return ui::packed_table(working(), m_table); }
    std::size_t place(int ref) const;
    rule at(int ref) const;
    int equal_row(const rule& r) const;

    qos_area_layout m_layout;
    ui::table_layout m_table;
};

// The QoS entry dialog (250) in its DiffServ class form on an 8-byte class record (minimum and maximum
// bandwidth, kbit/s): only the two bandwidths and "all" open. True for OK, the record then replaced.
bool edit_diffserv_class(HWND owner, const image& img, std::array<std::uint8_t, 8>& record, int index);

// The QoS VLAN rule table of 32 rules of 8 bytes: the rows in use, a row's texts, the sort keys, and the
// rule dialog on a copy of a rule (true for OK, the rule then replaced).
std::vector<int> qos_vlan_rows(const image& img, std::size_t table);
std::vector<std::string> qos_vlan_cells(const image& img, std::size_t table, int slot);
int compare_qos_vlan_rules(const image& img, std::size_t table, int column, int a, int b);
// Adds a rule in the first free slot through the dialog; true when one was stored.
bool add_qos_vlan_rule(HWND owner, image& img, std::size_t table);
bool modify_qos_vlan_rule(HWND owner, image& img, std::size_t table, int slot);

// The type-of-service list of another build: its table's offset, and whether its columns fit their texts.
struct tos_layout {
    std::size_t table_at = 13308;
    bool fit_columns = true;
};
std::unique_ptr<ui::dialog_page> make_tos_page(ui::page_site& site, const tos_layout& layout);

} // namespace tuneboard::qx71_editor
