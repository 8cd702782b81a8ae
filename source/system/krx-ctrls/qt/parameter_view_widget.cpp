#include "parameter_view_widget.h"

#include "resource_icons.h"

#include <foundation/error.h>

#include <QFocusEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <functional>

namespace krx_ctrls::qt {

namespace {

QString qstring(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Where a row lies: its group, the row it is an element of (none for a group's own), its index there.
struct place {
    const group_row* group = nullptr;
    const parameter_row* owner = nullptr;
    int index = 0;
};

bool find_in(const std::vector<std::unique_ptr<parameter_row>>& rows, const void* wanted,
             const group_row* group, const parameter_row* owner, place& found) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].get() == wanted) {
            found = {group, owner, static_cast<int>(i)};
            return true;
        }
        if (find_in(rows[i]->children, wanted, group, rows[i].get(), found))
            return true;
    }
    return false;
}

// The row's place, or none for a group (or nothing).
bool locate(const parameter_model& rows, const void* wanted, place& found) {
    for (const auto& group : rows.groups())
        if (find_in(group->rows, wanted, group.get(), nullptr, found))
            return true;
    return false;
}

void draw_marker(QPainter& painter, int left, int top, const QPixmap& marker) {
    painter.drawPixmap(QRect(left, top, 16, 16), marker);
}

} // namespace

void parameter_item_model::reset() {
    beginResetModel();
    endResetModel();
}

QModelIndex parameter_item_model::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column > 1)
        return {};
    if (!parent.isValid()) {
        if (static_cast<std::size_t>(row) >= m_rows.groups().size())
            return {};
        return createIndex(row, column, m_rows.groups()[static_cast<std::size_t>(row)].get());
    }
    const void* owner = parent.internalPointer();
    for (const auto& group : m_rows.groups())
        if (group.get() == owner)
            return static_cast<std::size_t>(row) < group->rows.size()
                       ? createIndex(row, column, group->rows[static_cast<std::size_t>(row)].get())
                       : QModelIndex();
    const auto* element_owner = static_cast<const parameter_row*>(owner);
    if (static_cast<std::size_t>(row) >= element_owner->children.size())
        return {};
    return createIndex(row, column, element_owner->children[static_cast<std::size_t>(row)].get());
}

QModelIndex parameter_item_model::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    place found;
    if (!locate(m_rows, child.internalPointer(), found))
        return {}; // a group
    if (!found.owner) {
        const auto& groups = m_rows.groups();
        for (std::size_t i = 0; i < groups.size(); ++i)
            if (groups[i].get() == found.group)
                return createIndex(static_cast<int>(i), 0, const_cast<group_row*>(found.group));
        return {};
    }
    place owner_place;
    locate(m_rows, found.owner, owner_place);
    return createIndex(owner_place.index, 0, const_cast<parameter_row*>(found.owner));
}

QModelIndex parameter_item_model::index_of(const parameter_row* row, int column) const {
    place found;
    if (!row || !locate(m_rows, row, found))
        return {};
    QModelIndex owner;
    if (found.owner) {
        owner = index_of(found.owner, 0);
    } else {
        const auto& groups = m_rows.groups();
        for (std::size_t i = 0; i < groups.size(); ++i)
            if (groups[i].get() == found.group)
                owner = index(static_cast<int>(i), 0);
    }
    return index(found.index, column, owner);
}

int parameter_item_model::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return static_cast<int>(m_rows.groups().size());
    if (parent.column() != 0)
        return 0;
    for (const auto& group : m_rows.groups())
        if (group.get() == parent.internalPointer())
            return static_cast<int>(group->rows.size());
    return static_cast<int>(static_cast<const parameter_row*>(parent.internalPointer())->children.size());
}

int parameter_item_model::columnCount(const QModelIndex&) const {
    return 2;
}

QVariant parameter_item_model::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    for (const auto& group : m_rows.groups())
        if (group.get() == index.internalPointer())
            return role == Qt::DisplayRole && index.column() == 0 ? QVariant(qstring(group->name))
                                                                  : QVariant();
    const auto* row = static_cast<const parameter_row*>(index.internalPointer());
    switch (role) {
    case Qt::DisplayRole:
        return qstring(index.column() == 0 ? row->name : row->value);
    case modified_role:
        return row->modified();
    case invalid_role:
        return row->invalid();
    // As painted: a status row's value red or green, an invalid row's error mark beside its name.
    case Qt::BackgroundRole:
        return index.column() == 1 && row->has_status()
                   ? QVariant(row->alarmed() ? QColor(255, 0, 0) : QColor(0, 255, 0))
                   : QVariant();
    case Qt::DecorationRole:
        return index.column() == 0 && row->invalid() ? QVariant(m_error_mark) : QVariant();
    default:
        return {};
    }
}

