// The satellite view's window: the model painted into a back buffer of the client's size (black after
// every resize) on a 50 ms repaint timer whose budget zooming and panning restore, the mouse driving the
// model (left and right button drags, middle-button pan, wheel zoom, double-click zoom), the hover timer of
// 500 ms bringing up the info tip, and the right button's release handing its hit to on_context_menu.
#pragma once

#include "info_tip.h"
#include "satellite_view_model.h"
#include "satellite_view_painter.h"

#include <QBasicTimer>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace bandwidth_console::view {

class satellite_view_widget : public QWidget {
public:
    explicit satellite_view_widget(model& m, QWidget* parent = nullptr,
                                   random_source random = platform_random());

    model& view_model() { return m_; }
    info_tip& tip() { return *tip_; }
    std::uint32_t budget() const { return budget_; }
    bool repainting() const { return repaint_.isActive(); }
    // The repaint timer started with a full budget.
    void restart_repaint();

    std::function<void(const hit&, QPoint screen)> on_context_menu;
    allocator_namer name_allocator;

    static constexpr int repaint_ms = 50;
    static constexpr int hover_ms = 500;
    static constexpr std::uint32_t full_budget = 1'000'000'000;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void show_hover_tip();

    model& m_;
    random_source random_;
    QImage buffer_;
    info_tip* tip_;
    QBasicTimer repaint_;
    QBasicTimer hover_;
    std::uint32_t budget_ = 0;
};

} // namespace bandwidth_console::view
