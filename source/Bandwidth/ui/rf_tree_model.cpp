/*
 * Turns an antenna's COM state into a tree of owned rows and keeps the tree in step as converters
 * and modems come and go. A row is made whole first (identity, texts, widths, advised events),
 * then entered in the identity maps and hung under its parent; removal takes it out of the maps
 * and unadvises it before it is destroyed. The maps hold bare pointers into the tree, so the two
 * must change together. Adding, removing or re-reading rows ends in layout, which settles the
 * column edges and then has place set the boxes that hit_test reads.
 */
#include "rf_tree_model.h"

#include <foundation/error.h>

#include <algorithm>
#include <utility>

namespace bandwidth_console::rf_tree {

namespace {

// COM gives the same IUnknown pointer for an object whichever of its interfaces is asked, so these
// pointers can be compared and used as map keys. Null comes back for a null object or a failed
// query, and callers test for it. The returned pointer holds a reference.
com_ptr<IUnknown> identity_of(IUnknown* object) {
    com_ptr<IUnknown> identity;
    if (object && FAILED(object->QueryInterface(IID_IUnknown, identity.put_void())))
        identity.reset();
    return identity;
}

// Counts UTF-16 units: a text of 260 loses its last one, a text of 259 is left whole.
std::u16string cut(std::u16string text) {
    if (text.size() > label_capacity)
        text.resize(label_capacity);
    return text;
}

// The order of the kinds is the order of the maps and of the numbers counts returns, so a new kind
// needs another map and a larger array.
std::size_t index_of(kind type) {
    return static_cast<std::size_t>(type);
}

// A null Items gives an empty list whatever Count says. The pointers are borrowed without a
// reference, so the state must outlive the list.
template <class Array>
std::vector<IUnknown*> modems_of(const Array& array) {
    std::vector<IUnknown*> modems;
    for (UINT i = 0; array.Items && i < array.Count; ++i)
        modems.push_back(array.Items[i]);
    return modems;
}

// Low byte first: 300 is written as 2C 01. Bits above the sixteenth are dropped.
void put16(std::vector<std::byte>& out, std::size_t value) {
    out.push_back(static_cast<std::byte>(value & 0xFF));
    out.push_back(static_cast<std::byte>((value >> 8) & 0xFF));
}

// A bounded reader of the stored record.
struct reader {
    std::span<const std::byte> bytes;
    std::size_t at = 0;
    // Like the other reads, it tests the bound before touching a byte; a failed read leaves both
    // the position and the caller's value as they were.
    bool take8(int& value) {
        if (at + 1 > bytes.size())
            return false;
        value = static_cast<int>(bytes[at++]);
        return true;
    }
    bool take16(std::size_t& value) {
        if (at + 2 > bytes.size())
            return false;
        value = static_cast<std::size_t>(bytes[at]) | static_cast<std::size_t>(bytes[at + 1]) << 8;
        at += 2;
        return true;
    }
    bool skip(std::size_t count) {
        if (at + count > bytes.size())
            return false;
        at += count;
        return true;
    }
};

// Visits the row before its children and goes into collapsed rows too. The callback must not add
// or remove children, because their list is being walked.
template <class F>
void each_item(item& it, F&& f) {
    f(it);
    for (auto& child : it.children)
        each_item(*child, f);
}

} // namespace

model::model(modem_describer describe, text_measure measure)
    : describe_(std::move(describe)), measure_(std::move(measure)) {}

// Rows do not unadvise themselves when they are destroyed, so clear has to run while the watch and
// the tree still exist.
model::~model() {
    clear();
}

model::map& model::map_of(kind type) const {
    return maps_[index_of(type)];
}

// A row without an identity is left out of the maps; that can be the antenna row, since build does
// not refuse a null one.
void model::enter(item& it) {
    if (it.identity)
        map_of(it.type).emplace(it.identity.get(), &it);
}

// Takes the whole subtree out of the maps and must run while its rows still exist. Erasing by key
// would also drop the same modem's row under another converter, so the entry is matched by the
// row's address.
void model::forget(item& it) {
    each_item(it, [&](item& each) {
        if (!each.identity)
            return;
        map& m = map_of(each.type);
        auto [first, last] = m.equal_range(each.identity.get());
        for (auto found = first; found != last; ++found)
            if (found->second == &each) {
                m.erase(found);
                break;
            }
    });
}

// With several rows for one object, the one returned is whichever the unordered map yields first;
// remove therefore goes through find_all and checks the parent.
item* model::find(kind type, IUnknown* object) const {
    const std::vector<item*> all = find_all(type, object);
    return all.empty() ? nullptr : all.front();
}

std::vector<item*> model::find_all(kind type, IUnknown* object) const {
    std::vector<item*> out;
    const com_ptr<IUnknown> identity = identity_of(object);
    if (!identity)
        return out;
    auto [first, last] = map_of(type).equal_range(identity.get());
    for (auto found = first; found != last; ++found)
        out.push_back(found->second);
    return out;
}

// Counts rows, not objects: a modem shown under two converters counts twice.
std::array<std::size_t, 5> model::counts() const {
    std::array<std::size_t, 5> n{};
    for (std::size_t i = 0; i < 5; ++i)
        n[i] = maps_[i].size();
    return n;
}

// The describer runs before the row is touched, so if it throws, a refreshed row keeps its old
// texts. Columns, boxes and widths must end up equally long, because place indexes all three with
// one counter.
void model::describe(item& modem) {
    modem_info info = describe_(modem.type, modem.identity.get());
    modem.label = cut(std::move(info.name));
    modem.picture = info.icon;
    modem.columns.clear();
    for (std::u16string& column : info.columns)
        modem.columns.push_back(cut(std::move(column)));
    modem.column_boxes.assign(modem.columns.size(), box{});
    modem.label_width = measure_(modem.label);
    modem.column_widths.clear();
    for (const std::u16string& column : modem.columns)
        modem.column_widths.push_back(measure_(column));
}

// Events are advised last, once the description has succeeded, so a modem whose describer throws
// leaves no cookies behind. The caller sets the parent and enters the row in the maps.
std::unique_ptr<item> model::make_modem(kind type, IUnknown* modem) {
    auto it = std::make_unique<item>();
    it->type = type;
    it->identity = identity_of(modem);
    if (!it->identity)
        throw bad_pointer{};
    describe(*it);
    if (watch_.advise)
        it->ui_cookies = watch_.advise(type, it->identity.get());
    return it;
}

// The cookies are swapped for zeros before the call, so a second pass over the same row does not
// unadvise again. The identity is handed to the callback, so this must come before the row is
// destroyed.
void model::unwatch(item& it) {
    each_item(it, [&](item& each) {
        const std::array<DWORD, 2> cookies = std::exchange(each.ui_cookies, {});
        if ((cookies[0] || cookies[1]) && watch_.unadvise)
            watch_.unadvise(each.identity.get(), cookies);
    });
}

// Set it before build: rows already made are not advised here, and cookies they hold would go to
// the new unadvise.
void model::set_watch(modem_watch watch) {
    watch_ = std::move(watch);
}

// Builds the converter with its modems but leaves the maps alone, so a failure here has no entries
// to undo.
std::unique_ptr<item> model::make_converter(kind type, IUnknown* object, const std::u16string& name,
                                            std::span<IUnknown* const> modems) {
    auto it = std::make_unique<item>();
    it->type = type;
    it->identity = identity_of(object);
    if (!it->identity)
        throw bad_pointer{};
    it->label = cut(name);
    it->label_width = measure_(it->label);
    // Taken from the list given, so a modem left out below still counts: with three modems and one
    // failing, child_count is 3 and children holds 2.
    it->child_count = static_cast<int>(modems.size());
    const kind modem_kind = type == kind::up_converter ? kind::modulator : kind::demodulator;
    for (IUnknown* modem : modems) {
        // The handler is inside the loop so that one failing modem costs its own row and not the
        // converter.
        try {
            std::unique_ptr<item> child = make_modem(modem_kind, modem);
            child->parent = it.get();
            it->children.push_back(std::move(child));
        } catch (const ::error&) {
        }
    }
    return it;
}

void model::build(const ANTENNASTATE& state) {
    clear();
    root_ = std::make_unique<item>();
    root_->type = kind::antenna;
    root_->identity = identity_of(state.Object);
    root_->label = cut(state.Data.Name ? state.Data.Name : u"");
    root_->label_width = measure_(root_->label);
    root_->child_count = static_cast<int>(state.UpConverters.Count + state.DownConverters.Count);
    enter(*root_);
    // The maps are filled after make_converter has returned. The rows live on the heap, so the
    // addresses entered stay valid when the owning pointer moves into the children.
    auto add = [&](kind type, IUnknown* object, const WCHAR* name, const std::vector<IUnknown*>& modems) {
        try {
            std::unique_ptr<item> converter = make_converter(type, object, name ? name : u"", modems);
            converter->parent = root_.get();
            each_item(*converter, [&](item& each) { enter(each); });
            root_->children.push_back(std::move(converter));
        } catch (const ::error&) {
        }
    };
    for (UINT i = 0; state.UpConverters.Items && i < state.UpConverters.Count; ++i) {
        const UPCONVERTERSTATE& up = state.UpConverters.Items[i];
        add(kind::up_converter, up.Object, up.Data.Name, modems_of(up.Modulators));
    }
    for (UINT i = 0; state.DownConverters.Items && i < state.DownConverters.Count; ++i) {
        const DOWNCONVERTERSTATE& down = state.DownConverters.Items[i];
        add(kind::down_converter, down.Object, down.Data.Name, modems_of(down.Demodulators));
    }
    layout();
}

// Unadvising comes first because it needs the rows and their identities. The column edges are
// dropped as well, so the next tree does not inherit the widths of this one.
void model::clear() {
    if (root_)
        unwatch(*root_);
    root_.reset();
    for (map& m : maps_)
        m.clear();
    column_edges_.clear();
    extent_width_ = 0;
    extent_height_ = 0;
}

bool model::add_converter(kind type, IUnknown* object, const WCHAR* name,
                          const std::vector<IUnknown*>& modems) {
    // A converter already shown is refused, which leaves its row, count and expanded flag as they
    // were.
    if (!root_ || find(type, object))
        return false;
    try {
        std::unique_ptr<item> converter = make_converter(type, object, name ? name : u"", modems);
        converter->parent = root_.get();
        each_item(*converter, [&](item& each) { enter(each); });
        // Up converters come before the down converters.
        auto at = type == kind::down_converter
                      ? root_->children.end()
                      : std::find_if(root_->children.begin(), root_->children.end(),
                                     [](const auto& c) { return c->type == kind::down_converter; });
        root_->children.insert(at, std::move(converter));
    } catch (const ::error&) {
        return false;
    }
    ++root_->child_count;
    root_->expanded = true;
    layout();
    return true;
}

bool model::add_up_converter(const UPCONVERTERSTATE& state) {
    return add_converter(kind::up_converter, state.Object, state.Data.Name, modems_of(state.Modulators));
}

bool model::add_down_converter(const DOWNCONVERTERSTATE& state) {
    return add_converter(kind::down_converter, state.Object, state.Data.Name, modems_of(state.Demodulators));
}

bool model::add_modem(IUnknown* converter, IUnknown* modem) {
    // The converter's own kind decides the modem's: modulator under an up converter, otherwise
    // demodulator under a down converter.
    item* parent = find(kind::up_converter, converter);
    kind type = kind::modulator;
    if (!parent) {
        parent = find(kind::down_converter, converter);
        type = kind::demodulator;
    }
    const com_ptr<IUnknown> identity = identity_of(modem);
    // The duplicate test looks at this converter's children alone, since the same modem may also
    // have a row under another one.
    if (!parent || !identity ||
        std::any_of(parent->children.begin(), parent->children.end(),
                    [&](const auto& c) { return c->identity.get() == identity.get(); }))
        return false;
    try {
        std::unique_ptr<item> child = make_modem(type, modem);
        child->parent = parent;
        enter(*child);
        parent->children.push_back(std::move(child));
    } catch (const ::error&) {
        return false;
    }
    ++parent->child_count;
    parent->expanded = true;
    layout();
    return true;
}

// Both identities must match, so a modem held by two converters loses just the row under the given
// parent. The antenna is not among the kinds tried and cannot be removed this way.
bool model::remove(IUnknown* parent_object, IUnknown* child_object) {
    const com_ptr<IUnknown> parent_identity = identity_of(parent_object);
    const com_ptr<IUnknown> child_identity = identity_of(child_object);
    if (!parent_identity || !child_identity)
        return false;
    for (kind type : {kind::up_converter, kind::down_converter, kind::modulator, kind::demodulator}) {
        item* child = nullptr;
        for (item* row : find_all(type, child_object))
            if (row->parent && row->parent->identity.get() == parent_identity.get())
                child = row;
        if (!child)
            continue;
        // The parent is read first because the erase destroys the child. Until then forget needs
        // the row's address and unwatch its identity.
        item* parent = child->parent;
        forget(*child);
        unwatch(*child);
        auto& siblings = parent->children;
        siblings.erase(
            std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == child; }));
        --parent->child_count;
        layout();
        return true;
    }
    return false;
}

