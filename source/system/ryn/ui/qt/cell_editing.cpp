/*
 * Gives a list drawn by Qt its in-place cell editors. A filter object on the list's viewport owns
 * a text editor and a drop-down editor and registers both with the control. Left presses travel
 * from the filter to the control as row and column; keys and loss of focus travel from the editors
 * to the control. The control must outlive the filter object, whose destructor still calls it.
 */
#include "cell_editing.h"

#include <krx/qt/cell_editor.h>
#include <krx/qt/window.h>
#include <win/commctrl.h>

#include <QEvent>
#include <QMouseEvent>
#include <QTreeWidget>

namespace ryn_ui::qt {

namespace {

using panekit::CCustomListViewCtrl;

// panekit's editor face over one of krxqt's editors.
class editor final : public panekit::cell_editor {
public:
    editor(krx::qt::cell_editor::kind kind, CCustomListViewCtrl& control) : m_editor(kind) {
        // The result is the control's own answer to the key; a key outside these three reports
        // false.
        m_editor.on_key = [&control](krx::qt::cell_editor::key k) {
            switch (k) {
            case krx::qt::cell_editor::key::enter:
                return control.key_down(CCustomListViewCtrl::key::enter);
            case krx::qt::cell_editor::key::escape:
                return control.key_down(CCustomListViewCtrl::key::escape);
            case krx::qt::cell_editor::key::tab:
                return control.key_down(CCustomListViewCtrl::key::tab);
            }
            return false;
        };
        m_editor.on_focus_lost = [&control] { control.focus_lost(); };
    }
    void begin(HWND list, int row, int column, std::u16string_view text) override {
        m_editor.begin(list, row, column, text);
    }
    std::u16string text(std::size_t capacity) const override { return m_editor.text(capacity); }
    void end() override { m_editor.end(); }
    void set_entries(std::vector<std::u16string> entries) override {
        m_editor.set_entries(std::move(entries));
    }

private:
    krx::qt::cell_editor m_editor;
};

// The presses on the list's cells, and the editors, owned by the list's viewport.
class hand final : public QObject {
public:
    hand(QTreeWidget* list, CCustomListViewCtrl& control)
        : QObject(list->viewport()), m_list(list), m_control(control),
          m_text(krx::qt::cell_editor::kind::text, control),
          m_combo(krx::qt::cell_editor::kind::drop_down, control) {
        control.set_editors(&m_text, &m_combo);
        list->viewport()->installEventFilter(this);
    }
    // The control holds plain pointers to the two members, so they are withdrawn before the
    // members are destroyed.
    ~hand() override { m_control.set_editors(nullptr, nullptr); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress ||
            static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return QObject::eventFilter(watched, event);
        const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
        // A press on a row's check box turns the box, never opens an editor.
        const QPoint client = point + m_list->viewport()->geometry().topLeft();
        // The hit test wants coordinates of the whole list, while the press is relative to the
        // viewport. With the viewport at (0, 24), a press at (10, 5) is tested at (10, 29).
        LVHITTESTINFO hit{POINT{client.x(), client.y()}, 0, 0, 0, 0};
        SendMessageW(krx::qt::window_of(m_list), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.flags == LVHT_ONITEMSTATEICON)
            return QObject::eventFilter(watched, event);
        const QModelIndex at = m_list->indexAt(point);
        // A press beside the rows is passed on as row -1. When the control takes the press, the
        // filter returns true and the list does not see it.
        return m_control.click(at.isValid() ? at.row() : -1, at.isValid() ? at.column() : 0) ||
               QObject::eventFilter(watched, event);
    }

private:
    QTreeWidget* m_list;
    CCustomListViewCtrl& m_control;
    editor m_text;
    editor m_combo;
};

} // namespace

void give_cell_editing(CCustomListViewCtrl& control) {
    // The viewport is the new object's parent and deletes it, so no pointer is kept. A control
    // whose widget is not a QTreeWidget is left without editors.
    if (auto* list = qobject_cast<QTreeWidget*>(krx::qt::widget_of(control.list())))
        new hand(list, control);
}

} // namespace ryn_ui::qt
