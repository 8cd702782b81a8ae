// The info tip: a frameless tool window of the tab-shaped outline, placed by place_tip within the
// available geometry of the screen that holds the cursor, filled with a gradient from the palette's
// highlight colour and faded in from 31 in steps of 16 on a 10 ms timer.
#pragma once

#include "info_tip_layout.h"
#include "satellite_view_model.h"

#include <QBasicTimer>
#include <QFont>
#include <QPainterPath>
#include <QString>
#include <QWidget>

namespace bandwidth_console::view {

class info_tip : public QWidget {
public:
    explicit info_tip(QWidget* owner);

    // All in screen coordinates: shapes, places and fades the tip in, again from 31 when it is shown.
    void show_tip(QPoint cursor, QRect object, const tip_text& text);
    void hide_tip();

    int alpha() const { return alpha_; }
    bool fading() const { return fade_.isActive(); }
    const tip_layout& layout() const { return layout_; }
    QPainterPath outline() const { return outline_; }
    const QString& title() const { return title_; }
    const QString& body() const { return body_; }
    // One step of the fade, as the timer runs it.
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void shape();

    QFont title_font_;
    QFont body_font_;
    QString title_;
    QString body_;
    tip_layout layout_;
    QPainterPath outline_;
    int alpha_ = 0;
    QBasicTimer fade_;
};

} // namespace bandwidth_console::view
