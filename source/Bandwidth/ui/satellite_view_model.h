// The satellite frequency view's model, free of any toolkit: the items of one satellite (transponders with
// their pools and slots, carriers) kept in lists sorted by centre frequency with equal centres in arrival
// order, the five maps from an object's identity (its IUnknown) to its item, the layout along a frequency
// axis in hertz and an Eb/N0 axis in pixels, the shown range, wheel zoom, middle-button pan, hit tests,
// hover, the tip texts and the view's 16-byte stored state.
//
//     view::model m;
//     m.build(state);                         // a SATELLITESTATE read with depth 3
//     m.resize(800, 400, label_height);       // shows the extent with its 1/40 margin once the width is
//     known view::hit h = m.hit_test(m.to_view(px, py));
//
// No value breaks the transform: a range whose top is not above its base is refused, a range asked for
// while the width is 0 waits for a width, a satellite without extent shows `default_range`, and a zoom
// that would leave `min_scale`..`max_scale` does nothing, so the scale is never zero, infinite or NaN.
#pragma once

#include <Bandwidth/bandwidth.h>
#include <Bandwidth/bandwidth_shared.h>
#include <krx/com/ptr.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace bandwidth_console::view {

using krx::com::com_ptr;

struct point {
    double x = 0;
    double y = 0;
};

// x, y, width, height in view coordinates (x in hertz, y in pixels).
struct box {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool contains(point p) const { return p.x >= x && p.y >= y && p.x - x < width && p.y - y < height; }
};

// Whether the segment from the centroid of the vertices to p crosses no edge of the closed outline.
bool outline_contains(std::span<const point> outline, point p);

struct item {
    com_ptr<IUnknown> identity;
    box bounds;
};

struct pool_item;
struct transponder_item;

struct slot_item : item {
    std::int64_t base = 0;
    std::int64_t top = 0;
    com_ptr<IKrxAllocator> allocator;
    pool_item* parent = nullptr;
};

struct pool_item : item {
    std::int64_t base = 0;
    std::int64_t top = 0;
    std::vector<slot_item*> slot_items; // "slots" is a keyword under Qt
    transponder_item* parent = nullptr;
};

struct transponder_item : item {
    std::u16string name;
    std::int64_t base = 0;
    std::int64_t top = 0;
    std::vector<pool_item*> pools;
};

struct carrier_item : item {
    std::int64_t center = 0;
    std::int64_t bandwidth = 0;
    std::int16_t min_ebno = 0;
    std::int16_t avg_ebno = 0;
    std::int16_t max_ebno = 0;
    double y_min = 0;
    double y_avg = 0;
    double y_max = 0;
    // Right foot, right shoulder, left shoulder, left foot.
    std::array<point, 4> outline{};
};

struct satellite_item : item {
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    std::vector<carrier_item*> carriers;
    std::vector<transponder_item*> transponders;
};

// The object under a point: its identity and the items on its path (null where they do not apply). The
// satellite itself is hit with no deepest item.
struct hit {
    com_ptr<IUnknown> identity;
    const item* deepest = nullptr;
    const satellite_item* satellite = nullptr;
    const transponder_item* transponder = nullptr;
    const pool_item* pool = nullptr;
    const slot_item* slot = nullptr;
    const carrier_item* carrier = nullptr;
    bool any() const { return identity.get() != nullptr; }
};

struct frequency_range {
    std::int64_t base = 0;
    std::int64_t top = 0;
    bool operator==(const frequency_range&) const = default;
};

