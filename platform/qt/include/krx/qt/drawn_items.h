// The items a widget draws itself, told to accessibility as children without objects of their own: each
// item's name and its rectangle in the widget, read anew whenever they are asked (so that the test probe
// dumps them as rows and clicks them by name).
//
//     krx::qt::tell_drawn_items(widget, QAccessible::Tree, [widget] { return rows_of(widget); });
#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace krx::qt {

struct drawn_item {
    QString name;
    QRect rect; // in the widget
    QAccessible::Role role = QAccessible::ListItem;
};

using drawn_item_source = std::function<std::vector<drawn_item>()>;

// From now on until the widget goes, widget's accessible interface has the role and the items of source
// as its children. Call it before the widget's interface is first asked for.
void tell_drawn_items(QWidget* widget, QAccessible::Role role, drawn_item_source source);

} // namespace krx::qt