// Every row of the modem (the server may hold it in two converters).
std::vector<item*> model::modem_rows(IUnknown* modem) const {
    std::vector<item*> rows = find_all(kind::modulator, modem);
    for (item* row : find_all(kind::demodulator, modem))
        rows.push_back(row);
    return rows;
}

// Rows are tried one by one: a describer that fails for one leaves the others refreshed, and the
// result is true if at least one succeeded.
bool model::refresh_modem(IUnknown* modem) {
    bool changed = false;
    for (item* row : modem_rows(modem)) {
        try {
            describe(*row);
            changed = true;
        } catch (const ::error&) {
        }
    }
    if (changed)
        layout();
    return changed;
}

// The stored widths belong to the old font, so collapsed rows are measured again too. Without a
// tree the function is just kept for later.
void model::set_measure(text_measure measure) {
    measure_ = std::move(measure);
    if (!root_)
        return;
    each_item(*root_, [&](item& it) {
        it.label_width = measure_(it.label);
        it.column_widths.clear();
        for (const std::u16string& column : it.columns)
            it.column_widths.push_back(measure_(column));
    });
    layout();
}

// Places a row and, when it is expanded, its children; the next free y.
int model::place(item& it, int x, int y) {
    // The right edge waits for the label box. A modem sits at x = 32, two indents in; with a label
    // 60 wide its box runs from 67 to 131, and the row ends there too.
    it.row = {x, y, 0, y + row_height};
    it.expander = {x + 2, y + 2, x + 18, y + 18};
    it.icon = {x + 18, y + 2, x + 34, y + 18};
    it.label_box = {x + 35, y, x + 35 + it.label_width + 4, y + row_height};
    it.row.right = it.label_box.right;
    extent_width_ = std::max(extent_width_, it.row.right);
    if (it.type == kind::modulator || it.type == kind::demodulator)
        for (std::size_t c = 0; c < it.columns.size() && c < column_edges_.size(); ++c) {
            const int left = column_edges_[c] + 16;
            it.column_boxes[c] = {left, y, left + it.column_widths[c], y + row_height};
            extent_width_ = std::max(extent_width_, it.column_boxes[c].right);
        }
    int next = y + row_height;
    // Children of a collapsed row keep the boxes of an earlier layout, so readers of boxes must
    // check expanded on the way down, as hit_test does.
    if (it.expanded)
        for (auto& child : it.children)
            next = place(*child, x + indent, next);
    return next;
}

