/*
 * Holds a satellite's transponders, pools, slots and carriers as items keyed by COM identity, lays
 * them out along a frequency axis and answers hit tests, zooming, mouse moves and tips. build()
 * fills the maps, and the add, change and remove methods update them and then call layout(), which
 * works out extent, boxes and outlines anew. The maps own the items; the parents' sorted lists and
 * hover_ hold bare pointers, which removal has to clear first. Horizontal positions stay in hertz,
 * and x_offset_ and x_scale_ map pixels to them, so panning and the wheel change just those two.
 */
#include "satellite_view_model.h"

#include <bandwidth/value_texts.h>

#include <krx/com/uuid.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bandwidth_console::view {

namespace {

using wide = __int128;

// Frequencies take the full 64 bits, so sums and differences are done in 128 and brought back
// between these ends by clamped() where a 64-bit value is needed.
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

std::int64_t clamped(wide value) {
    return static_cast<std::int64_t>(std::clamp<wide>(value, int64_min, int64_max));
}

// A double truncated to whole hertz; NaN is 0, values beyond 64 bits the nearest end.
std::int64_t to_hz(double value) {
    if (std::isnan(value))
        return 0;
    // The literal is 2^63. The largest 64-bit integer has no exact double and would round up to
    // it, so the test must be >=: converting 2^63 itself is undefined.
    if (value >= 9.2233720368547758e18)
        return int64_max;
    if (value <= -9.2233720368547758e18)
        return int64_min;
    return static_cast<std::int64_t>(value);
}

wide centre_of(std::int64_t base, std::int64_t top) {
    return (static_cast<wide>(base) + top) / 2;
}
// One overload per item type lets insert_sorted() order every list; carriers bring their centre,
// the others take the middle of their range.
wide centre(const transponder_item* i) {
    return centre_of(i->base, i->top);
}
wide centre(const pool_item* i) {
    return centre_of(i->base, i->top);
}
wide centre(const slot_item* i) {
    return centre_of(i->base, i->top);
}
wide centre(const carrier_item* i) {
    return i->center;
}

wide lower_edge(std::int64_t center, std::int64_t bandwidth) {
    return static_cast<wide>(center) - bandwidth / 2;
}

// Before the first sibling whose centre is strictly greater, so that equal centres keep arrival order.
template <class T>
void insert_sorted(std::vector<T*>& list, T* item) {
    if (std::find(list.begin(), list.end(), item) != list.end())
        return;
    const wide c = centre(item);
    auto at = std::find_if(list.begin(), list.end(), [&](const T* sibling) { return centre(sibling) > c; });
    list.insert(at, item);
}

template <class T>
void erase_from(std::vector<T*>& list, const T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

double cross(point a, point b) {
    return a.x * b.y - a.y * b.x;
}

// Solves p1 + t*d1 = p3 + u*d2; the segments meet when t and u both lie in 0 to 1. For (0,0)-(2,0)
// and (1,-1)-(1,1) the denominator is 4 and t and u are both 0.5.
bool segments_intersect(point p1, point p2, point p3, point p4) {
    const point d1{p2.x - p1.x, p2.y - p1.y};
    const point d2{p4.x - p3.x, p4.y - p3.y};
    const double denominator = cross(d1, d2);
    // Parallel segments count as not meeting, and so does one without length, as when the tested
    // point is the centre itself.
    if (denominator == 0)
        return false;
    const point from{p3.x - p1.x, p3.y - p1.y};
    const double t = cross(from, d2) / denominator;
    const double u = cross(from, d1) / denominator;
    return t >= 0 && t <= 1 && u >= 0 && u <= 1;
}

// The writer stops at 2^57 - 1 Hz; a hostile record must not throw out of a timer.
std::u16string frequency(wide hz) {
    constexpr wide limit = (static_cast<wide>(1) << 57) - 1;
    if (hz > limit || hz < -limit)
        return u"(out of range)";
    return bandwidth::text::frequency_text(static_cast<std::int64_t>(hz));
}

void cut(std::u16string& text, std::size_t capacity) {
    if (text.size() <= capacity)
        return;
    // The cut can fall inside a surrogate pair; the lone first half is then dropped too. Capacity
    // 3 on two letters and a pair leaves the two letters.
    text.resize(capacity);
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF)
        text.pop_back();
}

} // namespace

