// The Qt shell offscreen: the tray icon's texts and clicks, and both dialogs drawn by the Qt backend.
#include "tray_icon.h"
#include "wave_sound.h"

#include <linkboss/dialogs.h>
#include <linkboss/settings.h>

#include <krx/qt/testing/qt_test.h>
#include <krx/testing/build_file.h>
#include <krx/testing/scratch.h>
#include <win/text.h>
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

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace shell_tests {

using namespace linkboss;
using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::process_until;
using krx::qt::testing::when;

// Null while no modal dialog is open, so the conditions below test it before they look for a
// control in it.
QWidget* modal() {
    return QApplication::activeModalWidget();
}

// Notes both parameters of every WM_USER message and hands the message on. The list is static
// because a window procedure has no object; it is never emptied, so its contents add up over the
// whole run.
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
        // The callback only sets a flag, so the test can see quit() reach it without ending the
        // application.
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
        // Four activations must give three messages, since Trigger posts none. PostMessageW only
        // queues them, so the test lets events run until they have arrived; comparing the list
        // then checks their order too.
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
    // b stands first here but not in the alphabet, so finding it selected shows that the stored
    // order decides.
    const std::u16string list = u"b,a,c";
    // The size is in bytes with the terminator: (5 + 1) * 2 = 12.
    RegSetValueExW(key, u"ServerList", 0, REG_SZ, reinterpret_cast<const BYTE*>(list.c_str()),
                   static_cast<DWORD>((list.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);

    QStringList offered;
    // Set up before the dialog opens, because run_connect_dialog does not return until the dialog
    // is closed; the click on OK at the end closes it. The condition also asks for the list, so
    // the steps never run before it exists.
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
             // Without the selection the 0 would join the text already there instead of replacing
             // it, and a valid period would not be refused.
             timer->selectAll();
             QTest::keyClicks(timer, QStringLiteral("0"));
             QTest::mouseClick(control<QPushButton>(d, IDOK), Qt::LeftButton);
             // OK must leave the dialog open here: the reason is read from its label and Cancel is
             // clicked afterwards. The text is copied out because it is compared only after the
             // dialog has closed.
             refusal = control<QLabel>(d, 1006)->text();
             EXPECT_FALSE(krx::qt::testing::save_grab(d, "linkboss_properties").empty());
             QTest::mouseClick(control<QPushButton>(d, IDCANCEL), Qt::LeftButton);
         });
    EXPECT_EQ(run_properties_dialog(nullptr, settings), IDCANCEL);
    EXPECT_EQ(refusal, QStringLiteral("Enter a period of 1 ms or more."));
    // The typed 0 was refused and the dialog then cancelled, so the caller's settings must be
    // unchanged.
    EXPECT_EQ(settings.timer, 5000u);
    // Removes the stored list so that later tests and runs do not find it.
    RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Tarnwick\\KRX\\3.0");
}

// The built tone through the real Qt Multimedia backend, named the system's way (backslashes, another
// case): it is read and decoded; on a machine without an audio output (CI) play says so once and the
// bell rings instead, with one where it plays and stop silences it.
TEST(LinkbossShell, TheBuiltToneDecodesAndPlaysOrTellsThatNoAudioOutputExists) {
    app();
    const std::filesystem::path tone = krx::testing::build_file("sounds/Alarm.wav");
    ASSERT_TRUE(std::filesystem::exists(tone)) << tone;
    // The tone's header: 16-bit PCM, mono, 22,050 Hz, 0.6 s.
    {
        std::ifstream in(tone, std::ios::binary);
        // 44 bytes reach to the first sample: 12 for the RIFF header, 24 for the format chunk and
        // 8 for the data chunk's header.
        std::string header(44, '\0');
        in.read(header.data(), 44);
        EXPECT_EQ(header.substr(0, 4), "RIFF");
        EXPECT_EQ(header.substr(8, 8), "WAVEfmt ");
        // The length is given because the text holds zero bytes; without it the string would end
        // at the first one.
        EXPECT_EQ(header.substr(20, 4), std::string("\x01\x00\x01\x00", 4));
        EXPECT_EQ(header.substr(24, 4), std::string("\x22\x56\x00\x00", 4));
        // The literal is split because d and a are hexadecimal digits: in one piece they would be
        // read as part of the escape before them.
        EXPECT_EQ(header.substr(34, 6), std::string("\x10\x00"
                                                    "data",
                                                    6));
        // 0.6 s at 22,050 Hz is 13,230 samples of two bytes: 44 + 26,460 = 26,504 bytes.
        EXPECT_EQ(std::filesystem::file_size(tone), 44u + 2u * 13230u);
    }
    krx::testing::scratch_dir scratch("linkboss-sound");
    std::filesystem::create_directories(scratch.path() + "/Sounds");
    // Stored as Sounds/Alarm.wav but loaded as SOUNDS\alarm.wav, so on a case-sensitive disk the
    // load succeeds only if the path is resolved without regard to case.
    std::filesystem::copy_file(tone, scratch.path() + "/Sounds/Alarm.wav");
    std::vector<std::string> reports;
    wave_sound sound([&](const std::string& why) { reports.push_back(why); });
    sound.load(krx::platform::to_utf16(scratch.path()) + u"\\SOUNDS\\alarm.wav");
    ASSERT_TRUE(process_until([&] { return sound.current() != wave_sound::state::loading; }));
    ASSERT_EQ(sound.current(), wave_sound::state::ready) << sound.error();
    EXPECT_TRUE(sound.error().empty());

    // Another spelling of the same file: load() compares names as text, so this play goes through
    // loading again.
    const std::u16string file = krx::platform::to_utf16(scratch.path()) + u"/Sounds/Alarm.wav";
    sound.play(file);
    if (wave_sound::has_output()) {
        EXPECT_TRUE(process_until([&] { return sound.playing(); })) << sound.error();
        sound.stop();
        EXPECT_TRUE(process_until([&] { return !sound.playing(); }));
        EXPECT_TRUE(reports.empty());
    } else {
        EXPECT_EQ(sound.error(), "no audio output device");
        // Told once, not at every repeat; the decoded sound stays ready for when an output comes.
        sound.play(file);
        EXPECT_EQ(reports, std::vector<std::string>{"no audio output device"});
        EXPECT_EQ(sound.current(), wave_sound::state::ready);
        sound.stop();
    }
}