// The column edges from every modem row (collapsed or not, at its depth), widened until a pass changes
// nothing; then the visible rows from the top-left corner.
void model::layout() {
    extent_width_ = 0;
    extent_height_ = 0;
    passes_ = 0;
    if (!root_)
        return;
    // Edges are grown from left to right, each from the one just settled, so one pass does the
    // work and a second confirms it: passes_ ends at 2 when something widened and at 1 when
    // nothing did.
    for (;;) {
        ++passes_;
        int label_right = 0;
        std::vector<int> widest;
        bool any_modem = false;
        each_item(*root_, [&](item& it) {
            if (it.type != kind::modulator && it.type != kind::demodulator)
                return;
            any_modem = true;
            // This repeats the arithmetic of place for a row two indents deep and must change with
            // it. A label 60 wide gives 32 + 35 + 60 + 4 = 131.
            label_right = std::max(label_right, 2 * indent + 35 + it.label_width + 4);
            if (widest.size() < it.columns.size())
                widest.resize(it.columns.size(), 0);
            for (std::size_t c = 0; c < it.columns.size(); ++c)
                widest[c] = std::max(widest[c], 16 + it.column_widths[c]);
        });
        if (!any_modem)
            break;
        bool widened = false;
        // At least one edge is kept even when no modem has columns, because the label's edge is
        // written to index 0 below.
        if (column_edges_.size() < std::max<std::size_t>(widest.size(), 1)) {
            column_edges_.resize(std::max<std::size_t>(widest.size(), 1), 0);
            widened = true;
        }
        auto grow = [&](int& edge, int value) {
            if (value > edge) {
                edge = value;
                widened = true;
            }
        };
        grow(column_edges_[0], label_right);
        // With the first edge at 131 and a widest first text of 40, the second edge is 131 + 16 +
        // 40 = 187. The first text is drawn from 147 to 187, the second from 203. The last
        // column's width moves no edge.
        for (std::size_t c = 0; c + 1 < column_edges_.size() && c < widest.size(); ++c)
            grow(column_edges_[c + 1], column_edges_[c] + widest[c]);
        if (!widened)
            break;
    }
    extent_height_ = place(*root_, 0, 0);
}