parameter_view_widget::parameter_view_widget(parameter_model& rows, parameter_window_events& events,
                                             QWidget* parent)
    : QAbstractItemView(parent), m_rows(rows), m_events(events), m_items(rows),
      m_expanded(resource_pixmap(icon_expanded, 16)), m_collapsed(resource_pixmap(icon_collapsed, 16)),
      m_drop_down(resource_pixmap(icon_drop_down, 16)), m_error(resource_pixmap(icon_error, 16)) {
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    m_items.set_error_mark(m_error);
    setModel(&m_items);
    m_edit = new QLineEdit(viewport());
    m_edit->setObjectName("edit");
    m_edit->hide();
    m_edit->installEventFilter(this);
    m_options = new QListWidget(this);
    m_options->setObjectName("options");
    m_options->setWindowFlags(Qt::Popup);
    m_options->hide();
    m_options->installEventFilter(this);
    QObject::connect(m_options, &QListWidget::itemClicked, m_options, [this](QListWidgetItem* item) {
        m_options->setCurrentItem(item);
        commit();
    });
    set_scroll_size(m_rows.content_width(), m_rows.content_height());
}

parameter_view_widget::~parameter_view_widget() {
    setModel(nullptr);
}

void parameter_view_widget::rows_changed() {
    m_items.reset();
    mirror_selection();
    viewport()->update();
}

void parameter_view_widget::mirror_selection() {
    const QModelIndex at = m_items.index_of(m_rows.selected(), 0);
    if (at.isValid())
        selectionModel()->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        selectionModel()->clearSelection();
}

void parameter_view_widget::set_scroll_size(int width, int height) {
    const QSize visible = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, width - visible.width()));
    horizontalScrollBar()->setPageStep(visible.width());
    verticalScrollBar()->setRange(0, std::max(0, height - visible.height()));
    verticalScrollBar()->setPageStep(visible.height());
    verticalScrollBar()->setSingleStep(parameter_model::row_height);
    viewport()->update();
}

QPoint parameter_view_widget::content_point(const QPoint& viewport_point) const {
    return viewport_point + QPoint(horizontalOffset(), verticalOffset());
}

QRect parameter_view_widget::visualRect(const QModelIndex& index) const {
    if (!index.isValid())
        return {};
    const list_rect* r = nullptr;
    for (const auto& group : m_rows.groups())
        if (group.get() == index.internalPointer())
            r = &group->rect;
    if (!r)
        r = &static_cast<const parameter_row*>(index.internalPointer())->rect;
    const int left = index.column() == 0 ? 0 : m_rows.name_width() + 1;
    const int right = index.column() == 0 ? m_rows.name_width() : r->right;
    return QRect(left, r->top, right - left, parameter_model::row_height)
        .translated(-horizontalOffset(), -verticalOffset());
}

void parameter_view_widget::scrollTo(const QModelIndex&, ScrollHint) {}

QModelIndex parameter_view_widget::indexAt(const QPoint& point) const {
    const QPoint at = content_point(point);
    const auto hit = m_rows.hit_test(at.x(), at.y());
    if (!hit.row) {
        if (!hit.group)
            return {};
        const auto& groups = m_rows.groups();
        for (std::size_t i = 0; i < groups.size(); ++i)
            if (groups[i].get() == hit.group)
                return m_items.index(static_cast<int>(i), 0);
        return {};
    }
    return m_items.index_of(hit.row, at.x() > m_rows.name_width() ? 1 : 0);
}

QModelIndex parameter_view_widget::moveCursor(CursorAction, Qt::KeyboardModifiers) {
    return currentIndex();
}

int parameter_view_widget::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

int parameter_view_widget::verticalOffset() const {
    return verticalScrollBar()->value();
}

bool parameter_view_widget::isIndexHidden(const QModelIndex&) const {
    return false;
}

void parameter_view_widget::setSelection(const QRect&, QItemSelectionModel::SelectionFlags) {}

QRegion parameter_view_widget::visualRegionForSelection(const QItemSelection&) const {
    return {};
}

