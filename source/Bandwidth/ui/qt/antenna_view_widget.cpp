#include "antenna_view_widget.h"

#include <krx/qt/window.h>

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

namespace bandwidth_console::qt {

namespace {

QString qs(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QRect rect_of(const rf_tree::box& b) {
    return QRect(b.left, b.top, b.right - b.left, b.bottom - b.top);
}

class rf_tree_widget final : public QAbstractScrollArea {
public:
    rf_tree_widget(rf_tree::model& tree, antenna_view_events& events, QWidget* parent)
        : QAbstractScrollArea(parent), m_tree(tree), m_events(events) {
        setObjectName(QStringLiteral("rf_tree"));
        viewport()->setBackgroundRole(QPalette::Base);
        viewport()->setAutoFillBackground(true);
        const QFontMetrics metrics(font());
        m_tree.set_measure([metrics](const std::u16string& text) { return metrics.horizontalAdvance(qs(text)); });
        rows_changed();
    }

    void rows_changed() {
        horizontalScrollBar()->setRange(0, std::max(0, m_tree.extent_width() - viewport()->width()));
        verticalScrollBar()->setRange(0, std::max(0, m_tree.extent_height() - viewport()->height()));
        horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
        verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
        horizontalScrollBar()->setSingleStep(std::max(1, m_tree.extent_width() / 100));
        verticalScrollBar()->setSingleStep(std::max(1, m_tree.extent_height() / 100));
        viewport()->update();
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QAbstractScrollArea::resizeEvent(e);
        rows_changed();
    }
    void scrollContentsBy(int, int) override { viewport()->update(); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(viewport());
        p.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
        if (const rf_tree::item* root = m_tree.root())
            draw(p, *root);
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        const rf_tree::hit h = hit_at(e->position().toPoint());
        if (!h.row)
            return;
        if (h.where == rf_tree::part::expander) {
            m_tree.toggle(*h.row);
            rows_changed();
        } else if (h.where == rf_tree::part::icon || h.where == rf_tree::part::label) {
            m_tree.select(h.row);
            viewport()->update();
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::RightButton)
            return;
        const rf_tree::hit h = hit_at(e->position().toPoint());
        if (!h.row || (h.where != rf_tree::part::icon && h.where != rf_tree::part::label))
            return;
        m_tree.select(h.row);
        viewport()->repaint();
        const QPoint at = e->globalPosition().toPoint();
        m_events.row_menu(*h.row, POINT{at.x(), at.y()});
    }

private:
    rf_tree::hit hit_at(QPoint p) const {
        return m_tree.hit_test(p.x() + horizontalScrollBar()->value(), p.y() + verticalScrollBar()->value());
    }

    void draw(QPainter& p, const rf_tree::item& it) {
        const QPalette& colours = palette();
        const QRect label = rect_of(it.label_box);
        if (it.selected || it.drop_target) {
            p.fillRect(label, colours.highlight());
            p.setPen(colours.highlightedText().color());
        } else {
            p.setPen(colours.text().color());
        }
        p.drawText(label.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, qs(it.label));
        draw_icon(p, it);
        if (it.expandable() && it.child_count > 0)
            draw_expander(p, it);
        p.setPen(colours.text().color());
        for (std::size_t c = 0; c < it.columns.size() && c < it.column_boxes.size(); ++c)
            p.drawText(rect_of(it.column_boxes[c]), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       qs(it.columns[c]));
        if (it.expanded)
            for (const auto& child : it.children)
                draw(p, *child);
    }

    // The converters' and the antenna's icons are the plug-in's; a modem's is drawn as a plain mark.
    void draw_icon(QPainter& p, const rf_tree::item& it) {
        const QRect icon = rect_of(it.icon);
        QColor fill;
        switch (it.type) {
        case rf_tree::kind::antenna:
            fill = QColor(0x40, 0x80, 0xC0);
            break;
        case rf_tree::kind::up_converter:
            fill = QColor(0xC0, 0x60, 0x20);
            break;
        case rf_tree::kind::down_converter:
            fill = QColor(0x20, 0x90, 0x40);
            break;
        default:
            fill = QColor(0x80, 0x80, 0x80);
            break;
        }
        p.fillRect(icon.adjusted(2, 2, -2, -2), fill);
    }
    void draw_expander(QPainter& p, const rf_tree::item& it) {
        const QRect box = rect_of(it.expander).adjusted(3, 3, -4, -4);
        p.setPen(palette().text().color());
        p.drawRect(box);
        const int cy = box.center().y();
        p.drawLine(box.left() + 2, cy, box.right() - 2, cy);
        if (!it.expanded)
            p.drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
    }

    rf_tree::model& m_tree;
    antenna_view_events& m_events;
};

class qt_antenna_view_window final : public antenna_view_window {
public:
    explicit qt_antenna_view_window(rf_tree_widget* widget) : m_widget(widget) {}
    ~qt_antenna_view_window() override { delete m_widget.data(); }
    void rows_changed() override {
        if (m_widget)
            m_widget->rows_changed();
    }

private:
    QPointer<rf_tree_widget> m_widget;
};

} // namespace

std::unique_ptr<antenna_view_window> make_antenna_view_window(const antenna_view_request& request) {
    QWidget* parent = krx::qt::widget_of(request.parent);
    auto* widget = new rf_tree_widget(*request.model, *request.events, parent);
    krx::qt::bind_window(widget, request.handle);
    const RECT& r = request.rect;
    widget->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    widget->hide();
    return std::make_unique<qt_antenna_view_window>(widget);
}

} // namespace bandwidth_console::qt