hit model::hit_test(int x, int y) const {
    hit found;
    if (!root_)
        return found;
    // A std::function because the lambda has to call itself. The order of the tests matters: the
    // expander counts just for rows that can expand, and the plain row is what remains when no
    // smaller box matches.
    std::function<bool(item&)> test = [&](item& it) {
        if (it.row.contains(x, y)) {
            found.row = &it;
            if (it.expandable() && it.expander.contains(x, y))
                found.where = part::expander;
            else if (it.icon.contains(x, y))
                found.where = part::icon;
            else if (it.label_box.contains(x, y))
                found.where = part::label;
            else
                found.where = part::row;
            return true;
        }
        if (it.expanded)
            for (auto& child : it.children)
                if (test(*child))
                    return true;
        return false;
    };
    test(*root_);
    return found;
}

bool model::refresh_column(IUnknown* modem, ULONG column) {
    bool changed = false;
    for (item* row : modem_rows(modem)) {
        if (column >= row->columns.size() || !watch_.read_column)
            continue;
        try {
            // The text is read before the old one is replaced, so a throwing read leaves the
            // column and its width unchanged.
            row->columns[column] = cut(watch_.read_column(row->identity.get(), column));
        } catch (const ::error&) {
            continue;
        }
        row->column_widths[column] = measure_(row->columns[column]);
        changed = true;
    }
    if (changed)
        layout();
    return changed;
}

