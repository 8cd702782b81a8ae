// The user layer's state without drawing: menus of icon buttons, their layout and hit tests, the pointer's
// hot, pressed and clicked buttons, and the two status lines. Layer coordinates are pixels with x from the
// left and y from the bottom; a negative menu position counts from the opposite edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnglobe {

class user_layer;
class user_menu;

// What a pointer handler answers.
enum class pointer_result { ignored = 0, handled = 1, capture = 2, release = 3 };

struct user_button {
    static constexpr std::uint8_t selected = 1, pressed_look = 2, hot = 4;

    std::uint8_t flags = 0;
    int id = 0;
    std::string caption;
    std::string tooltip = "Click to display highlighted network";
    float x = 0, y = 0, size = 0; // written by the layout
    user_menu* menu = nullptr;
    std::unique_ptr<user_menu> sub_menu;

    // A sub-menu opened by this button (horizontal, hidden); a second one is refused ("already a menu").
    user_menu& create_menu(float cell);
};

class user_menu {
public:
    explicit user_menu(user_layer& layer) : layer_(&layer) {}

    float cell = 48;
    float x = 0, y = 0;
    bool horizontal = true;
    bool visible = false;
    bool layout_needed = true;
    std::function<void(int)> click;

    void set_position(float px, float py);
    user_button& add_button(int id);
    // Marks the buttons of that id selected and clears the others; tells the layer when a mark changed.
    void select(int id);
    void clear();
    user_button& button(int id);
    user_button& button_at(std::size_t index);
    std::size_t size() const { return buttons_.size(); }

    // Places every button (and the sub-menus above their buttons) at the resolved position.
    void layout();
    user_button* hit(float px, float py);
    user_layer& layer() const { return *layer_; }

private:
    float resolved_x() const;
    float resolved_y() const;

    user_layer* layer_;
    std::vector<std::unique_ptr<user_button>> buttons_;
};

class user_layer {
public:
    static constexpr std::size_t max_text = 255;

    user_layer();

    // Fired whenever the layer's appearance changed.
    std::function<void()> changed;

    void resize(float w, float h) {
        width_ = w;
        height_ = h;
    }
    float width() const { return width_; }
    float height() const { return height_; }

    user_menu& root() { return *menus_.front(); }
    user_menu& add_menu();
    void delete_menu(user_menu& menu);

    // Both lines keep at most max_text bytes, cut at a character boundary; equal text changes nothing.
    void set_upper_text(const std::string& text);
    void set_lower_text(const std::string& text);
    const std::string& upper_text() const { return upper_; }
    const std::string& lower_text() const { return lower_; }

    // The pointer in normalised device coordinates (x right, y up, -1..1).
    user_button* hit(float x, float y);
    pointer_result mouse_move(float x, float y);
    pointer_result left_down(float x, float y);
    pointer_result left_up(float x, float y);

    user_button* hot() const { return hot_; }
    user_button* pressed() const { return pressed_; }

    void notify();
    // A button is going away: the pointer state forgets it.
    void forget(const user_button* button);

private:
    bool make_hot(user_button* hit);

    std::vector<std::unique_ptr<user_menu>> menus_;
    user_button* pressed_ = nullptr;
    user_button* hot_ = nullptr;
    float width_ = 0, height_ = 0;
    std::string upper_, lower_;
};

// The network column's placement for n buttons: 128 pixels from the right edge, its top at the top edge.
inline void place_network_menu(user_menu& menu, std::size_t buttons) {
    menu.set_position(-128.0f, -32.0f * static_cast<float>(buttons));
}

} // namespace tarnglobe
