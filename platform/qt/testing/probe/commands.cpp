#include "commands.h"

#include <cstdio>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <tuple>
#include <unistd.h>

namespace krx::qt::probe {
namespace {

namespace wire = testing::wire;

// Rows and widgets past these are left out of a dump.
constexpr int max_rows = 2000;
constexpr int max_walk = 20000;

struct failure {
    std::string text;
};

[[noreturn]] void fail(const QString& text) {
    throw failure{text.toStdString()};
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QString required(const wire::request& r, const char* key) {
    const std::string* v = r.arg(key);
    if (!v || v->empty())
        fail(QStringLiteral("'%1' needs %2=").arg(qs(r.verb), QLatin1String(key)));
    return qs(*v);
}

QString optional(const wire::request& r, const char* key) {
    const std::string* v = r.arg(key);
    return v ? qs(*v) : QString();
}

// Every key a verb takes; any other is a mistake of the test.
void takes(const wire::request& r, std::initializer_list<const char*> keys) {
    for (const auto& [key, value] : r.args)
        if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; }))
            fail(QStringLiteral("'%1' takes no %2=").arg(qs(r.verb), qs(key)));
}

// A menu's or button's text as read: without the mnemonic marks and the shortcut after a tab.
QString plain(QString text) {
    text = text.section(QLatin1Char('\t'), 0, 0);
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// A path's steps, split at each "/" that no backslash escapes; none of them empty.
QStringList steps(const QString& path) {
    QStringList out{QString()};
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] == QLatin1Char('\\') && i + 1 < path.size() && path[i + 1] == QLatin1Char('/')) {
            out.back() += QLatin1Char('/');
            ++i;
        } else if (path[i] == QLatin1Char('/')) {
            out << QString();
        } else {
            out.back() += path[i];
        }
    }
    if (out.contains(QString()))
        fail(QStringLiteral("'%1' has an empty step").arg(path));
    return out;
}

// ---- Finding widgets ----

// The property in which the probe numbers the windows as they are first shown.
const char* const shown_order = "krxprobe_shown";

// A window's number in the order windows were first shown; those never shown come last.
qulonglong order_of(const QWidget* w) {
    const QVariant v = w->property(shown_order);
    return v.isValid() ? v.toULongLong() : ~0ull;
}

QWidgetList windows(bool hidden_too) {
    QWidgetList out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (hidden_too || w->isVisible())
            out << w;
    // The application keeps them in no order of its own; sorted, a dump reads the same each time, and
    // windows of one name and title come in the order they were first shown.
    std::stable_sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) {
        if (a->isVisible() != b->isVisible())
            return a->isVisible();
        if (a->objectName() != b->objectName())
            return a->objectName() < b->objectName();
        if (a->windowTitle() != b->windowTitle())
            return a->windowTitle() < b->windowTitle();
        return order_of(a) < order_of(b);
    });
    return out;
}

// A first step "name[i]": the name and the index among the shown windows that match it (0 without one); a
// bare "[i]" is the i-th shown window without a name.
std::pair<QString, qsizetype> indexed(const QString& step) {
    if (!step.endsWith(QLatin1Char(']')))
        return {step, 0};
    const qsizetype open = step.lastIndexOf(QLatin1Char('['));
    bool ok = false;
    const qsizetype index = open >= 0 ? step.mid(open + 1, step.size() - open - 2).toLongLong(&ok) : 0;
    if (!ok || index < 0)
        return {step, 0};
    return {step.left(open), index};
}

// The index-th shown window whose object name (title: by_title) is name, or null.
QWidget* nth_window(const QWidgetList& shown, const QString& name, qsizetype index, bool by_title) {
    for (QWidget* w : shown)
        if ((by_title ? w->windowTitle() : w->objectName()) == name && index-- == 0)
            return w;
    return nullptr;
}

// The first descendant named name, nearest first, a shown one before a hidden one; windows owned by root
// count as its descendants.
QWidget* descendant(QWidget* root, const QString& name) {
    QWidget* hidden = nullptr;
    QWidgetList level{root};
    int walked = 0;
    while (!level.isEmpty() && walked < max_walk) {
        QWidgetList next;
        for (QWidget* w : level)
            for (QObject* o : w->children())
                if (auto* c = qobject_cast<QWidget*>(o)) {
                    ++walked;
                    if (c->objectName() == name) {
                        if (c->isVisible())
                            return c;
                        if (!hidden)
                            hidden = c;
                    }
                    next << c;
                }
        level = std::move(next);
    }
    return hidden;
}

// A target: its first step a shown window's object name or title (a title may hold "/"), "[i]" after it
// the i-th such window in the order they were first shown, else a widget of that name in any shown window;
// each later step a descendant of the one before.
QWidget* target(const QString& path) {
    if (path.isEmpty())
        fail(QStringLiteral("an empty target"));
    const QStringList s = steps(path);
    const QWidgetList shown = windows(false);
    const auto [first, index] = indexed(s[0]);
    QWidget* at = nth_window(shown, first, index, false);
    qsizetype next = 1;
    for (qsizetype n = s.size(); !at && n >= 1; --n) {
        const auto [title, nth] = indexed(QStringList(s.mid(0, n)).join(QLatin1Char('/')));
        if ((at = nth_window(shown, title, nth, true)))
            next = n;
    }
    for (qsizetype i = 0; !at && i < shown.size(); ++i)
        at = descendant(shown[i], s[0]);
    if (!at)
        fail(QStringLiteral("no shown window or widget is named '%1'").arg(s[0]));
    for (qsizetype i = next; i < s.size(); ++i) {
        QWidget* c = descendant(at, s[i]);
        if (!c)
            fail(QStringLiteral("'%1' holds no widget named '%2'")
                     .arg(QStringList(s.mid(0, i)).join(QLatin1Char('/')), s[i]));
        at = c;
    }
    return at;
}

