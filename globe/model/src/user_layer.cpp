/*
 * Turns pointer positions into button states, clicks and tooltip texts for a tree of menus. The
 * layer owns its menus, a menu owns its buttons and a button may own one sub menu, while hot_ and
 * pressed_ are plain pointers into that tree, so a button has to pass through forget before it is
 * destroyed. Moves, presses and releases start from the same hit test and report visible changes
 * through notify. A press taken by left_down lasts until left_up, which turns it into a click, a
 * sub menu toggle or nothing.
 */
#include "tarnglobe/user_layer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tarnglobe {

namespace {

// At most max bytes of UTF-8 text, not ending inside a character.
std::string cut(const std::string& text, std::size_t max) {
    if (text.size() <= max)
        return text;
    std::size_t n = max;
    // Bytes of the form 10xxxxxx continue a character, so n steps back until the first byte left
    // out starts one. With max 4 and a three-byte character at bytes 3 to 5, n goes from 4 to 3
    // and that character is dropped whole.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

} // namespace

// The new menu takes its layer from the menu the button sits in, so the button's menu pointer must
// be set first, as add_button does.
user_menu& user_button::create_menu(float cell) {
    if (sub_menu)
        throw std::runtime_error("already a menu");
    sub_menu = std::make_unique<user_menu>(menu->layer());
    sub_menu->cell = cell;
    return *sub_menu;
}

void user_menu::set_position(float px, float py) {
    x = px;
    y = py;
    layout_needed = true;
}

user_button& user_menu::add_button(int id) {
    layout_needed = true;
    auto button = std::make_unique<user_button>();
    button->id = id;
    button->menu = this;
    buttons_.push_back(std::move(button));
    return *buttons_.back();
}

// Works like a radio group: an id that no button has clears the selection.
void user_menu::select(int id) {
    bool changed = false;
    for (auto& b : buttons_) {
        const std::uint8_t flags =
            b->id == id ? (b->flags | user_button::selected) : (b->flags & ~user_button::selected);
        changed |= flags != b->flags;
        b->flags = flags;
    }
    if (changed)
        layer_->notify();
}

void user_menu::clear() {
    // The layer may still point at one of these buttons, so forget must run while they exist.
    for (auto& b : buttons_)
        layer_->forget(b.get());
    buttons_.clear();
    layout_needed = true;
}

user_button& user_menu::button(int id) {
    for (auto& b : buttons_)
        if (b->id == id)
            return *b;
    throw std::runtime_error("button not found");
}

user_button& user_menu::button_at(std::size_t index) {
    if (index >= buttons_.size())
        throw std::runtime_error("button not found");
    return *buttons_[index];
}

// A negative x counts from the right edge: -128 on a layer 800 wide gives 672. It is worked out at
// each call, so a change of width needs no new x.
float user_menu::resolved_x() const {
    return x < 0 ? layer_->width() + x : x;
}
float user_menu::resolved_y() const {
    return y < 0 ? layer_->height() + y : y;
}

void user_menu::layout() {
    float px = resolved_x(), py = resolved_y();
    for (auto& b : buttons_) {
        b->x = px;
        b->y = py;
        b->size = cell;
        // A sub menu hangs one cell below its button, and a position set on it by hand is
        // overwritten here.
        if (b->sub_menu) {
            b->sub_menu->set_position(px, py + cell);
            b->sub_menu->layout();
        }
        if (horizontal)
            px += cell;
        else
            py += cell;
    }
    layout_needed = false;
}

user_button* user_menu::hit(float px, float py) {
    // Open sub menus are asked first, so they win where they overlap this menu's own cells.
    for (auto& b : buttons_)
        if (b->sub_menu && b->sub_menu->visible)
            if (auto* h = b->sub_menu->hit(px, py))
                return h;
    const float dx = px - resolved_x(), dy = py - resolved_y();
    if (dx < 0 || dy < 0 || cell <= 0)
        return nullptr;
    // The indices stay floating point until the range check, since converting a value too large
    // for the integer type is undefined. In a horizontal menu at 6 with cells of 48, px 110 gives
    // floor(104 / 48) = 2, the third button.
    const double column = std::floor(dx / cell), row = std::floor(dy / cell);
    const double count = static_cast<double>(buttons_.size());
    if (horizontal)
        return row == 0 && column < count ? buttons_[static_cast<std::size_t>(column)].get() : nullptr;
    return column == 0 && row < count ? buttons_[static_cast<std::size_t>(row)].get() : nullptr;
}

user_layer::user_layer() {
    auto& r = *menus_.emplace_back(std::make_unique<user_menu>(*this));
    r.cell = 48;
    r.x = r.y = 6;
    r.horizontal = true;
    r.visible = true;
}

user_menu& user_layer::add_menu() {
    return *menus_.emplace_back(std::make_unique<user_menu>(*this));
}

void user_layer::delete_menu(user_menu& menu) {
    auto it = std::find_if(menus_.begin(), menus_.end(), [&](const auto& m) { return m.get() == &menu; });
    if (it == menus_.end())
        return;
    (*it)->clear();
    menus_.erase(it);
}

void user_layer::set_upper_text(const std::string& text) {
    auto t = cut(text, max_text);
    if (t == upper_)
        return;
    upper_ = std::move(t);
    notify();
}

void user_layer::set_lower_text(const std::string& text) {
    auto t = cut(text, max_text);
    if (t == lower_)
        return;
    lower_ = std::move(t);
    notify();
}

void user_layer::notify() {
    if (changed)
        changed();
}

void user_layer::forget(const user_button* button) {
    if (hot_ == button)
        hot_ = nullptr;
    if (pressed_ == button)
        pressed_ = nullptr;
    // clear calls forget for each button below, so the whole subtree is released and destroyed
    // here.
    if (button && button->sub_menu)
        button->sub_menu->clear();
}

user_button* user_layer::hit(float x, float y) {
    // Snapped to 1/64 pixel: a pointer on a cell's edge stays on it after the round trip through -1..1.
    auto snap = [](double v) { return static_cast<float>(std::round(v * 64) / 64); };
    const float px = snap((double(x) + 1) * width_ / 2), py = snap((double(y) + 1) * height_ / 2);
    for (auto& m : menus_)
        if (m->visible)
            if (auto* h = m->hit(px, py))
                return h;
    return nullptr;
}

bool user_layer::make_hot(user_button* h) {
    if (h == hot_)
        return false;
    if (hot_)
        hot_->flags &= ~user_button::hot;
    hot_ = h;
    if (hot_)
        hot_->flags |= user_button::hot;
    return true;
}

pointer_result user_layer::mouse_move(float x, float y) {
    auto* h = hit(x, y);
    bool change = false;
    pointer_result result;
    // During a press the hot button and the text stay as they are. Leaving the button only takes
    // off its pressed look; pressed_ remains, so a release back over it still clicks.
    if (pressed_) {
        if (h != pressed_ && (pressed_->flags & user_button::pressed_look)) {
            pressed_->flags &= ~user_button::pressed_look;
            change = true;
        }
        result = pointer_result::handled;
    } else {
        change = make_hot(h);
        if (h) {
            const auto t = cut(h->tooltip, max_text);
            if (t != upper_) {
                upper_ = t;
                change = true;
            }
            result = pointer_result::handled;
        } else {
            result = pointer_result::ignored;
        }
    }
    if (change)
        notify();
    return result;
}

pointer_result user_layer::left_down(float x, float y) {
    auto* h = hit(x, y);
    if (!h)
        return pointer_result::ignored;
    pressed_ = h;
    h->flags |= user_button::pressed_look;
    make_hot(h);
    notify();
    return pointer_result::capture;
}

pointer_result user_layer::left_up(float x, float y) {
    if (!pressed_)
        return pointer_result::ignored;
    auto* h = hit(x, y);
    make_hot(h);
    auto* p = pressed_;
    // Reset before the click runs, so a handler that calls back into the layer finds no press
    // under way.
    pressed_ = nullptr;
    p->flags &= ~user_button::pressed_look;
    if (h == p) {
        if (p->sub_menu) {
            p->sub_menu->visible = !p->sub_menu->visible;
        } else if (p->menu->click) {
            const int id = p->id;
            // The click may clear the menu (a refreshed network list): nothing of the button is used after.
            p->menu->click(id);
        }
    }
    notify();
    return pointer_result::release;
}

} // namespace tarnglobe
