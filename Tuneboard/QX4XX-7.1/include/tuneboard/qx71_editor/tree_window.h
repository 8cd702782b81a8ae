// The 7.1 editor window's logic: its 43 page rows, their visibility at opening and on the site's calls,
// the switching flags a working mode clears.
#pragma once

#include <tuneboard/qx71_editor/pages.h>
#include <tuneboard/ui/editor_window.h>

#include <array>
#include <cstddef>
#include <vector>

namespace tuneboard::qx71_editor {

class tree_window : public ui::editor_window {
public:
    // Rows as numbered in the page table; 42 and 43 (Modulator, Demodulator) have one node per record.
    static constexpr std::size_t rows = 43;
    static constexpr std::size_t max_records = 4;

    explicit tree_window(configuration& config);

    // The node of a row (the first record's for rows 42 and 43); page_tree::root when the row has none.
    std::size_t node_of(std::size_t row) const { return m_rows.at(row); }
    const std::vector<std::size_t>& modulator_nodes() const { return m_modulators; }
    const std::vector<std::size_t>& demodulator_nodes() const { return m_demodulators; }

    void working_mode_changed(int mode) override;
    void tidal_type_changed(int type) override;
    void qos_mode_changed(int mode, int kind) override;

    // The texts of the last warnings pass.
    const warning_texts& warnings() const noexcept { return m_warnings; }

protected:
    void build_tree() override;
    void warnings_pass() override;
    // The page object of a row (the build's pages; blank pages for the rows not edited yet).
    virtual std::unique_ptr<ui::page> make_page(std::size_t row, std::size_t record);

private:
    std::array<std::size_t, rows + 1> m_rows{};
    std::vector<std::size_t> m_modulators;
    std::vector<std::size_t> m_demodulators;
    std::array<ui::page*, rows + 1> m_row_pages{};
    std::vector<ui::page*> m_modulator_pages;
    std::vector<ui::page*> m_demodulator_pages;
    warning_texts m_warnings;
};

} // namespace tuneboard::qx71_editor