void parameter_view_widget::paint_rows(QPainter& painter,
                                       const std::vector<std::unique_ptr<parameter_row>>& rows) {
    const QPalette& colours = palette();
    const int name_width = m_rows.name_width();
    QFont bold = font();
    bold.setBold(true);
    for (const auto& row : rows) {
        const int top = row->rect.top;
        const int right = row->rect.right;
        const int h = parameter_model::row_height;
        painter.fillRect(QRect(0, top, parameter_model::margin, h), colours.color(QPalette::Button));
        painter.fillRect(QRect(parameter_model::margin, top, name_width - parameter_model::margin, h),
                         row->selected ? colours.color(QPalette::Highlight) : colours.color(QPalette::Base));
        QColor value_colour = colours.color(QPalette::Base);
        if (row->has_status())
            value_colour = row->alarmed() ? QColor(255, 0, 0) : QColor(0, 255, 0);
        painter.fillRect(QRect(name_width + 1, top, right - name_width - 1, h), value_colour);
        painter.setPen(colours.color(QPalette::Button));
        painter.drawLine(0, top + h - 1, right, top + h - 1);
        painter.drawLine(name_width, top, name_width, top + h - 1);
        painter.drawLine(right - 1, top, right - 1, top + h - 1);
        if (row->elements)
            draw_marker(painter, 0, top, row->expanded ? m_expanded : m_collapsed);
        painter.setFont(font());
        painter.setPen(row->selected     ? colours.color(QPalette::HighlightedText)
                       : row->editable() ? colours.color(QPalette::Text)
                                         : colours.color(QPalette::Disabled, QPalette::Text));
        painter.drawText(QRect(parameter_model::margin + row->indent, top, name_width, h),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, qstring(row->name));
        painter.setFont(row->modified() ? bold : font());
        painter.setPen(colours.color(QPalette::Text));
        painter.drawText(QRect(name_width + 3, top, right - name_width - 4, h),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, qstring(row->value));
        if (row->invalid())
            draw_marker(painter, name_width - 16, top, m_error);
        if (row->selected && row->editable() && row->options)
            draw_marker(painter, right - 16, top, m_drop_down);
        if (row->expanded)
            paint_rows(painter, row->children);
    }
}

void parameter_view_widget::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& colours = palette();
    painter.fillRect(viewport()->rect(), colours.color(QPalette::Base));
    painter.translate(-horizontalOffset(), -verticalOffset());
    QFont bold = font();
    bold.setBold(true);
    const int width = m_rows.content_width();
    for (const auto& group : m_rows.groups()) {
        const int top = group->rect.top;
        painter.fillRect(QRect(0, top, width, parameter_model::row_height), colours.color(QPalette::Button));
        draw_marker(painter, 0, top, group->expanded ? m_expanded : m_collapsed);
        painter.setFont(bold);
        painter.setPen(colours.color(QPalette::Disabled, QPalette::Text));
        painter.drawText(
            QRect(parameter_model::margin, top, width - parameter_model::margin, parameter_model::row_height),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, qstring(group->name));
        if (group->expanded)
            paint_rows(painter, group->rows);
    }
}

void parameter_view_widget::select_visible(parameter_row* row) {
    m_rows.select(row);
    mirror_selection();
    if (!row)
        return;
    const int height = viewport()->height();
    if (row->rect.bottom > verticalOffset() + height)
        verticalScrollBar()->setValue(row->rect.bottom - height);
    else if (row->rect.top < verticalOffset())
        verticalScrollBar()->setValue(row->rect.top);
}

void parameter_view_widget::start_edit() {
    parameter_model::edit edit;
    try {
        if (!m_rows.begin_edit(edit))
            return;
    } catch (const ::error&) {
        return;
    }
    const parameter_row* row = m_rows.edited();
    const QRect area = QRect(QPoint(m_rows.name_width() + 1, row->rect.top),
                             QPoint(row->rect.right - 1, row->rect.top + parameter_model::row_height - 2))
                           .translated(-horizontalOffset(), -verticalOffset());
    if (edit.options) {
        m_options->clear();
        for (const auto& text : edit.option_texts)
            m_options->addItem(qstring(text));
        if (edit.highlighted >= 0)
            m_options->setCurrentRow(static_cast<int>(edit.highlighted));
        const QPoint at = viewport()->mapToGlobal(area.bottomLeft() + QPoint(0, 1));
        m_options->setGeometry(at.x(), at.y(), area.width(),
                               static_cast<int>(edit.option_texts.size()) * 16 + 2);
        m_options->show();
        m_options->setFocus();
        return;
    }
    QFont shown = font();
    shown.setBold(row->modified());
    m_edit->setFont(shown);
    m_edit->setText(qstring(edit.text));
    m_edit->setGeometry(area);
    m_edit->selectAll();
    m_edit->show();
    m_edit->setFocus();
}