// Draws a line from the mean of the corners to p and calls p inside when it crosses no edge. That
// needs a convex outline, as the carriers' trapezoids are. In a square from 0 to 4 the centre is
// (2,2): (3,3) is inside, while the way to (6,2) crosses the edge at 4. A point on an edge counts
// as outside, since segment ends are included.
bool outline_contains(std::span<const point> outline, point p) {
    if (outline.empty())
        return false;
    point c;
    for (point v : outline) {
        c.x += v.x;
        c.y += v.y;
    }
    c.x /= static_cast<double>(outline.size());
    c.y /= static_cast<double>(outline.size());
    for (std::size_t i = 0; i < outline.size(); ++i)
        if (segments_intersect(c, p, outline[i], outline[(i + 1) % outline.size()]))
            return false;
    return true;
}

std::u16string frequency_label(double hz) {
    return frequency(to_hz(hz));
}

// COM answers a query for IUnknown with the same pointer whichever interface of an object is
// asked, so this pointer serves as map key and for comparison. Null gives an empty identity.
com_ptr<IUnknown> identity_of(IUnknown* object) {
    com_ptr<IUnknown> identity;
    if (object)
        object->QueryInterface(krx::com::uuid_of<IUnknown>(), identity.put_void());
    return identity;
}

model::model() = default;
model::~model() {
    clear();
}

void model::clear() {
    hover_ = hit{};
    slots_.clear();
    pools_.clear();
    transponders_.clear();
    carriers_.clear();
    satellite_.reset();
}

// ---- contents ----

void model::build(const SATELLITESTATE& state) {
    clear();
    satellite_ = std::make_unique<satellite_item>();
    satellite_->identity = identity_of(state.Object);
    for (UINT i = 0; state.Transponders.Items && i < state.Transponders.Count; ++i)
        build_transponder(state.Transponders.Items[i]);
    for (UINT i = 0; state.Carriers.Items && i < state.Carriers.Count; ++i)
        build_carrier(state.Carriers.Items[i]);
    layout();
}

// Needs satellite_, which build() makes and add_transponder() tests. An object without identity or
// already held is skipped together with its pools, so nothing is held twice.
void model::build_transponder(const TRANSPONDERSTATE& state) {
    com_ptr<IUnknown> identity = identity_of(state.Object);
    if (!identity || transponders_.count(identity.get()))
        return;
    auto item = std::make_unique<transponder_item>();
    item->identity = identity;
    item->name = state.Data.Name ? state.Data.Name : u"";
    item->base = state.Data.RANGE.Base;
    item->top = state.Data.RANGE.Top;
    // Taken before the pointer moves into the map. The item itself stays where it is on the heap,
    // also when the map grows, so the lists can hold its address.
    transponder_item& made = *item;
    transponders_.emplace(identity.get(), std::move(item));
    insert_sorted(satellite_->transponders, &made);
    for (UINT i = 0; state.Pools.Items && i < state.Pools.Count; ++i)
        build_pool(made, state.Pools.Items[i]);
}

void model::build_pool(transponder_item& parent, const POOLSTATE& state) {
    com_ptr<IUnknown> identity = identity_of(state.Object);
    if (!identity || pools_.count(identity.get()))
        return;
    auto item = std::make_unique<pool_item>();
    item->identity = identity;
    item->base = state.Data.RANGE.Base;
    item->top = state.Data.RANGE.Top;
    item->parent = &parent;
    pool_item& made = *item;
    pools_.emplace(identity.get(), std::move(item));
    insert_sorted(parent.pools, &made);
    for (UINT i = 0; state.Slots.Items && i < state.Slots.Count; ++i)
        build_slot(made, state.Slots.Items[i]);
}

void model::build_slot(pool_item& parent, const SLOTSTATE& state) {
    com_ptr<IUnknown> identity = identity_of(state.Object);
    if (!identity || slots_.count(identity.get()))
        return;
    auto item = std::make_unique<slot_item>();
    item->identity = identity;
    item->base = state.Data.RANGE.Base;
    item->top = state.Data.RANGE.Top;
    item->allocator = state.Data.Allocator;
    item->parent = &parent;
    slot_item& made = *item;
    slots_.emplace(identity.get(), std::move(item));
    insert_sorted(parent.slot_items, &made);
}

