#include <tuneboard/ui/dialog_page.h>
#include <tuneboard/ui/editor_dialog.h>

#include <krx/qt/window.h>
#include <krx/ui/dialog.h>
#include <win/text.h>

#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidget>

#include <array>

namespace tuneboard::ui {
namespace {

using krx::ui::control_kind;

constexpr std::array editor_controls{
    krx::ui::control_template{control_kind::label, editor_ids::title, u"", 0, 124, 7, 240, 14},
    krx::ui::control_template{control_kind::label, editor_ids::page_area, u"", 0, 124, 26, 240, 200},
    krx::ui::control_template{control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 258, 233, 50,
                              14},
    krx::ui::control_template{control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 314, 233, 50, 14},
};
constexpr krx::ui::dialog_template editor_template{
    u"Configuration Editor", DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 371, 254,
    editor_controls};
// The same with the etched lines: between the tree and the page, and above OK and Cancel.
constexpr std::array etched_editor_controls{
    editor_controls[0],
    editor_controls[1],
    krx::ui::control_template{control_kind::label, -1, u"", SS_ETCHEDVERT, 120, 7, 1, 219},
    krx::ui::control_template{control_kind::label, -1, u"", SS_ETCHEDHORZ, 7, 229, 357, 1},
    editor_controls[2],
    editor_controls[3],
};
constexpr krx::ui::dialog_template etched_editor_template{
    editor_template.caption, editor_template.style, 0, 0, 371, 254, etched_editor_controls};
// The tree's place, in dialog units.
constexpr RECT tree_place{7, 7, 117, 226};

// A tree control that draws nothing, for backends without widgets.
class no_tree final : public tree_control {
public:
    item insert(item, item, const std::string&, bool, std::size_t) override { return &m_token; }
    void remove(item) override {}
    void set_warning(item, bool) override {}
    void expand(item) override {}

private:
    int m_token = 0;
};

// The warning mark: a yellow triangle with a dark border and an exclamation mark, size pixels square (9 in
// the tree, 16 beside a page's field).
QPixmap warning_pixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QPointF corners[] = {{s / 2, 0.5}, {s - 0.5, s - 0.5}, {0.5, s - 0.5}};
    painter.setPen(QColor(64, 48, 0));
    painter.setBrush(QColor(255, 215, 0));
    painter.drawPolygon(corners, 3);
    painter.drawLine(QPointF(s / 2, s * 0.35), QPointF(s / 2, s * 0.65));
    painter.drawPoint(QPointF(s / 2, s * 0.8));
    return pixmap;
}

QIcon warning_mark() {
    return QIcon(warning_pixmap(9));
}

class tree_widget_control final : public tree_control, public QObject {
public:
    tree_widget_control(QTreeWidget* tree, editor_window& window) : m_tree(tree), m_window(&window) {
        m_mark = warning_mark();
        tree->viewport()->installEventFilter(this);
        QObject::connect(tree, &QTreeWidget::currentItemChanged, this,
                         [this](QTreeWidgetItem* now, QTreeWidgetItem*) { selection_changed(now); });
    }

    item insert(item parent, item after, const std::string& label, bool warning, std::size_t node) override {
        QTreeWidgetItem* under = parent ? static_cast<QTreeWidgetItem*>(parent) : m_tree->invisibleRootItem();
        int at = after ? under->indexOfChild(static_cast<QTreeWidgetItem*>(after)) + 1 : 0;
        auto* made = new QTreeWidgetItem;
        made->setText(0, QString::fromStdU16String(krx::platform::from_ansi(label)));
        made->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(node));
        guarded([&] { under->insertChild(at, made); });
        set_warning(made, warning);
        return made;
    }
    void remove(item it) override {
        guarded([&] { delete static_cast<QTreeWidgetItem*>(it); });
        select_current();
    }
    void set_warning(item it, bool warning) override {
        static_cast<QTreeWidgetItem*>(it)->setIcon(0, warning ? m_mark : QIcon());
    }
    void expand(item it) override {
        if (it)
            static_cast<QTreeWidgetItem*>(it)->setExpanded(true);
    }

    // The tree's selection shows the current page.
    void select_current() {
        auto node = m_window->current();
        QTreeWidgetItem* item = nullptr;
        if (node && m_window->tree().at(*node).in_tree)
            item = static_cast<QTreeWidgetItem*>(m_window->tree().at(*node).item);
        guarded([&] { m_tree->setCurrentItem(item); });
    }

private:
    template <class F>
    void guarded(F&& f) {
        bool before = m_quiet;
        m_quiet = true;
        f();
        m_quiet = before;
    }

    static std::size_t node_of(const QTreeWidgetItem* item) {
        return static_cast<std::size_t>(item->data(0, Qt::UserRole).toULongLong());
    }

    // A change that is not the mouse's (keyboard, program) switches at once, or is taken back.
    void selection_changed(QTreeWidgetItem* now) {
        if (m_quiet || !now)
            return;
        m_window->selection_changing(node_of(now), false);
        select_current();
    }

