#include <krx/qt/header_captions.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHeaderView>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionHeader>

namespace krx::qt {

namespace {

// The application's style, but a header section is drawn within the header's viewport.
class in_sight_style final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* header = qobject_cast<const QHeaderView*>(widget);
        const auto* section = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (element == CE_Header && header && section) {
            const QRect shown = section->rect.intersected(header->viewport()->rect());
            if (!shown.isEmpty() && shown != section->rect) {
                QStyleOptionHeader part = *section;
                part.rect = shown;
                QProxyStyle::drawControl(element, &part, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace

void keep_captions_in_sight(QHeaderView* header) {
    if (!header)
        return;
    // Over a style of the application's kind, which the proxy owns.
    auto* style = new in_sight_style(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(header);
    header->setStyle(style);
    // A scroll moves what was drawn: a section cut by the edge is drawn anew, whole.
    if (auto* view = qobject_cast<QAbstractScrollArea*>(header->parentWidget())) {
        QScrollBar* bar =
            header->orientation() == Qt::Horizontal ? view->horizontalScrollBar() : view->verticalScrollBar();
        QObject::connect(bar, &QScrollBar::valueChanged, header, [header] { header->viewport()->update(); });
    }
}

} // namespace krx::qt