// The widget a request without a target acts on: what has the keyboard, as for a user's keys.
QWidget* keyboard_widget() {
    if (QWidget* w = QWidget::keyboardGrabber())
        return w;
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    if (QWidget* w = QApplication::focusWidget())
        return w;
    if (QWidget* w = QApplication::activeWindow())
        return w;
    fail(QStringLiteral("no widget has the keyboard; name a target"));
}

QAbstractItemView* view_of(QWidget* w, const QString& path) {
    if (auto* v = qobject_cast<QAbstractItemView*>(w))
        return v;
    // The viewport named instead of its view.
    if (auto* v = w->parentWidget() ? qobject_cast<QAbstractItemView*>(w->parentWidget()) : nullptr)
        if (v->viewport() == w)
            return v;
    fail(QStringLiteral("'%1' is not an item view").arg(path));
}

int item_column(QAbstractItemView* view) {
    if (auto* list = qobject_cast<QListView*>(view))
        return list->modelColumn();
    return 0;
}

// An item by the display texts of its first column, from the view's root down ("Servers/alpha").
QModelIndex item(QAbstractItemView* view, const QString& path) {
    QAbstractItemModel* model = view->model();
    if (!model)
        fail(QStringLiteral("the view has no model"));
    QModelIndex at = view->rootIndex();
    const int column = item_column(view);
    for (const QString& step : steps(path)) {
        QModelIndex found;
        for (int r = 0, n = model->rowCount(at); r < n && !found.isValid(); ++r) {
            QModelIndex i = model->index(r, column, at);
            if (model->data(i, Qt::DisplayRole).toString() == step)
                found = i;
        }
        if (!found.isValid())
            fail(QStringLiteral("the view holds no item '%1'").arg(path));
        at = found;
    }
    return at;
}

// Where an item shows in its view's viewport, scrolled to first (a tree expands its parents) as a user
// would.
QRect shown_item(QAbstractItemView* view, const QModelIndex& index, const QString& path) {
    QRect r = view->visualRect(index);
    if (!view->viewport()->rect().contains(r))
        view->scrollTo(index);
    r = view->visualRect(index) & view->viewport()->rect();
    if (r.isEmpty())
        fail(QStringLiteral("the item '%1' is not shown").arg(path));
    return r;
}

QPoint point(const QString& text) {
    const QStringList xy = text.split(QLatin1Char(','));
    bool ok_x = false, ok_y = false;
    if (xy.size() == 2) {
        QPoint p(xy[0].trimmed().toInt(&ok_x), xy[1].trimmed().toInt(&ok_y));
        if (ok_x && ok_y)
            return p;
    }
    fail(QStringLiteral("'%1' is not a point x,y").arg(text));
}

Qt::KeyboardModifiers modifiers(const QString& text) {
    Qt::KeyboardModifiers out;
    for (const QString& word : text.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        const QString w = word.trimmed().toLower();
        if (w == QLatin1String("shift"))
            out |= Qt::ShiftModifier;
        else if (w == QLatin1String("ctrl") || w == QLatin1String("control"))
            out |= Qt::ControlModifier;
        else if (w == QLatin1String("alt"))
            out |= Qt::AltModifier;
        else if (w == QLatin1String("meta"))
            out |= Qt::MetaModifier;
        else
            fail(QStringLiteral("'%1' is not a modifier (shift, ctrl, alt, meta)").arg(word));
    }
    return out;
}

// The deepest widget at pos of w (pos then in its coordinates), as a window hands the mouse to it.
QWidget* under(QWidget* w, QPoint& pos) {
    QWidget* c = w->childAt(pos);
    if (!c || c->isWindow())
        return w;
    pos = c->mapFrom(w, pos);
    return c;
}

// ---- The dump ----

QString field(const char* key, const QString& value) {
    QString v = value;
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return QLatin1Char('\t') + QLatin1String(key) + QLatin1Char('=') + v;
}

QString flag(const char* key, bool on) {
    return field(key, on ? QStringLiteral("1") : QStringLiteral("0"));
}

QString rect(const QRect& r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect global(QWidget* w, const QRect& r) {
    return QRect(w->mapToGlobal(r.topLeft()), r.size());
}

bool has_decoration(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return false;
    switch (v.metaType().id()) {
    case QMetaType::QIcon:
        return !v.value<QIcon>().isNull();
    case QMetaType::QPixmap:
        return !v.value<QPixmap>().isNull();
    case QMetaType::QImage:
        return !v.value<QImage>().isNull();
    case QMetaType::QColor:
        return v.value<QColor>().isValid();
    default:
        return true;
    }
}

std::optional<QString> text_of(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* e = qobject_cast<QTextEdit*>(w))
        return e->toPlainText();
    if (auto* e = qobject_cast<QPlainTextEdit*>(w))
        return e->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
        return s->text();
    if (auto* t = qobject_cast<QTabWidget*>(w))
        return t->tabText(t->currentIndex());
    if (auto* m = qobject_cast<QMenu*>(w))
        return m->title();
    if (auto* p = qobject_cast<QProgressBar*>(w))
        return p->text();
    return std::nullopt;
}

std::optional<int> index_of(QWidget* w) {
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentIndex();
    if (auto* t = qobject_cast<QTabWidget*>(w))
        return t->currentIndex();
    if (auto* s = qobject_cast<QStackedWidget*>(w))
        return s->currentIndex();
    return std::nullopt;
}

std::optional<int> value_of(QWidget* w) {
    if (auto* s = qobject_cast<QAbstractSlider*>(w))
        return s->value();
    if (auto* p = qobject_cast<QProgressBar*>(w))
        return p->value();
    return std::nullopt;
}

std::optional<bool> checked_of(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable())
        return b->isChecked();
    if (auto* g = qobject_cast<QGroupBox*>(w); g && g->isCheckable())
        return g->isChecked();
    return std::nullopt;
}

// A cell's background as a colour, invalid when it has none of its own.
QColor colour_of(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QBrush)
        return v.value<QBrush>().style() == Qt::NoBrush ? QColor() : v.value<QBrush>().color();
    if (v.metaType().id() == QMetaType::QColor)
        return v.value<QColor>();
    return {};
}