    // A mouse choice takes effect on the button's release, after the current page accepted its fields;
    // presses on the branch marks still open and close nodes.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
            event->type() != QEvent::MouseButtonDblClick)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
            return false;
        const QPoint at = mouse->position().toPoint();
        QTreeWidgetItem* item = m_tree->itemAt(at);
        if (item && at.x() < m_tree->visualItemRect(item).x())
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            m_window->button_pressed();
            if (item)
                m_window->selection_changing(node_of(item), true);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            if (m_window->button_released())
                select_current();
            return true;
        }
        return true;
    }

    QTreeWidget* m_tree;
    editor_window* m_window;
    QIcon m_mark;
    bool m_quiet = false;
};

// A click on a warning icon tells its page, as a static control's click does.
class icon_clicks final : public QObject {
public:
    icon_clicks(QObject* parent, HWND page, int id) : QObject(parent), m_page(page), m_id(id) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease)
            SendMessageW(m_page, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_id), BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(m_page, m_id)));
        return false;
    }

private:
    HWND m_page;
    int m_id;
};

// The pages' warning icons: the yellow triangle, and their clicks.
void draw_markers(dialog_page& p, HWND page_window) {
    for (const warning_marker& m : p.markers()) {
        auto* icon = qobject_cast<QLabel*>(krx::qt::widget_of(GetDlgItem(page_window, m.icon)));
        if (!icon)
            continue;
        icon->setPixmap(warning_pixmap(16));
        icon->installEventFilter(new icon_clicks(icon, page_window, m.icon));
    }
}

struct dialog_state {
    const std::string* caption;
    editor_window* window;
    std::unique_ptr<tree_control> control;
};

std::u16string wide(const std::string& text) {
    return krx::platform::from_ansi(text);
}

void show_title(HWND dialog, const editor_window& window) {
    std::u16string text = wide(window.title());
    SetDlgItemTextW(dialog, editor_ids::title, text.c_str());
}

void open(HWND dialog, dialog_state& state) {
    editor_window& window = *state.window;
    QWidget* face = krx::qt::widget_of(dialog);
    QWidget* area = krx::qt::widget_of(GetDlgItem(dialog, editor_ids::page_area));
    RECT place{};
    QTreeWidget* tree = nullptr;
    if (face && area) {
        if (auto* title = qobject_cast<QLabel*>(krx::qt::widget_of(GetDlgItem(dialog, editor_ids::title)))) {
            QFont bold = title->font();
            bold.setBold(true);
            bold.setPointSize(14);
            title->setFont(bold);
            title->setMinimumHeight(title->sizeHint().height());
        }
        const LONG units = GetDialogBaseUnits();
        const int ux = LOWORD(units), uy = HIWORD(units);
        tree = new QTreeWidget(face);
        tree->setObjectName(QString::number(editor_ids::tree));
        tree->header()->hide();
        tree->setColumnCount(1);
        tree->setGeometry(tree_place.left * ux / 4, tree_place.top * uy / 8,
                          (tree_place.right - tree_place.left) * ux / 4,
                          (tree_place.bottom - tree_place.top) * uy / 8);
        tree->show();
        state.control = std::make_unique<tree_widget_control>(tree, window);
        place = RECT{0, 0, area->width(), area->height()};
        window.on_page_created = [area](page& made, HWND page_window) {
            if (QWidget* w = krx::qt::widget_of(page_window)) {
                w->setParent(area, Qt::Widget);
                w->move(0, 0);
            }
            if (auto* framed = dynamic_cast<dialog_page*>(&made))
                draw_markers(*framed, page_window);
        };
    } else {
        state.control = std::make_unique<no_tree>();
        window.on_page_created = nullptr;
    }
    window.on_page_shown = [dialog, &window] { show_title(dialog, window); };
    window.open(dialog, *state.control, place);
    std::u16string caption = wide(*state.caption);
    SetWindowTextW(dialog, caption.c_str());
    // The first item becomes current, as the tree control selects it when it takes the focus.
    for (std::size_t node = 1; node < window.tree().size(); ++node) {
        if (window.tree().at(node).in_tree && window.tree().at(node).parent == page_tree::root) {
            window.switch_to(node);
            break;
        }
    }
    if (tree) {
        static_cast<tree_widget_control*>(state.control.get())->select_current();
        tree->setFocus();
    }
}

INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<dialog_state*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        open(dialog, *reinterpret_cast<dialog_state*>(lParam));
        return TRUE;
    case WM_HELP:
        return TRUE;
    case WM_COMMAND:
        if (!state || HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        if (LOWORD(wParam) == IDOK) {
            if (state->window->ok())
                EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        if (state) {
            state->window->close();
            state->window->on_page_created = nullptr;
            state->window->on_page_shown = nullptr;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

bool run_editor_dialog(HWND owner, const std::string& caption, editor_window& window, editor_frame frame) {
    dialog_state state{&caption, &window, nullptr};
    INT_PTR result = krx::ui::dialog_box(
        nullptr, frame == editor_frame::etched_lines ? etched_editor_template : editor_template, owner,
        procedure, reinterpret_cast<LPARAM>(&state));
    return result == IDOK;
}

} // namespace tuneboard::ui