void model::build_carrier(const CARRIERSTATE& state) {
    com_ptr<IUnknown> identity = identity_of(state.Object);
    if (!identity || carriers_.count(identity.get()))
        return;
    auto item = std::make_unique<carrier_item>();
    item->identity = identity;
    item->center = state.Data.Center;
    item->bandwidth = state.Data.Bandwidth;
    item->min_ebno = state.Data.MinEbno;
    item->avg_ebno = state.Data.AvgEbno;
    item->max_ebno = state.Data.MaxEbno;
    carrier_item& made = *item;
    carriers_.emplace(identity.get(), std::move(item));
    insert_sorted(satellite_->carriers, &made);
}

namespace {
template <class T>
T* lookup(const std::unordered_map<IUnknown*, std::unique_ptr<T>>& map, IUnknown* object) {
    // Any interface of the object will do. Null becomes a null key, which is never in the map
    // because the build_ methods refuse it. The item's own identity reference keeps the object
    // alive, so its address can't come back for another one while the entry exists.
    com_ptr<IUnknown> identity = identity_of(object);
    auto found = map.find(identity.get());
    return found == map.end() ? nullptr : found->second.get();
}
} // namespace

transponder_item* model::transponder_of(IUnknown* object) const {
    return lookup(transponders_, object);
}
pool_item* model::pool_of(IUnknown* object) const {
    return lookup(pools_, object);
}
const transponder_item* model::find_transponder(IUnknown* object) const {
    return transponder_of(object);
}
const pool_item* model::find_pool(IUnknown* object) const {
    return pool_of(object);
}
const slot_item* model::find_slot(IUnknown* object) const {
    return lookup(slots_, object);
}
const carrier_item* model::find_carrier(IUnknown* object) const {
    return lookup(carriers_, object);
}

std::array<std::size_t, 5> model::counts() const {
    return {satellite_ ? 1u : 0u, transponders_.size(), pools_.size(), slots_.size(), carriers_.size()};
}

bool model::change_carrier(IUnknown* object, const CARRIERDATA& data) {
    carrier_item* item = lookup(carriers_, object);
    if (!item)
        return false;
    item->center = data.Center;
    item->bandwidth = data.Bandwidth;
    item->min_ebno = data.MinEbno;
    item->avg_ebno = data.AvgEbno;
    item->max_ebno = data.MaxEbno;
    layout();
    return true;
}

bool model::add_carrier(const CARRIERSTATE& state) {
    if (!satellite_)
        return false;
    // build_carrier() doesn't report a refusal; an unchanged size shows it, and then there is
    // nothing to lay out.
    const std::size_t before = carriers_.size();
    build_carrier(state);
    if (carriers_.size() == before)
        return false;
    layout();
    return true;
}

bool model::remove_carrier(IUnknown* object) {
    carrier_item* item = lookup(carriers_, object);
    if (!item)
        return false;
    // hover_ and the satellite's list hold this pointer, so both let go before the map destroys
    // the item.
    if (hover_.carrier == item)
        hover_ = hit{};
    erase_from(satellite_->carriers, item);
    carriers_.erase(item->identity.get());
    layout();
    return true;
}

bool model::change_transponder(IUnknown* object, const TRANSPONDERDATA& data) {
    transponder_item* item = transponder_of(object);
    if (!item)
        return false;
    item->name = data.Name ? data.Name : u"";
    item->base = data.RANGE.Base;
    item->top = data.RANGE.Top;
    layout();
    return true;
}

bool model::add_transponder(const TRANSPONDERSTATE& state) {
    if (!satellite_)
        return false;
    const std::size_t before = transponders_.size();
    build_transponder(state);
    if (transponders_.size() == before)
        return false;
    layout();
    return true;
}