// The items a widget draws itself and tells through its accessible children that have no object of their
// own: their names and rectangles in the widget.
std::vector<std::pair<QString, QRect>> drawn_items(QWidget* w) {
    std::vector<std::pair<QString, QRect>> out;
    if (qobject_cast<QAbstractItemView*>(w) || qobject_cast<QMenu*>(w) || qobject_cast<QMenuBar*>(w))
        return out;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    if (!face)
        return out;
    for (int i = 0, n = face->childCount(); i < n && i < max_rows; ++i) {
        QAccessibleInterface* child = face->child(i);
        if (!child || !child->isValid() || child->object())
            continue;
        const QRect r = child->rect();
        out.emplace_back(child->text(QAccessible::Name), QRect(w->mapFromGlobal(r.topLeft()), r.size()));
    }
    return out;
}

// The columns a view shows, in the order it shows them.
QList<int> shown_columns(QAbstractItemView* view) {
    QAbstractItemModel* model = view->model();
    QHeaderView* header = nullptr;
    std::function<bool(int)> hidden = [](int) { return false; };
    if (auto* tree = qobject_cast<QTreeView*>(view)) {
        header = tree->header();
        hidden = [tree](int c) { return tree->isColumnHidden(c); };
    } else if (auto* table = qobject_cast<QTableView*>(view)) {
        header = table->horizontalHeader();
        hidden = [table](int c) { return table->isColumnHidden(c); };
    } else {
        return {item_column(view)};
    }
    QList<int> out;
    for (int c = 0, n = model->columnCount(view->rootIndex()); c < n; ++c)
        if (!hidden(c))
            out << c;
    std::stable_sort(out.begin(), out.end(),
                     [header](int a, int b) { return header->visualIndex(a) < header->visualIndex(b); });
    return out;
}

// The role by which a model names its cells' decorations (its role names hold "decorationName"), or -1.
int decoration_name_role(const QAbstractItemModel* model) {
    const auto names = model->roleNames();
    for (auto it = names.begin(); it != names.end(); ++it)
        if (it.value() == "decorationName")
            return it.key();
    return -1;
}

void dump_row(QString& out, const QString& indent, QAbstractItemView* view, const QModelIndex& index,
              int level, const QList<int>& columns) {
    QAbstractItemModel* model = view->model();
    const int naming = decoration_name_role(model);
    const QModelIndex first = columns.isEmpty() ? index : index.siblingAtColumn(columns.first());
    out += indent + QLatin1String("@row") + field("level", QString::number(level));
    out += flag("selected", view->selectionModel() && view->selectionModel()->isSelected(first));
    if (auto* tree = qobject_cast<QTreeView*>(view); tree && model->hasChildren(index))
        out += flag("expanded", tree->isExpanded(index));
    if (const QVariant check = model->data(first, Qt::CheckStateRole); check.isValid())
        out += flag("checked", check.toInt() == Qt::Checked);
    out += field("geometry", rect(global(view->viewport(), view->visualRect(first))));
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QModelIndex cell = index.siblingAtColumn(columns[i]);
        const QByteArray key = QByteArray("c") + QByteArray::number(i);
        out += field(key.constData(), model->data(cell, Qt::DisplayRole).toString());
        if (has_decoration(model->data(cell, Qt::DecorationRole))) {
            out += flag((QByteArray("d") + QByteArray::number(i)).constData(), true);
            if (const QString name = naming < 0 ? QString() : model->data(cell, naming).toString();
                !name.isEmpty())
                out += field((QByteArray("i") + QByteArray::number(i)).constData(), name);
        }
        if (const QColor colour = colour_of(model->data(cell, Qt::BackgroundRole)); colour.isValid())
            out += field((QByteArray("b") + QByteArray::number(i)).constData(), colour.name());
    }
    out += QLatin1Char('\n');
}

QString section_text(QHeaderView* header, int logical) {
    return header->model()
               ? header->model()->headerData(logical, header->orientation(), Qt::DisplayRole).toString()
               : QString();
}

// Where a section lies in its header's viewport, whether shown or not.
QRect section_rect(QHeaderView* header, int logical) {
    const int at = header->sectionViewportPosition(logical);
    const int size = header->sectionSize(logical);
    const QWidget* port = header->viewport();
    return header->orientation() == Qt::Horizontal ? QRect(at, 0, size, port->height())
                                                   : QRect(0, at, port->width(), size);
}

// A header's sections in the order they show, each its text, as @row lines: those the rows' columns show
// (every section not hidden) for a horizontal header, those in view for a vertical one, as the rows.
void dump_sections(QString& out, const QString& indent, QHeaderView* header) {
    if (header->isHidden())
        return;
    const QRect shown = header->viewport()->rect();
    const bool columns = header->orientation() == Qt::Horizontal;
    for (int v = 0, n = header->count(); v < n && v < max_rows; ++v) {
        const int logical = header->logicalIndex(v);
        const QRect r = section_rect(header, logical);
        if (header->isSectionHidden(logical) || (!columns && !r.intersects(shown)))
            continue;
        out += indent + QLatin1String("@row") + field("level", QStringLiteral("0")) +
               flag("selected", false) + field("geometry", rect(global(header->viewport(), r))) +
               field("c0", section_text(header, logical)) + QLatin1Char('\n');
    }
}

