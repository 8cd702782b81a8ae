// The parameter view's rows, without a toolkit: a configuration's groups as header rows, each with its
// parameters (name and value), a composite parameter's elements nested below it. The rows are laid out in
// two columns, hit-tested, selected, edited in place (as text or by option), and the configuration's
// commands (Apply, Revert, Refresh, Dirty Selected) run over them. Calls the configuration must answer
// raise com::error; a widget paints the rows and hears of their changes through parameter_model::observer.
#pragma once

#include <krx-ctrls/configuration.h>
#include <krx-ctrls/expansion_stream.h>
#include <krx-ctrls/list_model.h>
#include <krx/com/ptr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace krx_ctrls {

struct parameter_row {
    // The row and its visible nested rows, in content coordinates.
    list_rect rect;
    krx::com::com_ptr<ui::config::IParameter> parameter;
    krx::com::com_ptr<ui::config::IStringFormat> format;
    krx::com::com_ptr<ui::config::IOptionFormat> options;    // may be empty
    krx::com::com_ptr<ui::config::IParameterGroup> elements; // a composite parameter's, else empty
    std::u16string name;
    std::u16string value;
    LONG flags = 0;
    int indent = 0;
    bool selected = false;
    bool expanded = false;
    std::vector<std::unique_ptr<parameter_row>> children;

    bool modified() const { return flags & 0x2; }
    bool editable() const { return flags & 0x4; }
    bool invalid() const { return flags & 0x10; }
    bool has_status() const { return flags & 0x20; }
    bool alarmed() const { return flags & 0x40; }
};

struct group_row {
    list_rect rect;
    krx::com::com_ptr<ui::config::IParameterGroup> parameters; // empty: a header alone
    std::u16string name;
    bool expanded = true;
    std::vector<std::unique_ptr<parameter_row>> rows;
};

class parameter_model {
public:
    static constexpr int row_height = 17;
    static constexpr int margin = 13;
    static constexpr int first_width = 192;

    class observer {
    public:
        virtual void repaint() = 0;
        // The scroll area's size; the scroll position stays where it was.
        virtual void set_scroll_size(int width, int height) = 0;
        // The size the content needs, for the view's site.
        virtual void content_size(int /*width*/, int /*height*/) {}

    protected:
        ~observer() = default;
    };

    explicit parameter_model(observer* watcher = nullptr) : m_observer(watcher) {}
    parameter_model(const parameter_model&) = delete;
    parameter_model& operator=(const parameter_model&) = delete;

    // Builds the rows of configuration and lays them out; null clears them.
    void build(ui::config::IConfiguration* configuration);
    void clear();
    void layout();
    // The widths as drawn (a drag of a column's edge).
    void set_column_widths(int name_width, int value_width);
    // The widths a program gives (192 each at first, IParameterView's), meant for the reference dialog
    // font: drawn at the width scale, the ratio of the painting font's letters to that font's.
    void set_program_widths(int name_width, int value_width);
    void set_width_scale(double scale);
    int name_width() const { return m_name_width; }
    int value_width() const { return m_value_width; }
    int content_width() const { return m_content_width; }
    int content_height() const { return m_content_height; }

    const std::vector<std::unique_ptr<group_row>>& groups() const { return m_groups; }
    ui::config::IConfiguration* configuration() const { return m_configuration.get(); }

    // The configuration changed behind the view: every parameter reloaded, validated and read again.
    void changed();
    // Apply: the problems of the modified invalid parameters directly under a group, one line each (as
    // many whole lines as fit 2,048 characters); when there are none the configuration applies and the
    // rows compare and read again. Answers the problem text, empty when applied.
    std::u16string apply();
    void revert();
    void refresh();
    // E_POINTER as com::error without a selected row.
    void dirty_selected();

    enum class hit_kind {
        none,
        name_splitter,
        value_splitter,
        group_header,
        group_expander,
        margin,
        expander,
        row,
        value
    };
    struct hit {
        hit_kind kind = hit_kind::none;
        group_row* group = nullptr;
        parameter_row* row = nullptr;
    };
    hit hit_test(int x, int y) const;

    parameter_row* selected() const { return m_selected; }
    void select(parameter_row* row);
    // Up or down among the parameters directly under a group; none selected: the first.
    void move_selection(bool down);
    void toggle(group_row* group);
    void toggle(parameter_row* row);

    // An edit of the selected row, when it is editable: the options and the highlighted one for an option
    // parameter, else the value's text.
    struct edit {
        bool options = false;
        std::vector<std::u16string> option_texts;
        LONG highlighted = -1;
        std::u16string text;
    };
    bool begin_edit(edit& started);
    parameter_row* edited() const { return m_edited; }
    // Commits the edit: a text is parsed (its failure is thrown as com::error and nothing is read again),
    // an option set when one is highlighted; then every row validated and read again.
    void commit_text(const std::u16string& text);
    void commit_option(LONG highlighted);
    void cancel_edit() { m_edited = nullptr; }

    // The groups' expanded flags: a 2-byte count, then a byte per group. A count that is not the number of
    // groups is read past and changes nothing. A short stream is STG_E_INCOMPLETE.
    std::vector<std::uint8_t> save() const;
    HRESULT load(const stream_reader& read);

private:
    std::unique_ptr<parameter_row> make_row(ui::config::IParameter* parameter, int indent);
    void read(parameter_row& row);
    void read_all();
    void validate_all(bool must_succeed);
    void reload_all();
    void compare_and_read();
    int layout_rows(std::vector<std::unique_ptr<parameter_row>>& rows, int y, int width);
    std::vector<parameter_row*> top_rows() const;

    observer* m_observer;
    krx::com::com_ptr<ui::config::IConfiguration> m_configuration;
    std::vector<std::unique_ptr<group_row>> m_groups;
    int m_name_width = first_width;
    int m_value_width = first_width;
    double m_width_scale = 1.0;
    int m_content_width = 0;
    int m_content_height = 0;
    parameter_row* m_selected = nullptr;
    parameter_row* m_edited = nullptr;
};

} // namespace krx_ctrls
