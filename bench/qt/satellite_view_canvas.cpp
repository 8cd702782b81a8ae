/*
 * Draws into one in-memory image that the constructor sizes and fills black. Both paint and
 * plain_fill draw over whatever the previous call left, so they work on the same pixels.
 * text_width is static and needs an application to exist already, from a canvas or elsewhere.
 */
#include "satellite_view_canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>

namespace bandwidth_console::view {

struct offscreen_canvas::impl {
    // QGuiApplication keeps using argc and argv while it lives, so they are stored here, declared
    // before app and therefore destroyed after it.
    int argc = 1;
    char name[16] = "offscreen";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QGuiApplication> app;
    QImage image;
};

offscreen_canvas::offscreen_canvas(int width, int height) : impl_(std::make_unique<impl>()) {
    if (!QGuiApplication::instance()) {
        // The platform is chosen while the application is constructed, so the variable must be set
        // before that.
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        impl_->app = std::make_unique<QGuiApplication>(impl_->argc, impl_->argv);
    }
    impl_->image = QImage(width, height, QImage::Format_RGB32);
    impl_->image.fill(Qt::black);
}

offscreen_canvas::~offscreen_canvas() = default;

void offscreen_canvas::paint(const model& m, const random_source& random) {
    QPainter painter(&impl_->image);
    view::paint(painter, m, impl_->image.rect(), random);
}

void offscreen_canvas::plain_fill() {
    QPainter painter(&impl_->image);
    // Alpha 0x40 is 64 of 255, so a channel of 200 drops to about 150.
    painter.fillRect(impl_->image.rect(), QColor::fromRgba(0x40000000));
}

int offscreen_canvas::text_width(const std::u16string& text) {
    static const QFontMetrics font(QFont{});
    return font.horizontalAdvance(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

const void* offscreen_canvas::bits() const {
    return impl_->image.constBits();
}

} // namespace bandwidth_console::view
