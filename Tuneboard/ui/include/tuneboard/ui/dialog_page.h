// The page framework: a page drawn as a child dialog of the editor window from its template, worked by
// control id. fill() loads the controls with the filling flag set; apply() runs the page's read-back in a
// guard: the field id is set before each control is read, and the first refusal moves the focus to that
// control and pops its text up under it (values read before it stay stored). Narrow texts cross the `ui`
// layer through code page 1252, so every byte comes back unchanged.
//
//     class my_page : public dialog_page {
//         void load() override { set_text(IDC_NAME, ...); }
//         void read_back() override { std::string name = read_text(IDC_NAME); ... }
//     };
#pragma once

#include <tuneboard/error.h>
#include <tuneboard/image.h>
#include <tuneboard/number.h>
#include <tuneboard/ui/field_table.h>
#include <tuneboard/ui/page.h>

#include <krx/ui/resources.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tuneboard::ui {

// A warning marker of a page: its icon control and the field whose text it pops up under.
struct warning_marker {
    int icon;
    int field;
};

// The shared handling of pages and their modal entry dialogs.
class dialog_base {
public:
    virtual ~dialog_base() = default;
    HWND handle() const noexcept { return m_window; }
    // The control being read (set before each one), where a refusal is shown.
    int field() const noexcept { return m_field; }

    // Texts of controls, narrow (code page 1252).
    std::string text(int id) const;
    void set_text(int id, std::string_view text);
    bool checked(int id) const;
    void set_check(int id, bool on);
    ipv4 address(int id) const;
    void set_address(int id, const ipv4& value);
    void enable(int id, bool on);
    void show(int id, bool on);
    bool enabled(int id) const;
    // Drop-down lists with item data.
    void clear_items(int id);
    void add_item(int id, std::string_view text, LPARAM data);
    int selection(int id) const;
    void select(int id, int index);
    LPARAM item_data(int id, int index) const;

    // Reading with the field id set first.
    std::string read_text(int id);
    bool read_check(int id);
    ipv4 read_address(int id);
    // A decimal number followed by a time unit (required), in whole units of `scale` seconds (1: seconds,
    // 0.001: milliseconds); above 2^32 - 1 "integer overflow".
    std::uint32_t read_duration(int id, const decimal& scale);
    std::uint32_t read_number(int id, std::uint32_t max);
    // A radio group: the index of the checked one; none checked records the last as the field and raises
    // "You must select one of the options.".
    std::size_t read_radio(std::span<const int> ids);

    // The control popup: text under the control (horizontal centre, bottom + 4 pixels).
    void popup(int id, const std::string& text) const;
    // Shows a refusal: focus to the field, its text under it.
    void refuse(const error& e);

protected:
    void set_field(int id) noexcept { m_field = id; }
    HWND m_window = nullptr;
    int m_field = 0;
};

class dialog_page;
// A row of a page's field table over its working image (kinds: `image_fields`).
using image_field = field_row<dialog_page>;

class dialog_page : public page, public dialog_base {
public:
    dialog_page(page_site& site, const krx::ui::dialog_template& layout,
                std::vector<warning_marker> markers = {});

    HWND create(HWND parent, const RECT& area) override;
    bool apply() final;
    void fill() final;

    // Warning texts, set by the warnings pass (empty: none), in the order of the markers.
    std::span<const warning_marker> markers() const noexcept { return m_markers; }
    void set_warning(std::size_t index, std::string text) { m_warnings.at(index) = std::move(text); }
    const std::string& warning(std::size_t index) const { return m_warnings.at(index); }
    bool filling() const noexcept { return m_filling; }

protected:
    // Once, when the page's window is made.
    virtual void initialise() {}
    virtual void load() = 0;
    virtual void read_back() = 0;
    // Pages whose fields take part in the warnings pass run it after a successful apply.
    virtual bool takes_part_in_warnings() const { return false; }
    // After the warnings pass that a successful apply ran (pages whose icons follow it at once).
    virtual void warnings_refreshed() {}
    // WM_COMMAND from a control; true when handled.
    virtual bool command(int, WORD) { return false; }
    // WM_NOTIFY from a control; true when handled.
    virtual bool notify(NMHDR*) { return false; }

    // Shows each marker's icon exactly when its text is not empty.
    void show_markers();
    page_site& site() const noexcept { return *m_site; }
    image& working() const { return m_site->working_image(); }
    // A field table's controls loaded from the working image, and read back into it, in the table's order.
    void load_fields(std::span<const image_field> rows) { ui::load_fields<dialog_page>(*this, rows); }
    void read_fields(std::span<const image_field> rows) { ui::read_fields<dialog_page>(*this, rows); }

private:
    friend struct image_fields;
    static INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    page_site* m_site;
    const krx::ui::dialog_template* m_layout;
    std::vector<warning_marker> m_markers;
    std::vector<std::string> m_warnings;
    bool m_filling = false;
};

// The kinds of the rows of `image_field` tables.
struct image_fields {
    // A check box over bit `param` of the byte (the other bits kept).
    static const field_kind<dialog_page> flag;
    // An IP address control over four bytes, first octet first.
    static const field_kind<dialog_page> address;
    // An edit over a NUL-padded text of `param` bytes.
    static const field_kind<dialog_page> text;
    // An edit over a byte in decimal (read as at most 255).
    static const field_kind<dialog_page> u8;
};

// A modal entry dialog over a copy of its record: ends with OK only when read_back succeeded.
class entry_dialog : public dialog_base {
public:
    explicit entry_dialog(const krx::ui::dialog_template& layout) : m_layout(&layout) {}
    // True for OK.
    bool run(HWND owner);

protected:
    virtual void load() = 0;
    virtual void read_back() = 0;
    virtual bool command(int, WORD) { return false; }

private:
    static INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    const krx::ui::dialog_template* m_layout;
};

} // namespace tuneboard::ui