// The query serves as a type test; com_ptr releases the interface on return, and nothing is linked
// here.
DWORD model::query_drop(const item* row, IUnknown* object) {
    if (!row || !object)
        return drop_none;
    const IID* wanted = nullptr;
    if (row->type == kind::up_converter)
        wanted = &IID_IKwsModulator;
    else if (row->type == kind::down_converter)
        wanted = &IID_IKwsDemodulator;
    if (!wanted)
        return drop_none;
    com_ptr<IUnknown> modem;
    if (FAILED(object->QueryInterface(*wanted, modem.put_void())) || !modem)
        return drop_none;
    return drop_link;
}

// Setting the flag on all rows clears the previous mark in the same walk; a null row equals no
// address and so clears them all.
void model::mark_drop_target(item* row) {
    if (!root_)
        return;
    each_item(*root_, [&](item& it) { it.drop_target = &it == row; });
}

// The children keep their own expanded flags while hidden, so reopening a row shows the subtree as
// it was.
void model::toggle(item& row) {
    if (!row.expandable())
        return;
    row.expanded = !row.expanded;
    layout();
}

void model::select(item* row) {
    if (!root_)
        return;
    each_item(*root_, [&](item& it) { it.selected = &it == row; });
}

// An expanded antenna with one expanded up converter and one collapsed down converter gives 01 00,
// 01, 01 00, 01 00, 01, 00. Without a tree the record is just 00 00.
std::vector<std::byte> model::save() const {
    std::vector<std::byte> out;
    if (!root_) {
        put16(out, 0);
        return out;
    }
    put16(out, 1);
    out.push_back(static_cast<std::byte>(root_->expanded ? 1 : 0));
    std::vector<const item*> ups, downs;
    for (const auto& c : root_->children)
        (c->type == kind::up_converter ? ups : downs).push_back(c.get());
    put16(out, ups.size());
    put16(out, downs.size());
    for (const item* c : ups)
        out.push_back(static_cast<std::byte>(c->expanded ? 1 : 0));
    for (const item* c : downs)
        out.push_back(static_cast<std::byte>(c->expanded ? 1 : 0));
    return out;
}