// Leaves the layout to the remove methods, so removing a whole transponder costs one layout, not
// one per slot.
void model::destroy_slot(slot_item* slot) {
    if (hover_.slot == slot)
        hover_ = hit{};
    erase_from(slot->parent->slot_items, slot);
    slots_.erase(slot->identity.get());
}

void model::destroy_pool(pool_item* pool) {
    // destroy_slot() erases from this same vector, which would break an iterator loop; taking the
    // last until none is left works.
    while (!pool->slot_items.empty())
        destroy_slot(pool->slot_items.back());
    if (hover_.pool == pool)
        hover_ = hit{};
    erase_from(pool->parent->pools, pool);
    pools_.erase(pool->identity.get());
}

bool model::remove_transponder(IUnknown* object) {
    transponder_item* item = transponder_of(object);
    if (!item)
        return false;
    // The pools and their slots live in maps of their own and would stay behind with a dangling
    // parent if the transponder went first.
    while (!item->pools.empty())
        destroy_pool(item->pools.back());
    if (hover_.transponder == item)
        hover_ = hit{};
    erase_from(satellite_->transponders, item);
    transponders_.erase(item->identity.get());
    layout();
    return true;
}

bool model::change_pool(IUnknown* object, const POOLDATA& data) {
    pool_item* item = pool_of(object);
    if (!item)
        return false;
    item->base = data.RANGE.Base;
    item->top = data.RANGE.Top;
    layout();
    return true;
}

bool model::add_pool(IUnknown* transponder, const POOLSTATE& state) {
    transponder_item* parent = transponder_of(transponder);
    if (!parent)
        return false;
    const std::size_t before = pools_.size();
    build_pool(*parent, state);
    if (pools_.size() == before)
        return false;
    layout();
    return true;
}

bool model::remove_pool(IUnknown* object) {
    pool_item* item = pool_of(object);
    if (!item)
        return false;
    destroy_pool(item);
    layout();
    return true;
}

bool model::add_slot(IUnknown* pool, const SLOTSTATE& state) {
    pool_item* parent = pool_of(pool);
    if (!parent)
        return false;
    const std::size_t before = slots_.size();
    build_slot(*parent, state);
    if (slots_.size() == before)
        return false;
    layout();
    return true;
}

bool model::remove_slot(IUnknown* object) {
    slot_item* item = lookup(slots_, object);
    if (!item)
        return false;
    destroy_slot(item);
    layout();
    return true;
}

// ---- geometry ----

double model::level_y(int hundredths_db) const {
    // Level 0 lies on the plot's bottom and 1600 on its top, so 800 is halfway.
    return plot_bottom_ - (plot_bottom_ - plot_top) * hundredths_db / 1600.0;
}

void model::resize(int width, int height, double label_height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    label_height_ = label_height;
    // The first real width applies a range that was waiting. With none waiting x_scale_ stays, so
    // a wider window shows more hertz instead of stretching them.
    if (width_ > 0 && pending_) {
        const frequency_range range = *pending_;
        pending_.reset();
        apply_range(range);
    }
    layout();
}

void model::compute_extent() {
    // The starting values cross: a satellite without contents keeps lowest above highest, which
    // show_extent() takes as nothing to show and answers with the default range.
    std::int64_t lowest = int64_max;
    std::int64_t highest = 0;
    auto take = [&](wide edge) {
        const std::int64_t value = clamped(edge);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    };
    for (const transponder_item* t : satellite_->transponders) {
        lowest = std::min(lowest, t->base);
        highest = std::max(highest, t->top);
        for (const pool_item* p : t->pools) {
            take(p->base);
            for (const slot_item* s : p->slot_items)
                take(s->base);
        }
    }
    for (const carrier_item* c : satellite_->carriers)
        take(lower_edge(c->center, c->bandwidth));
    satellite_->lowest = lowest;
    satellite_->highest = highest;
}

