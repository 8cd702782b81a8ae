/*
 * Lays a line edit or a drop-down over one cell of a report list. begin() places, fills and
 * focuses the editor; an event filter then passes Enter, Escape, Tab and the loss of focus to the
 * callbacks on_key and on_focus_lost. None of these ends the edit here: the code behind the
 * callbacks has to read text() and call end(). The editor widget is only hidden between edits and
 * is used again while the list stays the same.
 */
#include <krx/qt/cell_editor.h>
#include <krx/qt/window.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTreeWidget>

namespace krx::qt {

namespace {

QString qs(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Keys and the loss of focus of the editor, handed to the editor's owner.
class editor_filter final : public QObject {
public:
    explicit editor_filter(cell_editor& owner) : m_owner(owner) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(event)->key();
            cell_editor::key which{};
            if (k == Qt::Key_Return || k == Qt::Key_Enter)
                which = cell_editor::key::enter;
            else if (k == Qt::Key_Escape)
                which = cell_editor::key::escape;
            else if (k == Qt::Key_Tab || k == Qt::Key_Backtab)
                which = cell_editor::key::tab;
            else
                return QObject::eventFilter(watched, event);
            // True swallows the key. Without a callback, or when it answers false, the key goes on
            // to the editor itself.
            return m_owner.on_key && m_owner.on_key(which);
        }
        if (event->type() == QEvent::FocusOut && m_owner.shown() && m_owner.on_focus_lost) {
            // A drop-down's own pop-up list takes the focus from it without ending the edit.
            const auto* combo = qobject_cast<QComboBox*>(watched);
            if (!combo || !combo->view()->isVisible())
                m_owner.on_focus_lost();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    cell_editor& m_owner;
};

} // namespace

struct cell_editor::impl {
    kind which;
    std::vector<std::u16string> entries;
    // The list's viewport is the Qt parent and may delete the editor along with the list; the
    // QPointer then turns null, so the destructor and the next begin() do not touch a dead widget.
    QPointer<QWidget> editor;
    std::unique_ptr<editor_filter> filter;
};

cell_editor::cell_editor(kind k) : m(std::make_unique<impl>()) {
    m->which = k;
    m->filter = std::make_unique<editor_filter>(*this);
}

cell_editor::~cell_editor() {
    delete m->editor.data();
}

void cell_editor::set_entries(std::vector<std::u16string> entries) {
    m->entries = std::move(entries);
}

bool cell_editor::begin(HWND list, int row, int column, std::u16string_view text) {
    auto* report = qobject_cast<QTreeWidget*>(widget_of(list));
    if (!report || row < 0 || column < 0 || row >= report->topLevelItemCount() ||
        column >= report->columnCount())
        return false;
    // The item gives the row's top and height, the header the column's left edge and width. Both
    // are in viewport coordinates, scrolling included, and the editor is a child of the viewport.
    const QRect cell = report->visualItemRect(report->topLevelItem(row));
    const int left = report->header()->sectionViewportPosition(column);
    const QRect place(left, cell.top(), report->header()->sectionSize(column), cell.height());
    // An editor made for another list cannot be placed over this one, so it is made anew.
    if (m->editor && m->editor->parentWidget() != report->viewport()) {
        delete m->editor.data();
        m->editor = nullptr;
    }
    if (!m->editor) {
        if (m->which == kind::text)
            m->editor = new QLineEdit(report->viewport());
        else
            m->editor = new QComboBox(report->viewport());
        m->editor->setObjectName(m->which == kind::text ? "cell_text" : "cell_drop_down");
        m->editor->installEventFilter(m->filter.get());
    }
    m->editor->setGeometry(place);
    if (auto* line = qobject_cast<QLineEdit*>(m->editor.data())) {
        line->setText(qs(text));
        line->selectAll();
        line->show();
        line->setFocus();
    } else if (auto* combo = qobject_cast<QComboBox*>(m->editor.data())) {
        combo->clear();
        for (const auto& entry : m->entries)
            combo->addItem(qs(entry));
        // The entry that is the text (in any case) first, else the first one the text begins.
        int chosen = -1;
        // The exact pass runs over all entries before the prefix pass. With "Anyone" and "Any",
        // the text "any" picks the second, while "an" picks the first.
        for (std::size_t i = 0; i < m->entries.size() && chosen < 0; ++i)
            if (qs(m->entries[i]).compare(qs(text), Qt::CaseInsensitive) == 0)
                chosen = static_cast<int>(i);
        for (std::size_t i = 0; i < m->entries.size() && chosen < 0; ++i)
            if (qs(m->entries[i]).startsWith(qs(text), Qt::CaseInsensitive))
                chosen = static_cast<int>(i);
        // A text that matches nothing shows the first entry, and text() then returns that entry,
        // not the text given to begin().
        if (chosen < 0)
            chosen = 0;
        combo->setCurrentIndex(m->entries.empty() ? -1 : chosen);
        combo->show();
        combo->setFocus();
        combo->showPopup();
    }
    return true;
}

std::u16string cell_editor::text(std::size_t capacity) const {
    QString value;
    if (auto* line = qobject_cast<QLineEdit*>(m->editor.data()))
        value = line->text();
    else if (auto* combo = qobject_cast<QComboBox*>(m->editor.data()))
        value = combo->currentText();
    std::u16string out(reinterpret_cast<const char16_t*>(value.utf16()),
                       static_cast<std::size_t>(value.size()));
    // The capacity counts the terminator, as for a character buffer: 8 leaves at most 7
    // characters, and 0 leaves none.
    if (capacity == 0)
        return {};
    if (out.size() > capacity - 1)
        out.resize(capacity - 1);
    return out;
}

// Hides the editor without clearing it, so text() still reads the last value afterwards. With no
// editor there is nothing to do.
void cell_editor::end() {
    if (!m->editor)
        return;
    if (auto* combo = qobject_cast<QComboBox*>(m->editor.data()))
        combo->hidePopup();
    m->editor->hide();
}

bool cell_editor::shown() const {
    return m->editor && m->editor->isVisible();
}

} // namespace krx::qt
