// Widget tests: one offscreen application for the test program (made on first use, on the test's thread),
// and widgets found by object name (a control's name is its id).
#pragma once

#include <krx/qt/application.h>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

class QImage;
class QLabel;

namespace krx::qt::testing {

// The program's application; QT_QPA_PLATFORM must be offscreen (krx_add_qt_test sets it).
application& app();

// Runs Qt's events, the queue and the bound calls until condition holds (bounded, generously); false when
// it still does not.
bool process_until(const std::function<bool()>& condition, int timeout_ms = 60000);

// Plays the user once ready() holds: polled from the thread's loops (a modal dialog's too), then act() runs
// once. The polling timer, gone once act has run; deleting it earlier calls act off.
QPointer<QTimer> when(std::function<bool()> ready, std::function<void()> act);

// As when, for a widget: act(w) runs once found() gives a widget w.
QPointer<QTimer> when(std::function<QWidget*()> found, std::function<void(QWidget*)> act);

// act(modal) once a modal window other than outer (null: any) is the active one.
void when_modal(QWidget* outer, std::function<void(QWidget*)> act);

// The active modal window when its title is title; else null.
QWidget* modal(const QString& title);

// The text pop-up (a refusal's or a help text's) while it shows; else null.
QLabel* help_popup();

// The first widget of type T named name under root (or among the top-level widgets when root is null).
template <typename T = QWidget>
T* find(const QString& name, QWidget* root = nullptr);

// A control's widget in a dialog's widget by its id.
template <typename T = QWidget>
T* control(QWidget* dialog, int id) {
    return find<T>(QString::number(id), dialog);
}

// The widgets at the top level that are visible now.
QWidgetList shown_windows();

// Saves a grab of widget as NAME.png under the test program's scratch folder; the path.
std::string save_grab(QWidget* widget, const std::string& name);

// The texts under root that its controls do not show whole, one line each ("id 'text' 162x16 needs
// 171x32"): a label wider than its control on one line, or wrapped past its height; a check box, radio,
// button or group box caption wider than its control; a cell or heading of a list or table wider than
// its column (the last column aside, which the view lets run on, and a column made narrow for marks,
// which a text needs half as wide again). Hidden widgets are skipped.
std::vector<std::string> cut_texts(QWidget* root);

template <typename T>
T* find(const QString& name, QWidget* root) {
    if (root)
        return root->findChild<T*>(name);
    for (QWidget* top : shown_windows()) {
        if (top->objectName() == name)
            if (auto* t = qobject_cast<T*>(top))
                return t;
        if (auto* t = top->findChild<T*>(name))
            return t;
    }
    return nullptr;
}

} // namespace krx::qt::testing