void dump_rows(QString& out, const QString& indent, QAbstractItemView* view) {
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    if (auto* header = qobject_cast<QHeaderView*>(view)) {
        dump_sections(out, indent, header);
        return;
    }
    const QRect shown = view->viewport()->rect();
    const QList<int> columns = shown_columns(view);
    const int column = columns.isEmpty() ? 0 : columns.first();
    int rows = 0;
    if (auto* tree = qobject_cast<QTreeView*>(view)) {
        // The expanded branches in order; what lies between the viewport's top and bottom shows.
        struct step {
            QModelIndex parent;
            int row;
            int level;
        };
        std::vector<step> stack{{view->rootIndex(), 0, 0}};
        int walked = 0;
        while (!stack.empty() && rows < max_rows && walked < max_walk) {
            step& s = stack.back();
            if (s.row >= model->rowCount(s.parent)) {
                stack.pop_back();
                continue;
            }
            const int level = s.level;
            // Children hang on the first column, whichever columns show.
            const QModelIndex index = model->index(s.row++, 0, s.parent);
            ++walked;
            if (tree->isRowHidden(index.row(), index.parent()))
                continue;
            const QRect r = tree->visualRect(index.siblingAtColumn(column));
            if (r.top() >= shown.bottom() + 1)
                break;
            if (r.isValid() && r.bottom() >= shown.top()) {
                dump_row(out, indent, view, index, level, columns);
                ++rows;
            }
            if (tree->isExpanded(index) && model->hasChildren(index))
                stack.push_back({index, 0, level + 1});
        }
        return;
    }
    auto* list = qobject_cast<QListView*>(view);
    auto* table = qobject_cast<QTableView*>(view);
    for (int r = 0, n = model->rowCount(view->rootIndex()); r < n && r < max_walk && rows < max_rows; ++r) {
        if ((list && list->isRowHidden(r)) || (table && table->isRowHidden(r)))
            continue;
        const QModelIndex index = model->index(r, column, view->rootIndex());
        if (view->visualRect(index).intersects(shown)) {
            dump_row(out, indent, view, index, 0, columns);
            ++rows;
        }
    }
}

void dump_entries(QString& out, const QString& indent, QWidget* w) {
    for (QAction* a : w->actions()) {
        if (!a->isVisible())
            continue;
        out += indent + QLatin1String("@entry") + field("text", a->text()) + flag("enabled", a->isEnabled());
        if (a->isCheckable())
            out += flag("checked", a->isChecked());
        if (a->isSeparator())
            out += flag("separator", true);
        if (a->menu())
            out += flag("submenu", true);
        out += QLatin1Char('\n');
    }
}

void dump_widget(QString& out, QWidget* w, int depth, int& walked) {
    if (++walked > max_walk)
        return;
    const QString indent(depth * 2, QLatin1Char(' '));
    out += indent + QLatin1String(w->metaObject()->className()) + field("name", w->objectName());
    if (w->isWindow()) {
        out += field("title", w->windowTitle());
        out += flag("modal", w->isModal());
        out += flag("active", w->isActiveWindow());
    }
    if (auto text = text_of(w))
        out += field("text", *text);
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->pixmap().isNull())
        out += field("pixmap", QStringLiteral("%1x%2")
                                   .arg(label->pixmap().deviceIndependentSize().width())
                                   .arg(label->pixmap().deviceIndependentSize().height()));
    out += flag("enabled", w->isEnabled());
    out += flag("visible", w->isVisible());
    if (auto checked = checked_of(w))
        out += flag("checked", *checked);
    if (auto index = index_of(w))
        out += field("index", QString::number(*index));
    if (auto value = value_of(w))
        out += field("value", QString::number(*value));
    if (auto* header = qobject_cast<QHeaderView*>(w))
        out += field("orientation", header->orientation() == Qt::Horizontal ? QStringLiteral("horizontal")
                                                                            : QStringLiteral("vertical"));
    if (w->hasFocus())
        out += flag("focus", true);
    out += field("geometry", rect(global(w, w->rect())));
    out += QLatin1Char('\n');
    const QString inner((depth + 1) * 2, QLatin1Char(' '));
    if (auto* view = qobject_cast<QAbstractItemView*>(w))
        dump_rows(out, inner, view);
    if (qobject_cast<QMenu*>(w) || qobject_cast<QMenuBar*>(w))
        dump_entries(out, inner, w);
    for (const auto& [name, r] : drawn_items(w))
        out += inner + QLatin1String("@row") + field("level", QStringLiteral("0")) + flag("selected", false) +
               field("geometry", rect(global(w, r))) + field("c0", name) + QLatin1Char('\n');
    for (QObject* o : w->children())
        if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow())
            dump_widget(out, c, depth + 1, walked);
}

reply dump(const wire::request& r) {
    takes(r, {"hidden"});
    const bool hidden_too = optional(r, "hidden") == QLatin1String("1");
    QString out;
    int walked = 0;
    for (QWidget* w : windows(hidden_too))
        dump_widget(out, w, 0, walked);
    return {true, out.toStdString(), {}};
}

// Every item of a view's model, shown or not, depth first with every column: the view's line, then an @row
// line per item as the dump gives them.
void dump_items(QString& out, QAbstractItemView* view, const QModelIndex& parent, int level,
                const QList<int>& columns, int& walked) {
    QAbstractItemModel* model = view->model();
    for (int r = 0, n = model->rowCount(parent); r < n && ++walked <= max_walk; ++r) {
        const QModelIndex index = model->index(r, 0, parent);
        dump_row(out, QStringLiteral("  "), view, index, level, columns);
        if (model->hasChildren(index))
            dump_items(out, view, index, level + 1, columns, walked);
    }
}

reply items(const wire::request& r) {
    takes(r, {"target"});
    const QString path = required(r, "target");
    QAbstractItemView* view = view_of(target(path), path);
    if (!view->model())
        fail(QStringLiteral("the view has no model"));
    QList<int> columns;
    for (int c = 0, n = view->model()->columnCount(view->rootIndex()); c < n; ++c)
        columns << c;
    QString out = QLatin1String(view->metaObject()->className()) + field("name", view->objectName()) +
                  QLatin1Char('\n');
    int walked = 0;
    dump_items(out, view, view->rootIndex(), 0, columns, walked);
    return {true, out.toStdString(), {}};
}

// How many items a view's model holds, shown or not, depth first as "items" walks them, and how many of them
// show a text in a column after the first: "<items> <matching>". A cheap poll beside "items".
void count_items(QAbstractItemModel* model, const QModelIndex& parent, const QString& text, int columns,
                 int& walked, int& matching) {
    for (int r = 0, n = model->rowCount(parent); r < n && walked < max_walk; ++r) {
        ++walked;
        const QModelIndex index = model->index(r, 0, parent);
        for (int c = 1; c < columns; ++c)
            if (model->data(index.siblingAtColumn(c), Qt::DisplayRole).toString() == text) {
                ++matching;
                break;
            }
        if (model->hasChildren(index))
            count_items(model, index, text, columns, walked, matching);
    }
}

