// The Qt shell offscreen: the tray icon's texts and clicks, and both dialogs drawn by the Qt backend.
#include "tray_icon.h"

#include <linkboss/dialogs.h>
#include <linkboss/settings.h>

#include <krx/qt/testing/qt_test.h>
#include <win/registry.h>
#include <win/winuser.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace shell_tests {

using namespace linkboss;
using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::process_until;
using krx::qt::testing::when;

QWidget* modal() {
    return QApplication::activeModalWidget();
}

struct posted {
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_USER)
            heard.emplace_back(wParam, lParam);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    static inline std::vector<std::pair<WPARAM, LPARAM>> heard;
};

TEST(LinkbossShell, TrayIconShowsTheWindowsTextsAndPostsItsClicks) {
    app();
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &posted::procedure;
    window_class.lpszClassName = u"LinkbossShellLog";
    RegisterClassW(&window_class);
    HWND log =
        CreateWindowExW(0, u"LinkbossShellLog", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(log, nullptr);
    bool quitted = false;
    {
        tray_icon tray([&] { quitted = true; });
        tray.set_window(log);
        tray.add(u"Tarnwick Management System\nDisconnected");
        EXPECT_TRUE(tray.icon().isVisible());
        EXPECT_FALSE(tray.icon().icon().isNull());
        EXPECT_EQ(tray.icon().toolTip(), QStringLiteral("Tarnwick Management System\nDisconnected"));
        tray.set_tip(u"KRX: ryn:\\\\myhost\nLocal: active");
        EXPECT_EQ(tray.icon().toolTip(), QStringLiteral("KRX: ryn:\\\\myhost\nLocal: active"));
        tray.show_balloon(u"KRX Server Status Change", u"Local server activated.", 1, 15000);

        // A double click opens a console, the context click the menu; a single click does nothing.
        emit tray.icon().activated(QSystemTrayIcon::Trigger);
        emit tray.icon().activated(QSystemTrayIcon::Context);
        emit tray.icon().activated(QSystemTrayIcon::DoubleClick);
        emit tray.icon().activated(QSystemTrayIcon::Context);
        ASSERT_TRUE(process_until([] { return posted::heard.size() >= 3; }));
        EXPECT_EQ(posted::heard, (std::vector<std::pair<WPARAM, LPARAM>>{{tray_notify, mouse_right_down},
                                                                         {tray_notify, mouse_double_click},
                                                                         {tray_notify, mouse_right_down}}));
        tray.remove();
        EXPECT_FALSE(tray.icon().isVisible());
        tray.quit();
    }
    EXPECT_TRUE(quitted);
    DestroyWindow(log);
}

TEST(LinkbossShell, DialogsAreDrawnWholeAndTheRefusalShowsBesideItsField) {
    app();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Tarnwick\\KRX\\3.0", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string list = u"b,a,c";
    RegSetValueExW(key, u"ServerList", 0, REG_SZ, reinterpret_cast<const BYTE*>(list.c_str()),
                   static_cast<DWORD>((list.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);

    QStringList offered;
    when([] { return modal() && control<QComboBox>(modal(), 1000); },
         [&] {
             QWidget* d = modal();
             EXPECT_EQ(d->windowTitle(), QStringLiteral("Connect"));
             auto* servers = control<QComboBox>(d, 1000);
             for (int i = 0; i < servers->count(); ++i)
                 offered << servers->itemText(i);
             EXPECT_EQ(servers->currentText(), QStringLiteral("b"));
             EXPECT_FALSE(krx::qt::testing::save_grab(d, "linkboss_connect").empty());
             QTest::mouseClick(control<QPushButton>(d, IDOK), Qt::LeftButton);
         });
    std::u16string chosen;
    EXPECT_EQ(run_connect_dialog(nullptr, chosen), IDOK);
    EXPECT_EQ(chosen, u"b");
    // Every stored server is offered (the backends keep CBS_SORT lists in the order they are filled).
    offered.sort();
    EXPECT_EQ(offered, (QStringList{"a", "b", "c"}));

    alarm_settings settings{1, 5000, u"/opt/krx/sounds\\Alarm.wav"};
    QString refusal;
    when([] { return modal() && control<QLineEdit>(modal(), 1004); },
         [&] {
             QWidget* d = modal();
             EXPECT_EQ(d->windowTitle(), QStringLiteral("Properties"));
             EXPECT_TRUE(control<QCheckBox>(d, 1005)->isChecked());
             EXPECT_EQ(control<QLineEdit>(d, 1002)->text(), QStringLiteral("/opt/krx/sounds\\Alarm.wav"));
             auto* timer = control<QLineEdit>(d, 1004);
             timer->selectAll();
             QTest::keyClicks(timer, QStringLiteral("0"));
             QTest::mouseClick(control<QPushButton>(d, IDOK), Qt::LeftButton);
             refusal = control<QLabel>(d, 1006)->text();
             EXPECT_FALSE(krx::qt::testing::save_grab(d, "linkboss_properties").empty());
             QTest::mouseClick(control<QPushButton>(d, IDCANCEL), Qt::LeftButton);
         });
    EXPECT_EQ(run_properties_dialog(nullptr, settings), IDCANCEL);
    EXPECT_EQ(refusal, QStringLiteral("Enter a period of 1 ms or more."));
    EXPECT_EQ(settings.timer, 5000u);
    RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Tarnwick\\KRX\\3.0");
}

} // namespace shell_tests
