#include <tarnglobe/earth_view.h>

#include <tarn3d/geometry.h>
#include <tarnglobe/clock.h>
#include <tarnglobe/pointer_input.h>
#include <tarnglobe/tools.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QStyleHints>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace tarnglobe {

namespace {

class accessible_item final : public QAccessibleInterface {
public:
    accessible_item(earth_view* view, int index) : view_(view), index_(index) {}
    // None while the view's bases are destroyed.
    earth_view* view() const { return dynamic_cast<earth_view*>(view_.data()); }
    bool isValid() const override { return view() && index_ < int(view()->drawn_items().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        if (!view() || kind != QAccessible::Name || index_ >= int(view()->drawn_items().size()))
            return QString();
        return view()->drawn_items()[std::size_t(index_)].first;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!view() || index_ >= int(view()->drawn_items().size()))
            return {};
        const QRect r = view()->drawn_items()[std::size_t(index_)].second;
        return QRect(view()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override { return {}; }

private:
    QPointer<earth_view> view_;
    int index_;
};

class accessible_view final : public QAccessibleWidget {
public:
    explicit accessible_view(earth_view* view) : QAccessibleWidget(view, QAccessible::Graphic) {}
    ~accessible_view() override {
        for (QAccessible::Id id : children_)
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return view() ? int(view()->drawn_items().size()) : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        while (int(children_.size()) <= index)
            children_.push_back(
                QAccessible::registerAccessibleInterface(new accessible_item(view(), int(children_.size()))));
        return QAccessible::accessibleInterface(children_[std::size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < children_.size(); ++i)
            if (QAccessible::accessibleInterface(children_[i]) == child)
                return int(i) < childCount() ? int(i) : -1;
        return -1;
    }

private:
    // None while the view's bases are destroyed (its items are gone by then).
    earth_view* view() const { return dynamic_cast<earth_view*>(widget()); }
    mutable std::vector<QAccessible::Id> children_;
};

QAccessibleInterface* accessible_of(const QString&, QObject* object) {
    if (auto* view = dynamic_cast<earth_view*>(object))
        return new accessible_view(view);
    return nullptr;
}

// The user layer over the GL drawing, a transparent child that lets the pointer through to the view.
class overlay final : public QWidget {
public:
    explicit overlay(earth_view* view) : QWidget(view), view_(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        view_->paint_user_layer(painter);
    }

private:
    earth_view* view_;
};

const char* colour_name(const tarn3d::vec4& c) {
    if (c.x > 0.9f && c.y < 0.1f)
        return "red";
    if (c.y > 0.9f && c.x < 0.1f)
        return "green";
    return "grey";
}

// The status lines' and captions' font: 16 pixels high, of fixed pitch.
QFont layer_font() {
    QFont font(QStringLiteral("Lucida Console"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(16);
    return font;
}

// White text outlined in black: eight black copies around its place, then the white one.
void outlined_text(QPainter& painter, int x, int y, const QString& text) {
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    painter.setPen(Qt::black);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy)
                painter.drawText(QRect(x + dx, y + dy, 1280, 1024), flags, text);
    painter.setPen(Qt::white);
    painter.drawText(QRect(x, y, 1280, 1024), flags, text);
}

// Where the lines are drawn (their tops, from the view's top).
constexpr int upper_line_y = 8, lower_line_y = 24;

// The top of a caption beside a cell of size c whose lower edge is y pixels above the view's bottom.
int caption_top(float height, float y, float c) {
    return int(height - y - float(int((c - 16) / 2 + 16)));
}

// Where a button's caption is drawn: right of its cell, or left of it where the right would run past the
// view's edge, never past the left edge.
QRect caption_rect(const user_button& b, float height, int width) {
    const int text = QFontMetrics(layer_font()).horizontalAdvance(QString::fromStdString(b.caption));
    int x = int(b.x + b.size);
    if (x + text > width)
        x = std::max(0, int(b.x) - text);
    return {x, caption_top(height, b.y, b.size), text, 16};
}

} // namespace

// The user layer's meshes: every button's icon at the centre of its cell, larger while hot and turned
// while it shows the pressed look, the panel behind a selected one; in the layer's camera (pixels with y
// up, depth -256..256), lit from the front's upper right. The two models are obtained at the first frame
// after the scene's resources were made, so that a missing one leaves the buttons without icons (told once
// in the lower line) instead of the whole scene undrawn.
class earth_view::button_layer final : public tarn3d::layer {
public:
    explicit button_layer(earth_view& view) : view_(view) {}

    void create(tarn3d::resource_registry& registry) override {
        registry_ = &registry;
        camera_.view = tarn3d::identity();
        camera_.update_matrices();
    }
    void resize(int width, int height) override {
        camera_.projection = tarn3d::orthographic_lh(float(width), float(height), -256, 256);
        camera_.view = tarn3d::translation(-float(width) / 2, -float(height) / 2, 0);
        camera_.update_matrices();
    }
    void draw(tarn3d::device& dev) override {
        if (!icon_ && !failed_) {
            try {
                panel_ = model("r:KRX3D_PANEL");
                icon_ = model("nfr:KRX3D_NETWORK");
            } catch (const std::exception& e) {
                failed_ = true;
                panel_ = icon_ = nullptr;
                if (view_.painting_failed)
                    view_.painting_failed(e.what());
            }
        }
        if (!icon_ || !panel_)
            return;
        constexpr float pi = 3.14159265f;
        view_.for_each_button([&](user_button& b) {
            const float c = b.size, s = 0.75f * c;
            const tarn3d::vec3 centre{b.x + c / 2, b.y + c / 2, 0};
            if (b.flags & user_button::selected) {
                const tarn3d::mat4 w =
                    tarn3d::affine(c / 2, tarn3d::rotation_y(pi), {centre.x, centre.y, 40});
                panel_->draw(light_, dev, camera_, &w, &w + 1, false);
            }
            const float scale = (b.flags & user_button::hot) ? 1.15f * s : s;
            const float spin = (b.flags & user_button::pressed_look) ? -pi / 4 : 0;
            const tarn3d::mat4 w = tarn3d::affine(scale, tarn3d::rotation_y(spin), centre);
            icon_->draw(light_, dev, camera_, &w, &w + 1, false);
        });
    }

private:
    hlmr::ref_ptr<tarn3d::mesh> model(const std::string& name) {
        try {
            return registry_->find_or_create<tarn3d::mesh>(name);
        } catch (const std::exception& e) {
            throw std::runtime_error("Restore of '" + name + "' failed.\n" + e.what());
        }
    }

    earth_view& view_;
    tarn3d::resource_registry* registry_ = nullptr;
    bool failed_ = false;
    hlmr::ref_ptr<tarn3d::mesh> panel_, icon_;
    tarn3d::view_state camera_;
    const tarn3d::vec3 light_ = tarn3d::normalize({0.75f, 0.75f, -1});
};

earth_view::earth_view(std::string data_folder, QWidget* parent)
    : scene_view(std::move(data_folder), parent),
      presses_(QGuiApplication::styleHints()->startDragDistance()) {
    static const bool accessible = (QAccessible::installFactory(&accessible_of), true);
    (void)accessible;
    setObjectName("earth_view");
    setMouseTracking(true);
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    planet_.set_up(registry());
    main_.add(&planet_);
    main_.set_view(tarn3d::look_at_lh({0, 0, 3}, {0, 0, 0}, {0, 1, 0}));
    clock_.time = utc_now();
    main_.light_direction = tarn3d::sun_light_direction(clock_.time);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // In time-of-day mode the five-minute tick reloads the time.
    clock_timer_.setInterval(lighting_clock::timer_ms);
    connect(&clock_timer_, &QTimer::timeout, this, [this] {
        if (clock_.tick(utc_now()))
            update_sun();
    });
    clock_timer_.start();
    stars_.set_view(main_.camera.view);
    add_layer(&stars_);
    add_layer(&main_);
    buttons_ = std::make_unique<button_layer>(*this);
    add_layer(buttons_.get());
    overlay_ = new overlay(this);
    users_.changed = [this] {
        update();
        overlay_->update();
    };
    since_start_.start();
    arc_ball_.view = &main_.camera;
    arc_ball_.changed = [this] { view_changed(); };
    // A frame that failed shows why once; the next frame rebuilds the resources.
    painting_failed = [this](const std::string& text) { users_.set_lower_text("Painting failed: " + text); };
}

earth_view::~earth_view() {
    // The entities' resources go while the context is there; the base then drops the rest with it.
    makeCurrent();
    links_.clear();
    sites_.clear();
    main_.visuals.clear();
    buttons_.reset();
    doneCurrent();
    planet_.earth_ = nullptr;
}

user_menu& earth_view::add_menu() {
    user_menu& menu = users_.add_menu();
    menus_.push_back(&menu);
    return menu;
}

void earth_view::site_added(identity id, const shown_site& site) {
    makeCurrent();
    try {
        auto entity = std::make_unique<tarn3d::surface_entity>(registry());
        entity->key = const_cast<void*>(id);
        entity->name = QString::fromStdString(site.name).toStdWString();
        entity->latitude = site.position.latitude;
        entity->longitude = site.position.longitude;
        entity->heading = site.position.heading;
        entity->ring_scale = 0.75f;
        entity->icon_size = &icon_size_;
        entity->set_ring_colour({site.ring.r, site.ring.g, site.ring.b, site.ring.a});
        main_.add(entity.get());
        sites_[id] = std::move(entity);
    } catch (...) {
        // A site that cannot be made (its model missing) stops the load that asked for it.
        doneCurrent();
        throw;
    }
    doneCurrent();
    if (!loading_)
        update();
}

void earth_view::site_moved(identity id, const shown_site& site) {
    auto it = sites_.find(id);
    if (it == sites_.end())
        return;
    it->second->latitude = site.position.latitude;
    it->second->longitude = site.position.longitude;
    it->second->heading = site.position.heading;
    makeCurrent();
    for (auto& [key, link] : links_)
        if (link.ends.first == id || link.ends.second == id)
            place_link(link);
    doneCurrent();
    update();
}

void earth_view::site_coloured(identity id, const shown_site& site) {
    if (auto it = sites_.find(id); it != sites_.end())
        it->second->set_ring_colour({site.ring.r, site.ring.g, site.ring.b, site.ring.a});
    update();
}

void earth_view::site_removed(identity id) {
    auto it = sites_.find(id);
    if (it == sites_.end())
        return;
    main_.remove(it->second.get());
    makeCurrent();
    sites_.erase(it);
    doneCurrent();
    update();
}

void earth_view::place_link(drawn_link& link) {
    if (link.visual)
        main_.remove(link.visual.get());
    link.visual = nullptr;
    auto a = sites_.find(link.ends.first), b = sites_.find(link.ends.second);
    if (a == sites_.end() || b == sites_.end())
        return;
    try {
        link.visual = registry().find_or_create<tarn3d::link_visual>(tarn3d::link_key(
            a->second->longitude, a->second->latitude, b->second->longitude, b->second->latitude));
    } catch (const std::exception& e) {
        users_.set_lower_text(e.what());
    }
    if (link.visual) {
        link.visual->link_width = &icon_size_;
        main_.add(link.visual.get());
    }
}

void earth_view::link_added(identity id, const shown_link& ends) {
    makeCurrent();
    auto& link = links_[id];
    link.ends = ends;
    place_link(link);
    doneCurrent();
    if (!loading_)
        update();
}

void earth_view::load_begun() {
    loading_ = true;
}

void earth_view::load_ended() {
    loading_ = false;
    update();
}

void earth_view::link_removed(identity id) {
    auto it = links_.find(id);
    if (it == links_.end())
        return;
    if (it->second.visual)
        main_.remove(it->second.visual.get());
    makeCurrent();
    links_.erase(it);
    doneCurrent();
    update();
}

void earth_view::paintGL() {
    if (loading_ && picture_kept_)
        return;
    scene_view::paintGL();
    picture_kept_ = true;
}

void earth_view::resizeGL(int width, int height) {
    picture_kept_ = false;
    scene_view::resizeGL(width, height);
    users_.resize(float(width), float(height));
    update_symbol_size();
}

void earth_view::resizeEvent(QResizeEvent* event) {
    scene_view::resizeEvent(event);
    overlay_->setGeometry(rect());
    users_.resize(float(width()), float(height()));
    update_symbol_size();
}

// The world size of 8 pixels (times the icon scale) at the globe's surface below the viewpoint.
void earth_view::update_symbol_size() {
    const auto& v = main_.camera.inverse_view;
    const float distance = tarn3d::length(tarn3d::vec3{v.m[3][0], v.m[3][1], v.m[3][2]});
    icon_size_ = (distance - 1) * icon_scale_ * (2.0f / float(std::max(1, height()))) * 8;
}

void earth_view::for_each_button(const std::function<void(user_button&)>& step) const {
    auto walk = [&](user_menu& menu, auto& self) -> void {
        if (!menu.visible)
            return;
        if (menu.layout_needed)
            menu.layout();
        for (std::size_t i = 0; i < menu.size(); ++i) {
            user_button& b = menu.button_at(i);
            step(b);
            if (b.sub_menu)
                self(*b.sub_menu, self);
        }
    };
    auto& layer = const_cast<user_layer&>(users_);
    walk(layer.root(), walk);
    for (user_menu* menu : menus_)
        walk(*menu, walk);
}

// The two lines at the top left, then each caption beside its cell, centred on the cell's height.
void earth_view::paint_user_layer(QPainter& painter) {
    painter.setFont(layer_font());
    outlined_text(painter, 8, upper_line_y, QString::fromStdString(users_.upper_text()));
    outlined_text(painter, 8, lower_line_y, QString::fromStdString(users_.lower_text()));
    const float h = float(height());
    for_each_button([&](user_button& b) {
        if (!b.caption.empty()) {
            const QRect at = caption_rect(b, h, width());
            outlined_text(painter, at.x(), at.y(), QString::fromStdString(b.caption));
        }
    });
}

// Made once for the reader's questions of one pass of the event loop (each row asks for its own), and
// again at the next pass.
const std::vector<std::pair<QString, QRect>>& earth_view::drawn_items() const {
    if (!drawn_items_) {
        drawn_items_ = list_drawn_items();
        QTimer::singleShot(0, this, [this] { drawn_items_.reset(); });
    }
    return *drawn_items_;
}

std::vector<std::pair<QString, QRect>> earth_view::list_drawn_items() const {
    std::vector<std::pair<QString, QRect>> out;
    const float h = float(height());
    for_each_button([&](const user_button& b) {
        QString name = QStringLiteral("button ") + QString::fromStdString(b.caption);
        if (b.flags & user_button::selected)
            name += QStringLiteral(" (selected)");
        out.emplace_back(name, QRectF(b.x, h - b.y - b.size, b.size, b.size).toRect());
        if (!b.caption.empty())
            out.emplace_back(QStringLiteral("caption ") + QString::fromStdString(b.caption),
                             caption_rect(b, h, width()));
    });
    // Sites at their icons as the last frame placed them.
    for (const auto& [id, site] : sites_) {
        const tarn3d::vec3 at = tarn3d::transform_coord(tarn3d::globe_point(site->latitude, site->longitude),
                                                        main_.camera.view_projection);
        const QPoint centre(int((at.x + 1) / 2 * float(width())), int((1 - at.y) / 2 * float(height())));
        // The symbol: 8 pixels times the icon scale.
        const int half = int(4 * icon_scale_);
        out.emplace_back(QStringLiteral("site %1 %2")
                             .arg(QString::fromStdWString(site->name),
                                  QString::fromLatin1(colour_name(site->ring_colour))),
                         QRect(centre - QPoint(half, half), QSize(2 * half + 1, 2 * half + 1)));
    }
    for (const auto& [id, link] : links_) {
        auto a = sites_.find(link.ends.first), b = sites_.find(link.ends.second);
        if (a != sites_.end() && b != sites_.end() && link.visual)
            out.emplace_back(
                QStringLiteral("link %1 - %2")
                    .arg(QString::fromStdWString(a->second->name), QString::fromStdWString(b->second->name)),
                QRect());
    }
    // The lines as wide as their texts are drawn.
    const QFontMetrics metrics(layer_font());
    for (const auto& [name, text, top] :
         {std::tuple{QStringLiteral("upper: "), QString::fromStdString(users_.upper_text()), upper_line_y},
          std::tuple{QStringLiteral("lower: "), QString::fromStdString(users_.lower_text()), lower_line_y}})
        out.emplace_back(name + text, QRect(8, top, metrics.horizontalAdvance(text), 16));
    return out;
}

void earth_view::update_sun() {
    users_.set_lower_text(clock_.status());
    main_.light_direction = tarn3d::sun_light_direction(clock_.time);
    update();
}

// Keypad 1 and 7 step the clock's month, 2 and 8 five minutes (only with NumLock on: the keypad then
// gives digits); every other key is taken without effect.
void earth_view::keyPressEvent(QKeyEvent* event) {
    event->accept();
    const bool num_lock = event->modifiers() & Qt::KeypadModifier;
    clock_key key;
    switch (event->key()) {
    case Qt::Key_1:
        key = clock_key::month_back;
        break;
    case Qt::Key_7:
        key = clock_key::month_ahead;
        break;
    case Qt::Key_2:
        key = clock_key::minutes_back;
        break;
    case Qt::Key_8:
        key = clock_key::minutes_ahead;
        break;
    default:
        return;
    }
    if (clock_.step(key, num_lock))
        update_sun();
}

void earth_view::to_layer(const QPointF& at, float& x, float& y) const {
    x = float(at.x()) / float(width()) * 2 - 1;
    y = 1 - float(at.y()) / float(height()) * 2;
}

namespace {

std::optional<button> button_of(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton:
        return button::left;
    case Qt::MiddleButton:
        return button::middle;
    case Qt::RightButton:
        return button::right;
    default:
        return std::nullopt;
    }
}

point pixel_of(const QPointF& at) {
    return {float(at.x()), float(at.y())};
}

} // namespace

// The user layer sees a press first; one it leaves waits to become a click or a drag.
void earth_view::mousePressEvent(QMouseEvent* event) {
    if (captured_)
        return;
    float x = 0, y = 0;
    to_layer(event->position(), x, y);
    if (event->button() == Qt::LeftButton && users_.left_down(x, y) != pointer_result::ignored) {
        presses_.cancel();
        return;
    }
    if (const auto b = button_of(event->button()))
        presses_.press(*b, pixel_of(event->position()), since_start_.elapsed());
}

// A release of any button ends the arc-ball's drag; a press that never became a drag is a click.
void earth_view::mouseReleaseEvent(QMouseEvent* event) {
    float x = 0, y = 0;
    to_layer(event->position(), x, y);
    if (captured_) {
        captured_ = false;
        arc_ball_.end();
        presses_.cancel();
        return;
    }
    if (event->button() == Qt::LeftButton && users_.left_up(x, y) != pointer_result::ignored)
        return;
    const auto b = button_of(event->button());
    if (!b || !presses_.release(*b))
        return;
    if (*b == button::right) {
        point at;
        const point pressed = presses_.press_point();
        to_layer(QPointF(pressed.x, pressed.y), at.x, at.y);
        right_click(at);
    }
}

// While the arc-ball holds the pointer it turns the globe; a right press becoming a drag hands it the
// pointer at the press point; otherwise the user layer, then the hover texts.
void earth_view::mouseMoveEvent(QMouseEvent* event) {
    point at;
    to_layer(event->position(), at.x, at.y);
    if (captured_) {
        arc_ball_.move(at);
        return;
    }
    if (presses_.tracking()) {
        if (presses_.move(pixel_of(event->position()), since_start_.elapsed()) &&
            presses_.tracked() == button::right) {
            point from;
            const point pressed = presses_.press_point();
            to_layer(QPointF(pressed.x, pressed.y), from.x, from.y);
            // A drag that misses the globe still holds the pointer: the wheel zooms until the release.
            arc_ball_.begin(from);
            captured_ = true;
            arc_ball_.move(at);
        }
        return;
    }
    if (users_.mouse_move(at.x, at.y) != pointer_result::ignored)
        return;
    hover(at);
}

// One notch is a step: during a drag the globe rolls, otherwise it zooms (forward moves away).
void earth_view::wheelEvent(QWheelEvent* event) {
    event->accept();
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    const auto modifiers = event->modifiers();
    const auto buttons = event->buttons();
    arc_ball_.wheel(wheel_steps(delta), key_flags(modifiers & Qt::ShiftModifier,
                                                  modifiers & Qt::ControlModifier, buttons & Qt::LeftButton,
                                                  buttons & Qt::MiddleButton, buttons & Qt::RightButton));
}

// Only data that gives a dragged object enters; the site under the pointer then decides in the move that
// follows every entry and in each later one. An entry refused anywhere would end the view's part in the
// drag, so one beside the sites could never reach a site.
void earth_view::dragEnterEvent(QDragEnterEvent* event) {
    dragged_ = dragged_of ? dragged_of(event->mimeData()) : krx::com::com_ptr<IDropObject>();
    if (!dragged_) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

// The hover texts follow the drag; link over a site that takes the object, none elsewhere.
void earth_view::dragMoveEvent(QDragMoveEvent* event) {
    point at;
    to_layer(event->position(), at.x, at.y);
    hover(at);
    if (accepts_drop(event->position(), dragged_.get(), false)) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void earth_view::dragLeaveEvent(QDragLeaveEvent* event) {
    dragged_.reset();
    event->accept();
}

void earth_view::dropEvent(QDropEvent* event) {
    dragged_.reset();
    const auto dragged = dragged_of ? dragged_of(event->mimeData()) : krx::com::com_ptr<IDropObject>();
    if (dragged && accepts_drop(event->position(), dragged.get(), true)) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool earth_view::accepts_drop(const QPointF& at, IDropObject* dragged, bool insert) {
    if (!dragged || !drop_on_site)
        return false;
    point p;
    to_layer(at, p.x, p.y);
    void* site = site_at(pick_ray(main_.camera, p));
    return site && drop_on_site(site, dragged, insert);
}

void earth_view::view_changed() {
    main_.set_view(main_.camera.view);
    stars_.set_view(main_.camera.view);
    update_symbol_size();
    if (clock_.light_follows_view) {
        const auto& v = main_.camera.inverse_view;
        main_.light_direction = tarn3d::normalize({v.m[3][0], v.m[3][1], v.m[3][2]});
    }
    update();
}

void* earth_view::site_at(const ray& r) const {
    std::vector<pick_sphere> spheres;
    std::vector<void*> keys;
    spheres.reserve(sites_.size());
    keys.reserve(sites_.size());
    // The symbol's half size on the screen, at least the size it has at the start.
    const float radius = std::max(0.04f * icon_scale_, icon_size_ * 0.75f);
    for (const auto& [id, site] : sites_) {
        spheres.push_back({tarn3d::globe_point(site->latitude, site->longitude), radius});
        keys.push_back(site->key);
    }
    const int hit = pick_nearest(r, spheres.data(), spheres.size());
    return hit >= 0 ? keys[std::size_t(hit)] : nullptr;
}

void earth_view::hover(point at) {
    const ray r = pick_ray(main_.camera, at);
    std::string name;
    if (void* key = site_at(r))
        name = QString::fromStdWString(sites_.at(key)->name).toStdString();
    users_.set_lower_text(name);
    const globe_hit on_globe = intersect_globe(r);
    const tarn3d::vec2 place = globe_coordinates(on_globe.point);
    users_.set_upper_text(hover_coordinates(on_globe.hit, place.y, place.x));
}

// The nearest site the pointer's ray meets (never one behind the globe), else the globe's point.
void earth_view::right_click(point at) {
    const ray r = pick_ray(main_.camera, at);
    if (void* key = site_at(r)) {
        if (site_right_clicked)
            site_right_clicked(key);
        return;
    }
    const globe_hit on_globe = intersect_globe(r);
    if (on_globe.hit && globe_right_clicked) {
        const tarn3d::vec2 place = globe_coordinates(on_globe.point);
        globe_right_clicked(place.x, place.y);
    }
}

void earth_view::set_icon_scale(float scale) {
    icon_scale_ = scale;
    update_symbol_size();
    update();
}

void earth_view::set_detail(int level) {
    if (planet_.earth_) {
        makeCurrent();
        try {
            planet_.earth_->set_detail(level);
        } catch (const std::exception& e) {
            users_.set_lower_text(e.what());
        }
        doneCurrent();
    }
    update();
}

void earth_view::set_light_follows_view(bool follows) {
    clock_.light_follows_view = follows;
    if (follows) {
        // The light from the view point.
        const auto& v = main_.camera.inverse_view;
        main_.light_direction = tarn3d::normalize({v.m[3][0], v.m[3][1], v.m[3][2]});
    }
    update();
}

void earth_view::track_time_of_day() {
    clock_.time = utc_now();
    clock_.light_follows_view = false;
    update_sun();
}

} // namespace tarnglobe