// Files that cannot sound fail with their reason, told once each, and never leave the sound loading.
TEST(LinkbossShell, AWaveFileThatCannotSoundFailsWithItsReason) {
    app();
    krx::testing::scratch_dir scratch("linkboss-sound");
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(scratch.path() + "/" + name, std::ios::binary) << bytes;
        return scratch.path() + "/" + name;
    };
    const std::string tone_header = [] {
        std::ifstream in(krx::testing::build_file("sounds/Alarm.wav"), std::ios::binary);
        std::string header(44, '\0');
        in.read(header.data(), 44);
        return header;
    }();
    struct bad_file {
        std::string path;
        std::string reason;
    };
    // The tone's header with its format code (offset 20) made 0x55, a compressed form Qt cannot decode.
    std::string compressed = tone_header + std::string(64, '\x01');
    compressed[20] = '\x55';
    // The lengths are made to fit the new file: 64 bytes of data, and 44 + 64 - 8 = 100 for the
    // RIFF size. The file thus passes the check for a whole wave file, and only decoding can fail.
    compressed.replace(40, 4, std::string("\x40\x00\x00\x00", 4));
    compressed.replace(4, 4, std::string("\x64\x00\x00\x00", 4));
    const std::string missing = scratch.path() + "/none.wav";
    const std::string text = write("text.wav", "not a sound at all\n");
    const std::string short_file = write("short.wav", "RIFF");
    // The RIFF header is right, but there is no format or data chunk: the second junk is read as a
    // length that runs far past the end, and the search stops.
    const std::string chunks =
        write("chunks.wav", std::string("RIFF\x20\x00\x00\x00WAVE", 12) + "junkjunkjunk");
    // Qt's decoder would wait for ever on these two.
    const std::string no_samples = write("empty.wav", tone_header);
    // These 100 bytes are fewer than the header announces, so the data chunk is not whole.
    const std::string cut = write("cut.wav", tone_header + std::string(100, '\0'));
    const std::string undecodable = write("compressed.wav", compressed);
    const std::vector<bad_file> cases = {
        {"", "no wave file is set"},
        {missing, "cannot open " + missing},
        {text, text + " is not a wave file"},
        {short_file, short_file + " is not a wave file"},
        {chunks, chunks + " is not a wave file"},
        {no_samples, no_samples + " is not a wave file"},
        {cut, cut + " is not a wave file"},
        {undecodable, undecodable + " cannot be decoded"},
    };
    for (const bad_file& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> reports;
        // 300 ms is the load limit, so a file that Qt neither accepts nor refuses fails soon.
        wave_sound sound([&](const std::string& why) { reports.push_back(why); }, 300);
        const std::u16string file = krx::platform::to_utf16(c.path);
        sound.play(file);
        // Files turned down by the check have failed by now; the compressed one may fail later, by
        // Qt's error or the load limit.
        ASSERT_TRUE(process_until([&] { return sound.current() == wave_sound::state::failed; }));
        EXPECT_EQ(sound.error(), c.reason);
        // The name is unchanged and its load has failed, so this play only rings the bell and adds
        // no second report.
        sound.play(file);
        EXPECT_EQ(reports, std::vector<std::string>{c.reason});
        EXPECT_FALSE(sound.playing());
    }
}

} // namespace shell_tests