reply count(const wire::request& r) {
    takes(r, {"target", "text"});
    const QString path = required(r, "target");
    const QString text = required(r, "text");
    QAbstractItemView* view = view_of(target(path), path);
    if (!view->model())
        fail(QStringLiteral("the view has no model"));
    int walked = 0;
    int matching = 0;
    count_items(view->model(), view->rootIndex(), text, view->model()->columnCount(view->rootIndex()), walked,
                matching);
    return {true, std::to_string(walked) + " " + std::to_string(matching), {}};
}

// ---- Grabs ----

reply grab(const wire::request& r) {
    takes(r, {"target", "path"});
    QWidget* w = target(required(r, "target"));
    const QString path = required(r, "path");
    const QPixmap picture = w->grab();
    if (picture.isNull() || !picture.save(path, "PNG"))
        fail(QStringLiteral("cannot save the grab as %1").arg(path));
    return {true, QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height()).toStdString(), {}};
}

// ---- Mouse ----

ulong next_timestamp() {
    static ulong at = 0;
    // Far apart: no two presses make a double click unless asked.
    return at += 1000;
}

void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
           Qt::KeyboardModifiers keys, QPoint pos, ulong timestamp) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, held, keys,
                  QPointingDevice::primaryPointingDevice());
    e.setTimestamp(timestamp);
    QSpontaneKeyEvent::setSpontaneous(&e);
    qApp->notify(w, &e);
}

// Press and release (twice, with the double click between, for a double click); a right click then asks
// for the context menu, as the window does on this platform.
void click_at(QWidget* widget, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers keys, bool twice) {
    QPointer<QWidget> w(widget);
    const ulong t = next_timestamp();
    mouse(w, QEvent::MouseButtonPress, button, button, keys, pos, t);
    if (w)
        mouse(w, QEvent::MouseButtonRelease, button, Qt::NoButton, keys, pos, t + 1);
    if (twice && w)
        mouse(w, QEvent::MouseButtonPress, button, button, keys, pos, t + 2);
    if (twice && w)
        mouse(w, QEvent::MouseButtonDblClick, button, button, keys, pos, t + 2);
    if (twice && w)
        mouse(w, QEvent::MouseButtonRelease, button, Qt::NoButton, keys, pos, t + 3);
    if (button == Qt::RightButton && w) {
        QContextMenuEvent e(QContextMenuEvent::Mouse, pos, w->mapToGlobal(pos), keys);
        QApplication::sendEvent(w, &e);
    }
}

Qt::MouseButton button_of(const QString& text) {
    if (text.isEmpty() || text == QLatin1String("left"))
        return Qt::LeftButton;
    if (text == QLatin1String("right"))
        return Qt::RightButton;
    if (text == QLatin1String("middle"))
        return Qt::MiddleButton;
    fail(QStringLiteral("'%1' is not a button (left, right, middle)").arg(text));
}

// The widget a pointer act lands on and the point in it: at the item's centre, or at= from its top left
// corner (of a view's item, or of an item the widget draws itself), else at= from the target's top left or
// its centre.
std::pair<QWidget*, QPoint> landing(const QString& path, const QString& at, const QString& name) {
    QWidget* w = target(path);
    QPoint pos;
    QWidget* receiver = nullptr;
    if (!name.isEmpty()) {
        const auto drawn = drawn_items(w);
        const auto found =
            std::find_if(drawn.begin(), drawn.end(), [&](const auto& i) { return i.first == name; });
        if (found != drawn.end()) {
            pos = at.isEmpty() ? found->second.center() : found->second.topLeft() + point(at);
            receiver = under(w, pos);
        } else {
            QAbstractItemView* view = view_of(w, path);
            const QRect cell = shown_item(view, item(view, name), name);
            pos = at.isEmpty() ? cell.center() : cell.topLeft() + point(at);
            receiver = under(view->viewport(), pos);
        }
    } else {
        pos = at.isEmpty() ? w->rect().center() : point(at);
        receiver = under(w, pos);
    }
    if (!receiver->isVisible())
        fail(QStringLiteral("'%1' is not shown").arg(path));
    return {receiver, pos};
}

reply click(const wire::request& r) {
    takes(r, {"target", "button", "at", "item", "double", "modifiers"});
    const QString path = required(r, "target");
    const Qt::MouseButton button = button_of(optional(r, "button"));
    const Qt::KeyboardModifiers keys = modifiers(optional(r, "modifiers"));
    const bool twice = optional(r, "double") == QLatin1String("1");
    const QString at = optional(r, "at");
    const QString name = optional(r, "item");
    // Found again when the act runs after the widget went (an act that waited for a call to return), as a
    // user's click lands on what is there by then.
    auto resolve = [path, at, name] { return landing(path, at, name); };
    const auto [receiver, pos] = resolve();
    QPointer<QWidget> to(receiver);
    return {true, {}, [to, pos, resolve, button, keys, twice] {
                QPointer<QWidget> w = to;
                QPoint p = pos;
                if (!w) {
                    try {
                        std::tie(w, p) = resolve();
                    } catch (const failure& f) {
                        std::fprintf(stderr, "krxprobe: a click's target went: %s\n", f.text.c_str());
                        return;
                    }
                }
                click_at(w, p, button, keys, twice);
            }};
}

// The mouse moved onto the point with no button held, as a pointer resting there: the widget under it
// gets the move (a widget that tracks the mouse sees it).
reply hover(const wire::request& r) {
    takes(r, {"target", "at", "item", "modifiers"});
    const auto [receiver, pos] = landing(required(r, "target"), optional(r, "at"), optional(r, "item"));
    const Qt::KeyboardModifiers keys = modifiers(optional(r, "modifiers"));
    QPointer<QWidget> to(receiver);
    return {true, {}, [to, pos, keys] {
                if (to)
                    mouse(to, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, keys, pos, next_timestamp());
            }};
}

