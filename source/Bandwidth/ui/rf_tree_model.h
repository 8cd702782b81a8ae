// The antenna view's RF tree without a toolkit: the antenna, its up and down converters, their modulators
// and demodulators as rows kept in five identity maps (an object's IUnknown), the child counts behind the
// expanders, the layout of 20-pixel rows with the modem status columns lined up over all modem rows (their
// edges only grow), hit tests, the changes the server's events bring and the stored expanded flags.
//
//     rf_tree::model tree(describe_modem, measure_text);
//     tree.build(state);            // an ANTENNASTATE read with depth 2
//     rf_tree::hit h = tree.hit_test({x, y});
#pragma once

#include <Bandwidth/bandwidth.h>
#include <krx/com/ptr.h>
#include <win/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace bandwidth_console::rf_tree {

using krx::com::com_ptr;

enum class kind { antenna, up_converter, down_converter, modulator, demodulator };

struct box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct item {
    kind type = kind::antenna;
    com_ptr<IUnknown> identity;
    std::u16string label; // at most 259 characters
    item* parent = nullptr;
    std::vector<std::unique_ptr<item>> children;
    bool expanded = false;
    // The children it was built with, plus those added and less those removed since.
    int child_count = 0;
    // Modem rows: their status texts and where they are drawn.
    std::vector<std::u16string> columns;
    std::vector<box> column_boxes;
    // A modem row's icon from its UI (shared, never destroyed here); null when it gave none.
    HICON picture = nullptr;
    // The texts' widths, measured when they are set.
    int label_width = 0;
    std::vector<int> column_widths;
    box row, expander, icon, label_box;
    bool selected = false;
    bool drop_target = false;
    // Modem rows: the cookies of the UI's information and status events advised for the row (0: none).
    std::array<DWORD, 2> ui_cookies{};

    bool expandable() const {
        return type == kind::antenna || type == kind::up_converter || type == kind::down_converter;
    }
};

// What a modem's UI tells of it; a describer that throws leaves the modem's row out.
struct modem_info {
    std::u16string name;
    std::vector<std::u16string> columns;
    HICON icon = nullptr;
};
using modem_describer = std::function<modem_info(kind, IUnknown* modem)>;
// The width in pixels of a text in the view's font.
using text_measure = std::function<int(const std::u16string&)>;

// What the view does with a modem's UI while its row lives: advise its events when the row is made (the
// cookies of IInformationEvents and IItemStatusEvents), unadvise them when it goes, and read one status
// column again. Any of them may be empty.
struct modem_watch {
    std::function<std::array<DWORD, 2>(kind, IUnknown* modem)> advise;
    std::function<void(IUnknown* modem, const std::array<DWORD, 2>& cookies)> unadvise;
    std::function<std::u16string(IUnknown* modem, ULONG column)> read_column;
};

// The effects of a drop: none, or link.
inline constexpr DWORD drop_none = 0;
inline constexpr DWORD drop_link = 4;

enum class part { none = 0, expander = 1, icon = 2, label = 3, row = 4 };
struct hit {
    item* row = nullptr;
    part where = part::none;
};

enum class load_result { applied, incomplete };

inline constexpr int row_height = 20;
inline constexpr int indent = 16;
inline constexpr std::size_t label_capacity = 259;

class model {
public:
    model(modem_describer describe, text_measure measure);
    ~model();
    model(const model&) = delete;
    model& operator=(const model&) = delete;

    // Contents; every change lays the rows out again. A converter or modem that fails to build is left out.
    void build(const ANTENNASTATE& state);
    void clear();
    // A converter read with its modems: a row under the antenna, which expands.
    bool add_up_converter(const UPCONVERTERSTATE& state);
    bool add_down_converter(const DOWNCONVERTERSTATE& state);
    // A modem row under its converter (unless it is there already), which expands.
    bool add_modem(IUnknown* converter, IUnknown* modem);
    // The row and its subtree go; the parent's count goes down by one.
    bool remove(IUnknown* parent, IUnknown* child);
    // A modem's name and columns read again.
    bool refresh_modem(IUnknown* modem);
    // One status column of a modem read again, when the row has that column.
    bool refresh_column(IUnknown* modem, ULONG column);
    // Rows made from now on are watched; rows going are unwatched.
    void set_watch(modem_watch watch);

    // What dropping object on row does: an up converter links a modulator, a down converter a
    // demodulator; anything else, or no row, is none.
    static DWORD query_drop(const item* row, IUnknown* object);
    // The drop mark on row alone (none: no row marked).
    void mark_drop_target(item* row);

    const item* root() const { return root_.get(); }
    // The (first) row of object; a modem the server holds in two converters has a row under each.
    item* find(kind type, IUnknown* object) const;
    std::vector<item*> find_all(kind type, IUnknown* object) const;
    // Items in the five maps: antennas, up converters, down converters, modulators, demodulators.
    std::array<std::size_t, 5> counts() const;

    // Texts measured anew with measure (the window's font), then laid out.
    void set_measure(text_measure measure);
    void layout();
    // The right-most and bottom-most extent of the rows.
    int extent_width() const { return extent_width_; }
    int extent_height() const { return extent_height_; }
    // Column edges of the modem status columns; they only grow.
    const std::vector<int>& column_edges() const { return column_edges_; }
    int layout_passes() const { return passes_; }

    // Children of expanded rows are tested after their parent.
    hit hit_test(int x, int y) const;
    void toggle(item& row);
    void select(item* row);

    // Root count (16 bits), then per root its expanded byte, the counts of up and down converter rows (16
    // bits each) and their expanded bytes in tree order; little-endian.
    std::vector<std::byte> save() const;
    // Counts that differ from the tree's skip their bytes; a short record is incomplete (what was read
    // before stays applied).
    load_result load(std::span<const std::byte> bytes);

private:
    using map = std::unordered_multimap<IUnknown*, item*>;

    std::unique_ptr<item> make_converter(kind type, IUnknown* object, const std::u16string& name,
                                         std::span<IUnknown* const> modems);
    std::unique_ptr<item> make_modem(kind type, IUnknown* modem);
    bool add_converter(kind type, IUnknown* object, const WCHAR* name, const std::vector<IUnknown*>& modems);
    void enter(item& it);
    void forget(item& it);
    map& map_of(kind type) const;
    void describe(item& modem);
    void unwatch(item& it);
    std::vector<item*> modem_rows(IUnknown* modem) const;
    int place(item& it, int x, int y);

    modem_describer describe_;
    text_measure measure_;
    modem_watch watch_;
    std::unique_ptr<item> root_;
    mutable std::array<map, 5> maps_;
    std::vector<int> column_edges_;
    int extent_width_ = 0;
    int extent_height_ = 0;
    int passes_ = 0;
};

} // namespace bandwidth_console::rf_tree
