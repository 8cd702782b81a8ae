// The earth view: the scene view with the globe, the stars, the sites and links of the shown network, and
// the user layer's buttons and status lines painted over them.
#pragma once

#include <tarn3d/entities.h>
#include <tarn3d/layers.h>
#include <tarn3d/mesh.h>
#include <tarn3d/scene.h>
#include <tarn3d/scene_view.h>
#include <krx-ctrls/viewctl_shared.h>
#include <krx/com/ptr.h>
#include <tarnglobe/clock.h>
#include <tarnglobe/network_content.h>
#include <tarnglobe/pointer_input.h>
#include <tarnglobe/tools.h>
#include <tarnglobe/user_layer.h>

#include <QElapsedTimer>
#include <QMimeData>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnglobe {

class earth_view : public tarn3d::scene_view, public content_listener {
public:
    explicit earth_view(std::string data_folder, QWidget* parent = nullptr);
    ~earth_view() override;

    user_layer& users() { return users_; }
    // A menu of the user layer, painted with the root menu.
    user_menu& add_menu();

    void site_added(identity id, const shown_site& site) override;
    void site_moved(identity id, const shown_site& site) override;
    void site_coloured(identity id, const shown_site& site) override;
    void site_removed(identity id) override;
    void link_added(identity id, const shown_link& link) override;
    void link_removed(identity id) override;
    void load_begun() override;
    void load_ended() override;

    // What the view draws, by name and place in the view, for the accessibility tree: the buttons ("button
    // west", "(selected)" after the shown one), the sites ("site s1 red") at their icons, the links ("link
    // s1 - s2") and the status lines ("upper: ...", "lower: ...").
    const std::vector<std::pair<QString, QRect>>& drawn_items() const;

    // A quick right click on a site (its key) or on the globe (longitude, latitude in radians).
    std::function<void(void*)> site_right_clicked;
    std::function<void(float, float)> globe_right_clicked;

    // The drop target: the dragged object of dropped data (none: the drag is refused), and whether a site
    // (its key) takes it: asked while it is dragged over the site, and with insert when it is dropped there.
    std::function<krx::com::com_ptr<IDropObject>(const QMimeData*)> dragged_of;
    std::function<bool(void*, IDropObject*, bool)> drop_on_site;

    // The "View" menu's commands.
    void set_icon_scale(float scale);
    float icon_scale() const { return icon_scale_; }
    void set_detail(int level);
    void set_light_follows_view(bool follows);
    // The clock back to the system's time, the light following it.
    void track_time_of_day();
    // The status lines and the buttons' captions (white, outlined in black), painted by the overlay over
    // the GL drawing, where the buttons' icons are.
    void paint_user_layer(QPainter& painter);

protected:
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class button_layer;

    std::vector<std::pair<QString, QRect>> list_drawn_items() const;
    // Each button of the visible menus in drawing order (a shown sub-menu right after its button), laid
    // out first where needed.
    void for_each_button(const std::function<void(user_button&)>& step) const;

    struct drawn_link {
        shown_link ends;
        hlmr::ref_ptr<tarn3d::link_visual> visual;
    };

    // Pointer position as -1..1, y up.
    void to_layer(const QPointF& at, float& x, float& y) const;
    void place_link(drawn_link& link);
    // The clock's time in the lower status line, and the light from the sun at that time.
    void update_sun();
    void right_click(point at);
    void update_symbol_size();
    // After every turn, roll or zoom of the camera: its derived matrices, the stars, the symbol size and
    // the light when it follows the view.
    void view_changed();
    // The key of the nearest site the ray meets, never one behind the globe; null when none.
    void* site_at(const ray& r) const;
    // The name of the site under the pointer in the lower line, its coordinates in the upper one.
    void hover(point at);
    // The site under a drag's point given the dragged object: link when it takes it (and inserted with
    // insert), else none.
    bool accepts_drop(const QPointF& at, IDropObject* dragged, bool insert);

    tarn3d::star_layer stars_;
    tarn3d::main_layer main_;
    tarn3d::planet_visual planet_;
    user_layer users_;
    float icon_scale_ = 1;
    float icon_size_ = 1;
    // Presses no button of the user layer took, until they are a click or a drag (pixels).
    press_tracker presses_;
    QElapsedTimer since_start_;
    // The arc-ball turns (and rolls) from a right drag until any button is released; the wheel zooms
    // otherwise.
    arc_ball arc_ball_;
    bool captured_ = false;
    // A network loads: its sites and links are drawn once it ended; meanwhile the last picture stays (the
    // view keeps its framebuffer) and only the count's line over it is painted again.
    bool loading_ = false;
    bool picture_kept_ = false;
    mutable std::optional<std::vector<std::pair<QString, QRect>>> drawn_items_;
    // The object dragged over the view, from the drag's entry until it leaves or drops.
    krx::com::com_ptr<IDropObject> dragged_;
    std::map<identity, std::unique_ptr<tarn3d::surface_entity>> sites_;
    std::map<identity, drawn_link> links_;
    std::vector<user_menu*> menus_;
    std::unique_ptr<button_layer> buttons_;
    QWidget* overlay_ = nullptr;
    lighting_clock clock_;
    QTimer clock_timer_;
};

} // namespace tarnglobe