// Turns the wheel by notches= (default 1; above 0 away from the user) at the point, 120 a notch in one
// event, as a mouse's wheel gives it; an ignored wheel goes on to the parents.
reply wheel(const wire::request& r) {
    takes(r, {"target", "at", "item", "notches", "modifiers"});
    const auto [receiver, pos] = landing(required(r, "target"), optional(r, "at"), optional(r, "item"));
    const QString count = optional(r, "notches");
    bool number = true;
    const int notches = count.isEmpty() ? 1 : count.toInt(&number);
    if (!number || notches == 0 || notches < -100 || notches > 100)
        fail(QStringLiteral("'%1' is not a number of notches (-100..100, not 0)").arg(count));
    const Qt::KeyboardModifiers keys = modifiers(optional(r, "modifiers"));
    QPointer<QWidget> to(receiver);
    return {true, {}, [to, pos, notches, keys] {
                if (!to)
                    return;
                QWheelEvent e(pos, to->mapToGlobal(QPointF(pos)), QPoint(), QPoint(0, 120 * notches),
                              Qt::NoButton, keys, Qt::NoScrollPhase, false);
                e.setTimestamp(next_timestamp());
                QSpontaneKeyEvent::setSpontaneous(&e);
                qApp->notify(to, &e);
            }};
}

// Pressed at one point, moved in steps of 8 pixels with the button held and released at the last: the
// press's widget keeps the mouse, as in a window.
void press_move_release(QPointer<QWidget> port, Qt::MouseButton button, Qt::KeyboardModifiers keys,
                        QPoint from, QPoint to) {
    if (!port)
        return;
    ulong t = next_timestamp();
    mouse(port, QEvent::MouseButtonPress, button, button, keys, from, t);
    const QPoint span = to - from;
    const int steps = std::max(1, std::max(std::abs(span.x()), std::abs(span.y())) / 8);
    for (int i = 1; port && i <= steps; ++i)
        mouse(port, QEvent::MouseMove, Qt::NoButton, button, keys, from + span * i / steps, ++t);
    if (port)
        mouse(port, QEvent::MouseButtonRelease, button, Qt::NoButton, keys, to, ++t);
}

// A drag with a button held (button=, default left) from where a click would land to to= (from the
// target's top left).
reply mouse_drag(const wire::request& r) {
    takes(r, {"target", "button", "at", "item", "to", "modifiers"});
    const QString path = required(r, "target");
    const Qt::MouseButton button = button_of(optional(r, "button"));
    const Qt::KeyboardModifiers keys = modifiers(optional(r, "modifiers"));
    const auto [receiver, from] = landing(path, optional(r, "at"), optional(r, "item"));
    const QPoint to = receiver->mapFrom(target(path), point(required(r, "to")));
    QPointer<QWidget> port(receiver);
    return {true, {}, [port, button, keys, from, to] { press_move_release(port, button, keys, from, to); }};
}

// ---- Keys ----

QWidget* key_target(const wire::request& r) {
    const QString path = optional(r, "target");
    QWidget* w = path.isEmpty() ? keyboard_widget() : target(path);
    while (w->focusProxy())
        w = w->focusProxy();
    return w;
}

// The key a character's press is, and the text a key gives, as a keyboard of this platform has them.
Qt::Key key_of(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 'a' && u <= 'z')
        return Qt::Key(u - 'a' + 'A');
    if (u >= 0x20 && u < 0x7f)
        return Qt::Key(u);
    switch (u) {
    case '\n':
    case '\r':
        return Qt::Key_Return;
    case '\t':
        return Qt::Key_Tab;
    case '\b':
        return Qt::Key_Backspace;
    default:
        return Qt::Key_unknown;
    }
}

QString key_text(Qt::Key key, Qt::KeyboardModifiers keys) {
    if (keys & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QChar(char16_t((keys & Qt::ShiftModifier) ? key : key - Qt::Key_A + 'a'));
    if (key >= 0x20 && key < 0x7f)
        return QChar(char16_t(key));
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("\r");
    case Qt::Key_Tab:
        return QStringLiteral("\t");
    case Qt::Key_Backspace:
        return QStringLiteral("\b");
    case Qt::Key_Escape:
        return QStringLiteral("\x1b");
    case Qt::Key_Delete:
        return QStringLiteral("\x7f");
    default:
        return {};
    }
}

reply type(const wire::request& r) {
    takes(r, {"target", "text"});
    QPointer<QWidget> to(key_target(r));
    const std::string* text = r.arg("text");
    if (!text)
        fail(QStringLiteral("'type' needs text="));
    return {true, {}, [to, text = qs(*text)] {
                for (QChar c : text) {
                    if (!to)
                        return;
                    QTest::sendKeyEvent(QTest::Click, to.data(), key_of(c), QString(c), Qt::NoModifier);
                }
            }};
}

reply key(const wire::request& r) {
    takes(r, {"target", "key"});
    QPointer<QWidget> to(key_target(r));
    const QString name = required(r, "key");
    const QKeySequence sequence = QKeySequence::fromString(name, QKeySequence::PortableText);
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown || sequence[0].key() == 0)
        fail(QStringLiteral("'%1' is not one key (e.g. Return, Ctrl+A, Shift+F10)").arg(name));
    const Qt::Key code = sequence[0].key();
    const Qt::KeyboardModifiers keys = sequence[0].keyboardModifiers();
    return {true, {}, [to, code, keys] {
                if (to)
                    QTest::sendKeyEvent(QTest::Click, to.data(), code, key_text(code, keys), keys);
            }};
}

// ---- Menus ----

QAction* entry(QWidget* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->isVisible() && !a->isSeparator() && (a->text() == text || plain(a->text()) == text))
            return a;
    fail(QStringLiteral("the menu holds no entry '%1'").arg(text));
}