load_result model::load(std::span<const std::byte> bytes) {
    reader in{bytes};
    std::size_t roots = 0;
    if (!in.take16(roots))
        return load_result::incomplete;
    const std::size_t known = root_ ? 1 : 0;
    for (std::size_t r = 0; r < roots; ++r) {
        int expanded = 0;
        std::size_t up_count = 0, down_count = 0;
        if (!in.take8(expanded) || !in.take16(up_count) || !in.take16(down_count))
            return load_result::incomplete;
        // Flags are applied when the stored root count equals the tree's, 0 or 1. Otherwise the
        // record is still walked so that a short one is noticed. With no tree the two agree only
        // at zero roots, where this loop does not run and root_ is not used.
        const bool applies = roots == known;
        if (applies)
            root_->expanded = expanded != 0;
        std::vector<item*> ups, downs;
        if (applies)
            for (auto& c : root_->children)
                (c->type == kind::up_converter ? ups : downs).push_back(c.get());
        // The two groups are judged apart: if the up converters' count differs, their bytes are
        // skipped and the down converters' flags can still apply. Flags go by position, not by
        // identity.
        for (auto [rows, count] : {std::pair{&ups, up_count}, std::pair{&downs, down_count}}) {
            if (!applies || count != rows->size()) {
                if (!in.skip(count))
                    return load_result::incomplete;
                continue;
            }
            for (item* row : *rows) {
                int flag = 0;
                if (!in.take8(flag))
                    return load_result::incomplete;
                row->expanded = flag != 0;
            }
        }
    }
    layout();
    return load_result::applied;
}

} // namespace bandwidth_console::rf_tree