void model::layout() {
    plot_bottom_ = height_ - label_height_;
    if (!satellite_)
        return;
    compute_extent();
    const double bottom = plot_bottom_;
    satellite_->bounds = {static_cast<double>(satellite_->lowest), plot_top,
                          static_cast<double>(satellite_->highest) - static_cast<double>(satellite_->lowest),
                          bottom - plot_top};
    // Both ends become doubles before the subtraction, which could overflow in 64 bits.
    auto range_box = [&](std::int64_t base, std::int64_t top, double y) {
        return box{static_cast<double>(base), y, static_cast<double>(top) - static_cast<double>(base),
                   bottom - y};
    };
    for (transponder_item* t : satellite_->transponders) {
        t->bounds = range_box(t->base, t->top, 0);
        for (pool_item* p : t->pools) {
            // Pools rise to level 1200 and slots to 1000, three quarters and five eighths of the
            // plot's height, so a strip of the pool stays above its slots.
            p->bounds = range_box(p->base, p->top, level_y(1200));
            for (slot_item* s : p->slot_items)
                s->bounds = range_box(s->base, s->top, level_y(1000));
        }
    }
    // Levels below 100 are lifted to it, so a carrier with a zero or negative level keeps a
    // sixteenth of the plot's height: 50 gives 100, 700 stays.
    auto raised = [](std::int16_t level) { return level <= 100 ? 100 : static_cast<int>(level); };
    for (carrier_item* c : satellite_->carriers) {
        c->y_min = level_y(raised(c->min_ebno));
        c->y_avg = level_y(raised(c->avg_ebno));
        c->y_max = level_y(raised(c->max_ebno));
        const double left = static_cast<double>(lower_edge(c->center, c->bandwidth));
        const double width = static_cast<double>(c->bandwidth);
        const double right = left + width;
        // The outline is a trapezoid: centre 1000 with bandwidth 600 stands on 700 to 1300 and
        // spans 800 to 1200 at the average level. The box reaches up to the maximum level, so a
        // point in the box needn't be in the outline.
        const double sixth = width / 6;
        c->bounds = {left, c->y_max, width, bottom - c->y_max};
        c->outline = {point{right, bottom}, point{right - sixth, c->y_avg}, point{left + sixth, c->y_avg},
                      point{left, bottom}};
    }
}

bool model::show_range(std::int64_t base, std::int64_t top, bool margin) {
    wide a = base;
    wide b = top;
    if (b < a)
        return false;
    // A single frequency would give a scale of zero, so it is widened to minimum_span around
    // itself.
    if (b == a) {
        a -= minimum_span / 2;
        b = a + minimum_span;
    }
    if (margin) {
        // One fortieth on each side: 0 to 4000 becomes -100 to 4100.
        const wide m = (b - a) / 40;
        a -= m;
        b += m;
    }
    std::int64_t low = clamped(a);
    std::int64_t high = clamped(b);
    if (high <= low)
        return false;
    apply_range({low, high});
    return true;
}

void model::apply_range(frequency_range range) {
    // The scale divides by the width, so the range waits for resize(); a later one replaces it.
    if (width_ == 0) {
        pending_ = range;
        return;
    }
    // Hertz at pixel px are px * x_scale_ - x_offset_. For 1000 to 5000 over 400 pixels the offset
    // is -1000 and the scale 10, so pixel 400 gives 5000. Callers ensure that top is above base.
    x_offset_ = -static_cast<double>(range.base);
    x_scale_ = (static_cast<double>(range.top) - static_cast<double>(range.base)) / width_;
    layout();
}

void model::show_extent() {
    if (satellite_) {
        compute_extent();
        if (satellite_->lowest <= satellite_->highest &&
            show_range(satellite_->lowest, satellite_->highest, true))
            return;
    }
    show_range(default_range.base, default_range.top, true);
}

frequency_range model::visible_range() const {
    // A waiting range counts as visible, so it can be saved before the window has a width.
    if (pending_)
        return *pending_;
    return {to_hz(visible_left()), to_hz(visible_right())};
}

std::array<std::byte, 16> model::save() const {
    const frequency_range range = visible_range();
    std::array<std::byte, 16> bytes{};
    // Base first, then top, each with its lowest byte first: a base of 258 starts with the bytes 2
    // and 1.
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::byte>(static_cast<std::uint64_t>(range.base) >> (8 * i));
        bytes[8 + i] = static_cast<std::byte>(static_cast<std::uint64_t>(range.top) >> (8 * i));
    }
    return bytes;
}