// Opens the menus on the way as a user does (each shows at once), then picks the last entry with Return:
// the menus close and a menu's exec() gives that entry back, as when the user chose it.
reply menu(const wire::request& r) {
    takes(r, {"target", "entry"});
    const QString path = optional(r, "target");
    const QStringList names = steps(required(r, "entry"));
    QWidget* at = nullptr;
    if (path.isEmpty()) {
        at = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!at)
            fail(QStringLiteral("no menu is open"));
    } else {
        QWidget* w = target(path);
        if (qobject_cast<QMenu*>(w) || qobject_cast<QMenuBar*>(w))
            at = w;
        else if (auto* bar = w->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly))
            at = bar;
        else if (auto* bar = w->findChild<QMenuBar*>())
            at = bar;
        else
            fail(QStringLiteral("'%1' is neither a menu nor a window with a menu bar").arg(path));
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        QAction* a = entry(at, names[i]);
        if (!a->isEnabled())
            fail(QStringLiteral("the entry '%1' is disabled").arg(names[i]));
        const bool last = i + 1 == names.size();
        if (!last) {
            if (!a->menu())
                fail(QStringLiteral("the entry '%1' opens no menu").arg(names[i]));
            if (auto* bar = qobject_cast<QMenuBar*>(at))
                bar->setActiveAction(a);
            else
                static_cast<QMenu*>(at)->setActiveAction(a);
            at = a->menu();
            if (!at->isVisible())
                fail(QStringLiteral("the menu of '%1' did not open").arg(names[i]));
            continue;
        }
        if (a->menu())
            fail(QStringLiteral("the entry '%1' opens a menu; name an entry in it").arg(names[i]));
        QPointer<QAction> chosen(a);
        QPointer<QWidget> in(at);
        return {true, {}, [chosen, in] {
                    if (!chosen || !in)
                        return;
                    if (auto* m = qobject_cast<QMenu*>(in.data())) {
                        m->setActiveAction(chosen);
                        QTest::sendKeyEvent(QTest::Click, m, Qt::Key_Return, key_text(Qt::Key_Return, {}),
                                            {});
                    } else {
                        chosen->activate(QAction::Trigger); // an entry of the bar itself
                    }
                }};
    }
    fail(QStringLiteral("an empty entry"));
}

// ---- Drags ----

QString action_name(Qt::DropAction a) {
    switch (a) {
    case Qt::CopyAction:
        return QStringLiteral("copy");
    case Qt::MoveAction:
        return QStringLiteral("move");
    case Qt::LinkAction:
        return QStringLiteral("link");
    default:
        return QStringLiteral("none");
    }
}

// A QDrag runs a loop of the platform's own, which offscreen never delivers to widgets; instead the data
// comes from the source view's model as the view's own drag takes it, and the target gets the enter, move
// and drop events that the window would give it. The proposed action is what a drag proposes for the keys
// held (modifiers=): copy when the model allows it, move with Shift, link with Alt. As after the view's
// own drag, a drop taken as a move removes the row from the source. The events carry no source object
// (QDropEvent::source() is null), so a drop into the view it came from is seen as one from outside. With
// later=1 the answer comes before the enter, so that a target that waits on entering (a remote call)
// holds no test; a refusal is then told on standard error.
reply drag(const wire::request& r) {
    takes(r, {"source", "item", "target", "at", "onto", "modifiers", "later"});
    const QString source_path = required(r, "source");
    QAbstractItemView* source = view_of(target(source_path), source_path);
    QAbstractItemModel* model = source->model();
    const QString item_path = required(r, "item");
    const QModelIndex dragged = item(source, item_path);
    shown_item(source, dragged, item_path);
    QModelIndexList indexes;
    const QList<int> columns = shown_columns(source);
    for (int c : columns) {
        const QModelIndex i = dragged.siblingAtColumn(c);
        if (i.isValid() && (model->flags(i) & Qt::ItemIsDragEnabled))
            indexes << i;
    }
    if (indexes.isEmpty() || !source->dragEnabled())
        fail(QStringLiteral("the item '%1' cannot be dragged").arg(item_path));
    std::shared_ptr<QMimeData> data(model->mimeData(indexes));
    if (!data)
        fail(QStringLiteral("the model gives no data for '%1'").arg(item_path));
    Qt::DropActions actions = model->supportedDragActions();
    if (source->dragDropMode() == QAbstractItemView::InternalMove)
        actions = Qt::MoveAction;

    const QString target_path = required(r, "target");
    QWidget* t = target(target_path);
    const Qt::KeyboardModifiers keys = modifiers(optional(r, "modifiers"));
    QPoint pos;
    QWidget* receiver = nullptr;
    if (const QString onto = optional(r, "onto"); !onto.isEmpty()) {
        QAbstractItemView* view = view_of(t, target_path);
        pos = shown_item(view, item(view, onto), onto).center();
        receiver = under(view->viewport(), pos);
    } else {
        const QString at = optional(r, "at");
        pos = at.isEmpty() ? t->rect().center() : point(at);
        receiver = under(t, pos);
    }
    while (receiver && !(receiver->acceptDrops() && receiver->isEnabled())) {
        if (receiver->isWindow())
            receiver = nullptr;
        else {
            pos = receiver->mapToParent(pos);
            receiver = receiver->parentWidget();
        }
    }
    if (!receiver)
        fail(QStringLiteral("nothing takes drops at '%1'").arg(target_path));

    QPointer<QWidget> to(receiver);
    QPersistentModelIndex from(dragged);
    QPointer<QAbstractItemModel> from_model(model);
    // The enter and the move that follows it, taken when the enter was, with its action: the action the
    // target takes, or IgnoreAction after a leave.
    const auto enter = [to, pos, actions, data, keys]() -> Qt::DropAction {
        if (!to)
            return Qt::IgnoreAction;
        QDragEnterEvent entered(pos, actions, data.get(), Qt::LeftButton, keys);
        QApplication::sendEvent(to, &entered);
        QDragMoveEvent move(pos, actions, data.get(), Qt::LeftButton, keys);
        if (entered.isAccepted() && entered.dropAction() != Qt::IgnoreAction &&
            (actions & entered.dropAction())) {
            move.setDropAction(entered.dropAction());
            move.accept();
        }
        if (!to)
            return Qt::IgnoreAction;
        QApplication::sendEvent(to, &move);
        const Qt::DropAction action = move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
        if (action == Qt::IgnoreAction && to) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(to, &leave);
        }
        return action;
    };
    const auto drop = [to, pos, actions, data, keys, from, from_model] {
        if (!to)
            return;
        // As the window gives it: not yet taken, proposing what the keys ask for.
        QDropEvent dropped(pos, actions, data.get(), Qt::LeftButton, keys);
        QApplication::sendEvent(to, &dropped);
        if (dropped.isAccepted() && dropped.dropAction() == Qt::MoveAction && from_model && from.isValid())
            from_model->removeRow(from.row(), from.parent());
    };
    if (optional(r, "later") == "1") {
        const std::string named = target_path.toStdString();
        return {true, "later", [enter, drop, named] {
                    if (enter() != Qt::IgnoreAction)
                        drop();
                    else
                        std::fprintf(stderr, "krxprobe: '%s' refuses the drop\n", named.c_str());
                }};
    }
    const Qt::DropAction action = enter();
    if (action == Qt::IgnoreAction)
        fail(QStringLiteral("'%1' refuses the drop").arg(target_path));
    return {true, action_name(action).toStdString(), drop};
}