inline constexpr frequency_range default_range{950'000'000, 2'150'000'000};
// The span shown for an object or extent of no width, centred on it.
inline constexpr std::int64_t minimum_span = 1'000'000;
inline constexpr double min_scale = 1e-3; // hertz per pixel
inline constexpr double max_scale = 1e15;
inline constexpr double plot_top = 2.0;
inline constexpr std::size_t title_capacity = 63;
inline constexpr std::size_t body_capacity = 259;

enum class button { left, right, middle };
// The wheel's key-state flags.
inline constexpr unsigned key_control = 0x0008;

enum class load_result { shown, incomplete, refused };
enum class wheel_result { zoomed, keys_held, rotation_text };
enum class hover_action { none, set_timer, hide };

struct tip_text {
    std::u16string title;
    std::u16string body;
};

// The allocator's name as its UI gives it; nothing when it has no UI.
using allocator_namer = std::function<std::optional<std::u16string>(IKrxAllocator*)>;

// The frequency text of a view coordinate truncated to whole hertz; "(out of range)" beyond the writer's
// 2^57 - 1 Hz.
std::u16string frequency_label(double hz);

// The identity of an object: its IUnknown, null when it has none.
com_ptr<IUnknown> identity_of(IUnknown* object);

class model {
public:
    model();
    ~model();
    model(const model&) = delete;
    model& operator=(const model&) = delete;

    // Contents. Each change lays the items out again; a change for an unknown object (or one whose parent
    // is unknown, or an object already shown) does nothing and answers false.
    void build(const SATELLITESTATE& state);
    void clear();
    bool change_carrier(IUnknown* carrier, const CARRIERDATA& data);
    bool add_carrier(const CARRIERSTATE& state);
    bool remove_carrier(IUnknown* carrier);
    bool change_transponder(IUnknown* transponder, const TRANSPONDERDATA& data);
    bool add_transponder(const TRANSPONDERSTATE& state);
    // Takes its pools and their slots with it.
    bool remove_transponder(IUnknown* transponder);
    bool change_pool(IUnknown* pool, const POOLDATA& data);
    bool add_pool(IUnknown* transponder, const POOLSTATE& state);
    bool remove_pool(IUnknown* pool);
    bool add_slot(IUnknown* pool, const SLOTSTATE& state);
    bool remove_slot(IUnknown* slot);

    const satellite_item* satellite() const { return satellite_.get(); }
    const transponder_item* find_transponder(IUnknown* object) const;
    const pool_item* find_pool(IUnknown* object) const;
    const slot_item* find_slot(IUnknown* object) const;
    const carrier_item* find_carrier(IUnknown* object) const;
    // Items in the five maps: satellites, transponders, pools, slots, carriers.
    std::array<std::size_t, 5> counts() const;

    // Geometry. label_height is the strip below the plot that carries the frequency labels.
    void resize(int width, int height, double label_height);
    void layout();
    int width() const { return width_; }
    int height() const { return height_; }
    double plot_bottom() const { return plot_bottom_; }
    double level_y(int hundredths_db) const;
    double x_offset() const { return x_offset_; }
    double x_scale() const { return x_scale_; }
    point to_view(double px, double py) const { return {px * x_scale_ - x_offset_, py}; }
    double to_pixel(double x) const { return (x + x_offset_) / x_scale_; }
    double visible_left() const { return -x_offset_; }
    double visible_right() const { return -x_offset_ + width_ * x_scale_; }

    // Shows base..top (with a margin of 1/40 of the span on each side when asked). A span of 0 widens to
    // minimum_span; a span below 0 is refused. While the width is 0 the range waits for a width.
    bool show_range(std::int64_t base, std::int64_t top, bool margin);
    // The satellite's extent with the margin, default_range when it has none.
    void show_extent();
    frequency_range visible_range() const;

    // The stored state: the lowest and highest visible frequency, little-endian signed 64-bit hertz.
    std::array<std::byte, 16> save() const;
    load_result load(std::span<const std::byte> bytes);

    hit hit_test(point p) const;
    // "Zoom To": the object looked up in the satellite, transponder, pool, slot and carrier maps in this
    // order; false when none knows it.
    bool zoom_to(IUnknown* object);

    // The mouse, in client pixels.
    int drag_mode() const { return static_cast<int>(drag_); }
    point anchor() const { return anchor_; }
    point current() const { return current_; }
    std::int64_t anchor_frequency() const;
    // False when another drag is in progress.
    bool press(button b, double px, double py);
    // The right button's release gives the hit under the point for the context menu.
    std::optional<hit> release(button b, double px, double py);
    // The left button zooms to what is hit.
    void double_click(button b, double px, double py);
    hover_action move(double px, double py);
    // The hover timer fired: whether to show the tip for hover().
    bool hover_elapsed();
    const hit& hover() const { return hover_; }
    void leave() { hover_ = hit{}; }
    wheel_result wheel(int delta, unsigned keys, double px);

    // The tip for a hit: a carrier, else a slot, else a pool; nothing for anything else. Title and body
    // are cut to title_capacity and body_capacity characters.
    static std::optional<tip_text> tip_for(const hit& h, const allocator_namer& name_of);

private:
    template <class T>
    using map = std::unordered_map<IUnknown*, std::unique_ptr<T>>;

    transponder_item* transponder_of(IUnknown* object) const;
    pool_item* pool_of(IUnknown* object) const;
    void build_transponder(const TRANSPONDERSTATE& state);
    void build_pool(transponder_item& parent, const POOLSTATE& state);
    void build_slot(pool_item& parent, const SLOTSTATE& state);
    void build_carrier(const CARRIERSTATE& state);
    void destroy_pool(pool_item* pool);
    void destroy_slot(slot_item* slot);
    void compute_extent();
    void apply_range(frequency_range range);
    void pan(point at);

    std::unique_ptr<satellite_item> satellite_;
    map<transponder_item> transponders_;
    map<pool_item> pools_;
    map<slot_item> slots_;
    map<carrier_item> carriers_;

    int width_ = 0;
    int height_ = 0;
    double label_height_ = 0;
    double plot_bottom_ = 0;
    double x_offset_ = 0;
    double x_scale_ = 1.0;
    std::optional<frequency_range> pending_;

    enum class drag { none, left, right, middle } drag_ = drag::none;
    point anchor_;
    point current_;
    hit hover_;
};

} // namespace bandwidth_console::view