load_result model::load(std::span<const std::byte> bytes) {
    if (bytes.size() < 16)
        return load_result::incomplete;
    std::uint64_t base = 0;
    std::uint64_t top = 0;
    for (int i = 0; i < 8; ++i) {
        base |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
        top |= static_cast<std::uint64_t>(bytes[8 + i]) << (8 * i);
    }
    const auto low = static_cast<std::int64_t>(base);
    const auto high = static_cast<std::int64_t>(top);
    if (high <= low)
        return load_result::refused;
    // No margin here: a range shown with one was saved with it, and adding another would widen the
    // view with every save and load.
    apply_range({low, high});
    return load_result::shown;
}

// ---- hit tests ----

hit model::hit_test(point p) const {
    hit h;
    if (!satellite_)
        return h;
    h.satellite = satellite_.get();
    // Carriers are tested before everything else, so one that overlaps a transponder wins. The box
    // is the cheap test before the outline.
    for (const carrier_item* c : satellite_->carriers)
        if (c->bounds.contains(p) && outline_contains(c->outline, p)) {
            h.identity = c->identity;
            h.deepest = h.carrier = c;
            return h;
        }
    for (const transponder_item* t : satellite_->transponders) {
        // Slots before pools before the transponder, as the boxes overlap and the outer would hide
        // the inner.
        for (const pool_item* pool : t->pools)
            for (const slot_item* s : pool->slot_items)
                if (s->bounds.contains(p)) {
                    h.identity = s->identity;
                    h.deepest = h.slot = s;
                    // The parents are filled in too, so that hover_ is dropped whichever of them
                    // is removed.
                    h.pool = pool;
                    h.transponder = t;
                    return h;
                }
        for (const pool_item* pool : t->pools)
            if (pool->bounds.contains(p)) {
                h.identity = pool->identity;
                h.deepest = h.pool = pool;
                h.transponder = t;
                return h;
            }
        if (t->bounds.contains(p)) {
            h.identity = t->identity;
            h.deepest = h.transponder = t;
            return h;
        }
    }
    if (satellite_->bounds.contains(p) || (p.y >= plot_top && p.y <= plot_bottom_)) {
        h.identity = satellite_->identity;
        return h;
    }
    return hit{};
}

bool model::zoom_to(IUnknown* object) {
    com_ptr<IUnknown> identity = identity_of(object);
    if (!identity)
        return false;
    if (satellite_ && satellite_->identity.get() == identity.get()) {
        show_extent();
        return true;
    }
    // True tells that the object is known, even if show_range() refused its range.
    if (const transponder_item* t = find_transponder(identity))
        return show_range(t->base, t->top, true), true;
    if (const pool_item* p = find_pool(identity))
        return show_range(p->base, p->top, true), true;
    if (const slot_item* s = find_slot(identity))
        return show_range(s->base, s->top, true), true;
    if (const carrier_item* c = find_carrier(identity)) {
        show_range(clamped(lower_edge(c->center, c->bandwidth)),
                   clamped(static_cast<wide>(c->center) + c->bandwidth / 2), true);
        return true;
    }
    return false;
}

// ---- mouse ----

std::int64_t model::anchor_frequency() const {
    return to_hz(anchor_.x);
}

bool model::press(button b, double px, double py) {
    if (drag_ != drag::none)
        return false;
    anchor_ = current_ = to_view(px, py);
    drag_ = b == button::left ? drag::left : b == button::right ? drag::right : drag::middle;
    return true;
}

std::optional<hit> model::release(button b, double px, double py) {
    const drag mode = b == button::left ? drag::left : b == button::right ? drag::right : drag::middle;
    if (drag_ != mode)
        return std::nullopt;
    current_ = to_view(px, py);
    drag_ = drag::none;
    if (mode == drag::middle)
        pan(current_);
    if (mode == drag::right)
        return hit_test(current_);
    return std::nullopt;
}

void model::double_click(button b, double px, double py) {
    current_ = to_view(px, py);
    if (b != button::left)
        return;
    const hit h = hit_test(current_);
    if (h.carrier)
        show_range(clamped(lower_edge(h.carrier->center, h.carrier->bandwidth)),
                   clamped(static_cast<wide>(h.carrier->center) + h.carrier->bandwidth / 2), true);
    else if (h.slot)
        show_range(h.slot->base, h.slot->top, true);
    else if (h.pool)
        show_range(h.pool->base, h.pool->top, true);
    else if (h.transponder)
        show_range(h.transponder->base, h.transponder->top, true);
    else
        show_extent();
}