// ---- Header sections ----

// The header a target names: a header or its viewport, or a tree's header or a table's horizontal one.
QHeaderView* header_of(QWidget* w, const QString& path) {
    if (auto* header = qobject_cast<QHeaderView*>(w))
        return header;
    if (auto* header = w->parentWidget() ? qobject_cast<QHeaderView*>(w->parentWidget()) : nullptr)
        if (header->viewport() == w)
            return header;
    if (auto* tree = qobject_cast<QTreeView*>(w))
        return tree->header();
    if (auto* table = qobject_cast<QTableView*>(w))
        return table->horizontalHeader();
    fail(QStringLiteral("'%1' has no header").arg(path));
}

// A shown section by its text: its logical index.
int section_named(QHeaderView* header, const QString& text) {
    for (int v = 0, n = header->count(); v < n; ++v) {
        const int logical = header->logicalIndex(v);
        if (!header->isSectionHidden(logical) && section_text(header, logical) == text) {
            if (!header->viewport()->rect().intersects(section_rect(header, logical)))
                fail(QStringLiteral("the section '%1' is not shown").arg(text));
            return logical;
        }
    }
    fail(QStringLiteral("the header has no section '%1'").arg(text));
}

// Drags a section of a header onto another as a user does with the mouse: pressed in its middle, moved
// in small steps with the button held, released over the other section on its far side, where the
// header puts the dragged section in the other's place. The events go to the header's viewport (the
// press's widget keeps the mouse, as in a window) and the header's own handling moves the section.
reply move_section(const wire::request& r) {
    takes(r, {"target", "section", "onto"});
    const QString path = required(r, "target");
    QHeaderView* header = header_of(target(path), path);
    if (!header->isVisible())
        fail(QStringLiteral("the header of '%1' is not shown").arg(path));
    if (!header->sectionsMovable())
        fail(QStringLiteral("the sections of '%1' cannot be moved").arg(path));
    const QString dragged_text = required(r, "section");
    const QString onto_text = required(r, "onto");
    const int dragged = section_named(header, dragged_text);
    const int onto = section_named(header, onto_text);
    if (dragged == onto)
        fail(QStringLiteral("the section '%1' is dropped onto itself").arg(onto_text));
    const bool horizontal = header->orientation() == Qt::Horizontal;
    const bool forward = header->visualIndex(onto) > header->visualIndex(dragged);
    const QRect from = section_rect(header, dragged) & header->viewport()->rect();
    const QRect over = section_rect(header, onto);
    const int across = horizontal ? from.center().y() : from.center().x();
    auto at = [horizontal, across](int along) {
        return horizontal ? QPoint(along, across) : QPoint(across, along);
    };
    const int start = horizontal ? from.center().x() : from.center().y();
    const int first = horizontal ? over.left() : over.top();
    const int size = horizontal ? over.width() : over.height();
    const int end = first + (forward ? size * 3 / 4 : size / 4);
    if (!header->viewport()->rect().contains(at(end)))
        fail(QStringLiteral("the section '%1' is not shown").arg(onto_text));
    QPointer<QWidget> port(header->viewport());
    return {true, {}, [port, from = at(start), to = at(end)] {
                press_move_release(port, Qt::LeftButton, {}, from, to);
            }};
}

// ---- Windows ----

reply close(const wire::request& r) {
    takes(r, {"target"});
    QPointer<QWidget> w(target(required(r, "target"))->window());
    return {true, {}, [w] {
                if (w)
                    w->close();
            }};
}

} // namespace

void number_windows_as_shown() {
    struct numbering final : QObject {
        using QObject::QObject;
        qulonglong next = 0;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow() &&
                !o->property(shown_order).isValid())
                o->setProperty(shown_order, ++next);
            return false;
        }
    };
    qApp->installEventFilter(new numbering(qApp));
}

reply run(const wire::request& r) {
    struct verb {
        std::string_view name;
        reply (*run)(const wire::request&);
    };
    static constexpr verb verbs[] = {
        {"dump", dump},
        {"grab", grab},
        {"click", click},
        {"type", type},
        {"key", key},
        {"menu", menu},
        {"drag", drag},
        {"close", close},
        {"items", items},
        {"count", count},
        {"move-section", move_section},
        {"hover", hover},
        {"wheel", wheel},
        {"mouse-drag", mouse_drag},
    };
    try {
        if (r.verb == "ping")
            return {true, std::to_string(::getpid()), {}};
        for (const verb& v : verbs)
            if (v.name == r.verb)
                return v.run(r);
        return {false, "no request '" + r.verb + "'", {}};
    } catch (const failure& f) {
        return {false, f.text, {}};
    }
}

} // namespace krx::qt::probe
