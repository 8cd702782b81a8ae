// The frame's widgets: its panes' areas, the bar between them and the frame's own window.
#pragma once

#include "frame_parts.h"

namespace tarnview {

// ---- The frame's widgets ----

// A pane's area: an edge, and the error text with the support line while it has no view.
class pane_widget final : public QWidget {
public:
    pane_widget(QWidget* parent, const QString& name) : QWidget(parent) { setObjectName(name); }
    view_site* site = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!site)
            return;
        QPainter painter(this);
        const QRect all = rect();
        // The edge is visible around a bordered view because its window is one pixel smaller on
        // each side. The first two lines are dark and the last two light, which makes the pane
        // look sunken.
        if (site->bordered || !site->has_view()) {
            painter.setPen(palette().color(QPalette::Shadow));
            painter.drawLine(all.bottomLeft(), all.topLeft());
            painter.drawLine(all.topLeft(), all.topRight());
            painter.setPen(palette().color(QPalette::Light));
            painter.drawLine(all.topRight(), all.bottomRight());
            painter.drawLine(all.bottomRight(), all.bottomLeft());
        }
        // From here on the pane is empty: a plain background, and on it the error, if there is
        // one.
        if (site->has_view())
            return;
        const QRect inside = all.adjusted(1, 1, -1, -1);
        painter.fillRect(inside, palette().color(QPalette::Button));
        if (site->error_text.empty())
            return;
        const QRect area = inside.adjusted(16, 16, -16, -16);
        const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
        icon.paint(&painter, QRect(area.topLeft(), QSize(32, 32)));
        QFont heading(QStringLiteral("Arial Black"));
        heading.setPointSize(15);
        painter.setFont(heading);
        painter.setPen(palette().color(QPalette::ButtonText));
        // Starts 40 pixels right of the icon's left edge, leaving 8 beside the 32-pixel icon.
        // Moving the top up by 8 and adding 8 to the height keeps the bottom where it was: in a
        // pane 300 wide and 200 high the text area is 226 by 174 at 57, 9.
        const QRect text_area(area.left() + 40, area.top() - 8, area.width() - 40, area.height() + 8);
        QRect used;
        painter.drawText(text_area, Qt::TextWordWrap, qs(site->error_text), &used);
        QFont support(QStringLiteral("Arial"));
        support.setPointSize(9);
        painter.setFont(support);
        // Starts below the space the wrapped heading really took, which drawText returned in used.
        painter.drawText(QRect(QPoint(text_area.left(), used.bottom() + 1), text_area.bottomRight()),
                         Qt::TextWordWrap,
                         QStringLiteral("If this problem persist, please contact technical support."));
    }
};

// The bar between the panes, dragged to move the split.
class splitter_widget final : public QWidget {
public:
    explicit splitter_widget(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("splitter"));
        setCursor(Qt::SplitHCursor);
    }
    CFrame* frame = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect all = rect();
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(all.bottomLeft(), all.topLeft());
        painter.drawLine(all.topLeft(), all.topRight());
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(all.topRight(), all.bottomRight());
        painter.drawLine(all.bottomRight(), all.bottomLeft());
        painter.fillRect(all.adjusted(1, 1, -1, -1), palette().color(QPalette::Button));
    }
    // Pressing another button during a drag ends the drag, as the flag is set anew on each press.
    void mousePressEvent(QMouseEvent* event) override { m_dragging = event->button() == Qt::LeftButton; }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_dragging)
            move_to(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The last position counts too, even if no move event came for it.
        if (m_dragging)
            move_to(event);
        m_dragging = false;
    }

private:
    void move_to(QMouseEvent* event) {
        if (!frame || !frame->tree_shown())
            return;
        // The split is kept in the parent's coordinates. The bar itself moves while it is dragged,
        // so its own coordinates would shift under the pointer.
        const int x = mapToParent(event->position().toPoint()).x();
        // Skips a whole layout when the pointer moved only vertically.
        if (x == frame->split().position)
            return;
        frame->split().position = x;
        frame->lay_out();
    }
    bool m_dragging = false;
};

// The frame's window as a QWidget. It passes close and resize on to the CFrame set in frame, and
// does neither while that is null, so the pointer must be cleared or valid whenever events can
// arrive.
class frame_widget final : public QWidget {
public:
    frame_widget(QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags) {
        setObjectName(QStringLiteral("frame"));
        // Qt must not delete the widget on close, since its lifetime is not tied to the window
        // being shown.
        setAttribute(Qt::WA_DeleteOnClose, false);
    }
    CFrame* frame = nullptr;

protected:
    // The frame is closed, never destroyed here: it hides, and goes once its last reference does.
    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event keeps Qt from hiding the widget by itself; what closing means is left
        // to the WM_CLOSE handling of the frame's window.
        event->ignore();
        if (frame)
            SendMessageW(frame->window(), WM_CLOSE, 0, 0);
    }
    void resizeEvent(QResizeEvent*) override {
        // A minimized window has no useful size, so the panes keep their last layout until it is
        // restored.
        if (frame && !isMinimized())
            frame->lay_out();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Button));
        const QRect all = rect();
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(all.bottomLeft(), all.topLeft());
        painter.drawLine(all.topLeft(), all.topRight());
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(all.topRight(), all.bottomRight());
        painter.drawLine(all.bottomRight(), all.bottomLeft());
    }
};

} // namespace tarnview