void parameter_view_widget::close_edit() {
    m_edit->hide();
    m_options->hide();
    setFocus();
    viewport()->update();
}

void parameter_view_widget::commit() {
    const parameter_row* row = m_rows.edited();
    if (!row)
        return;
    if (row->options) {
        const int current = m_options->currentRow();
        close_edit();
        m_events.commit_option(current);
    } else {
        const QString text = m_edit->text().left(259);
        close_edit();
        m_events.commit_text(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                                            static_cast<std::size_t>(text.size())));
    }
    rows_changed();
}

void parameter_view_widget::cancel() {
    m_rows.cancel_edit();
    close_edit();
}

void parameter_view_widget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const QPoint at = content_point(event->position().toPoint());
    const auto hit = m_rows.hit_test(at.x(), at.y());
    commit();
    using kind = parameter_model::hit_kind;
    switch (hit.kind) {
    case kind::value:
    case kind::row:
        if (!hit.row->selected)
            select_visible(hit.row);
        if (hit.kind == kind::value)
            start_edit();
        break;
    case kind::expander:
        m_rows.toggle(hit.row);
        rows_changed();
        break;
    case kind::group_expander:
        m_rows.toggle(hit.group);
        rows_changed();
        break;
    case kind::name_splitter:
        m_dragging = 1;
        break;
    case kind::value_splitter:
        m_dragging = 2;
        break;
    default:
        break;
    }
}

void parameter_view_widget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = content_point(event->position().toPoint());
    if (m_dragging == 1)
        m_rows.set_column_widths(at.x(), m_rows.value_width());
    else if (m_dragging == 2)
        m_rows.set_column_widths(m_rows.name_width(), at.x() - m_rows.name_width());
    else {
        const auto hit = m_rows.hit_test(at.x(), at.y());
        using kind = parameter_model::hit_kind;
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (hit.kind == kind::name_splitter || hit.kind == kind::value_splitter)
            shape = Qt::SizeHorCursor;
        else if (hit.kind == kind::expander || hit.kind == kind::group_expander ||
                 (hit.kind == kind::value && hit.row->options))
            shape = Qt::PointingHandCursor;
        else if (hit.kind == kind::value)
            shape = Qt::IBeamCursor;
        viewport()->setCursor(shape);
        if (hit.row && hit.row->invalid()) {
            WCHAR reason[260] = {};
            hit.row->parameter->GetErrorText(reason, 260);
            viewport()->setToolTip(QString::fromUtf16(reason));
        } else if (hit.kind != kind::none) {
            viewport()->setToolTip({});
        }
    }
}

void parameter_view_widget::mouseReleaseEvent(QMouseEvent*) {
    m_dragging = 0;
}

void parameter_view_widget::mouseDoubleClickEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QPoint at = content_point(event->position().toPoint());
    const auto hit = m_rows.hit_test(at.x(), at.y());
    commit();
    using kind = parameter_model::hit_kind;
    if ((hit.kind == kind::group_header || hit.kind == kind::margin) && hit.group) {
        m_rows.toggle(hit.group);
        rows_changed();
    }
}

void parameter_view_widget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        m_rows.move_selection(event->key() == Qt::Key_Down);
        select_visible(m_rows.selected());
    }
}

void parameter_view_widget::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_rows.edited())
            commit();
        else
            start_edit();
    } else if (event->key() == Qt::Key_Escape) {
        cancel();
    }
}

bool parameter_view_widget::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_edit || watched == m_options) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commit();
            return true;
        }
        if (key == Qt::Key_Escape) {
            cancel();
            return true;
        }
    }
    return QAbstractItemView::eventFilter(watched, event);
}

void parameter_view_widget::focusInEvent(QFocusEvent*) {
    m_events.focus_changed(true);
}

void parameter_view_widget::focusOutEvent(QFocusEvent*) {
    m_events.focus_changed(false);
}

void parameter_view_widget::scrollContentsBy(int, int) {
    viewport()->update();
}

} // namespace krx_ctrls::qt