void model::pan(point at) {
    // Shifts so that the anchor's frequency comes back under the pointer: anchor 1000 and pointer
    // on 1200 add 200, and the same pixel shows 1000 again. The anchor therefore stays valid for
    // the next move.
    x_offset_ += at.x - anchor_.x;
}

hover_action model::move(double px, double py) {
    current_ = to_view(px, py);
    if (drag_ == drag::middle) {
        pan(current_);
        return hover_action::none;
    }
    if (drag_ != drag::none)
        return hover_action::none;
    hit h = hit_test(current_);
    // Still over the same object, or still over none: the anchor is left alone and the caller has
    // nothing to do.
    if (h.identity.get() == hover_.identity.get())
        return hover_action::none;
    hover_action action = hover_action::hide;
    if (h.any()) {
        anchor_ = current_;
        action = hover_action::set_timer;
    }
    hover_ = std::move(h);
    return action;
}

bool model::hover_elapsed() {
    if (!hover_.any())
        return false;
    // Tested anew, because events may have changed the contents since the timer was set.
    return hit_test(anchor_).any();
}

wheel_result model::wheel(int delta, unsigned keys, double px) {
    if (keys != 0)
        return keys == key_control ? wheel_result::rotation_text : wheel_result::keys_held;
    if (drag_ != drag::none || width_ == 0)
        return wheel_result::keys_held;
    // The factors are inverse, so a step each way restores the scale. A positive delta puts more
    // hertz on a pixel and so zooms out.
    const double scale = x_scale_ * (delta > 0 ? 1.25 : 0.8);
    if (!(scale >= min_scale && scale <= max_scale))
        return wheel_result::keys_held;
    // Keeps the frequency under the pointer in place: pixel 100 at scale 10 and offset -1000 is
    // 2000; scale 12.5 needs offset -750, and pixel 100 is 2000 again.
    const double under = px * x_scale_ - x_offset_;
    x_scale_ = scale;
    x_offset_ = px * scale - under;
    return wheel_result::zoomed;
}

// ---- tips ----

std::optional<tip_text> model::tip_for(const hit& h, const allocator_namer& name_of) {
    namespace texts = bandwidth::text;
    tip_text tip;
    if (const carrier_item* c = h.carrier) {
        tip.title = u"carrier@" + frequency(c->center);
        tip.body = u"Bandwidth:\t" + frequency(c->bandwidth) + u"\nMax-EbN0:\t" +
                   texts::gain_text(c->max_ebno) + u"\nAvg-EbN0:\t" + texts::gain_text(c->avg_ebno) +
                   u"\nMin-EbN0:\t" + texts::gain_text(c->min_ebno) + u"\n";
    } else if (const slot_item* s = h.slot) {
        std::optional<std::u16string> name;
        if (s->allocator && name_of)
            name = name_of(s->allocator.get());
        tip.title = u"slot@" + frequency(centre(s));
        tip.body = u"Bandwidth:\t" + frequency(static_cast<wide>(s->top) - s->base) + u"\nAllocator:\t" +
                   (name ? *name : u"unknown") + u"\n";
    } else if (const pool_item* p = h.pool) {
        // Free is the pool's width less that of its slots: 100 to 200 with slots of 30 and 10
        // leaves 60.
        wide available = static_cast<wide>(p->top) - p->base;
        for (const slot_item* s : p->slot_items)
            available -= static_cast<wide>(s->top) - s->base;
        tip.title = u"pool@" + frequency(centre(p));
        tip.body = u"Bandwidth:\t" + frequency(static_cast<wide>(p->top) - p->base) + u"\nAvailable:\t" +
                   frequency(available) + u"\n";
    } else {
        return std::nullopt;
    }
    cut(tip.title, title_capacity);
    cut(tip.body, body_capacity);
    return tip;
}

} // namespace bandwidth_console::view
