// What the 5.4 pages' widget tests share: controls driven by id on a window of the Qt backend, the
// refusal pop-up, image bytes as hexadecimal.
#pragma once

#include <krx/qt/testing/qt_test.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>

namespace tuneboard::sheet_driver {

using krx::qt::testing::help_popup;
using krx::qt::testing::when;
using krx::qt::testing::when_modal;

// The active modal window when its title or object name is name.
inline QWidget* modal_titled(const QString& name) {
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal->isVisible() && (modal->windowTitle() == name || modal->objectName() == name)
               ? modal
               : nullptr;
}

// Runs act on the window titled (or named) name once it is the modal one.
inline void when_titled(const QString& name, std::function<void(QWidget*)> act) {
    when([name] { return modal_titled(name) != nullptr; },
         [name, act = std::move(act)] { act(modal_titled(name)); });
}

inline void press(QWidget* window, const char* button) {
    QTest::mouseClick(krx::qt::testing::find<QPushButton>(QString::fromLatin1(button), window),
                      Qt::LeftButton);
}

// Typed into an edit or an IP address control ("a.b.c.d"); "#n" chooses item n of a list (-1: none);
// no text clicks the control on its mark.
struct act {
    int id;
    const char* text = nullptr;
};

inline void play(QWidget* window, const act& a) {
    QWidget* widget = krx::qt::testing::control(window, a.id);
    if (!widget) {
        ADD_FAILURE() << "no control " << a.id;
        return;
    }
    if (!a.text) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(6, widget->height() / 2));
        return;
    }
    const QString text = QString::fromLatin1(a.text);
    if (auto* list = qobject_cast<QComboBox*>(widget)) {
        list->setCurrentIndex(text.mid(1).toInt());
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);
        return;
    }
    const QStringList octets = text.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i)
        if (auto* octet = widget->findChild<QLineEdit*>(QStringLiteral("octet%1").arg(i)))
            octet->setText(octets.value(i));
}

// As play, a list's choice also reported as the user's (its activated signal), for pages that follow it.
inline void play_chosen(QWidget* window, const act& a) {
    auto* list = a.text ? qobject_cast<QComboBox*>(krx::qt::testing::control(window, a.id)) : nullptr;
    if (!list) {
        play(window, a);
        return;
    }
    const int item = QString::fromLatin1(a.text).mid(1).toInt();
    list->setCurrentIndex(item);
    emit list->activated(item);
}

// The id of the control of window that the shown refusal pop-up stands under (centred, 4 pixels below
// it); 0 when no pop-up shows or it stands under none.
inline int popup_field(QWidget* window) {
    QLabel* popup = help_popup();
    if (!popup)
        return 0;
    const QRect shown = popup->geometry();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const int id = w->objectName().toInt();
        if (id <= 0 || !w->isVisible())
            continue;
        const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (std::abs(r.center().x() - shown.center().x()) <= 4 && std::abs(r.bottom() + 5 - shown.top()) <= 4)
            return id;
    }
    return 0;
}

inline std::string hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Bytes expected at an offset, as hexadecimal.
struct byte_check {
    std::size_t offset;
    std::size_t length;
    const char* bytes;
};

inline bool enabled(QWidget* window, int id) {
    return krx::qt::testing::control(window, id)->isEnabled();
}
inline bool checked(QWidget* window, int id) {
    return krx::qt::testing::control<QAbstractButton>(window, id)->isChecked();
}

} // namespace tuneboard::sheet_driver
