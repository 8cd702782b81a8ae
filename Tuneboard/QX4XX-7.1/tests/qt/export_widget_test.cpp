// The plug-in loaded as pelc loads it (its link in $KRX_ROOT/bin, by the name pelc formats) and called on
// the Qt backend offscreen over a fake unit configuration: the transfer dialog stopped on a bad line, the
// editor window, a changed field stored as the codec writes it, the question before leaving Tarnwick mode.
#include <tuneboard/ui/testing/fake_unit.h>
#include <tuneboard/qx71.h>
#include <krx/testing/build_file.h>

#include <krx/platform/library.h>
#include <krx/qt/testing/qt_test.h>
#include <win/library.h>
#include <win/text.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace tuneboard {
namespace {

using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::modal;
using edit_configuration_fn = HRESULT (*)(HWND, const char*, IUnitConfigEx*);

// Runs the steps in order, each once its window is the modal one.
void script(std::vector<std::function<bool()>> steps) {
    // The caller sets the script up and goes on at once. The ticks then come from the event loops
    // that the dialogs themselves run inside EditConfiguration.
    auto* timer = new QTimer(&app().qt());
    // The count lives behind a shared pointer because the lambda is not mutable: a captured plain
    // number could not be advanced from one tick to the next.
    auto next = std::make_shared<std::size_t>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, next, steps = std::move(steps)] {
        // The tick after the last step ends the script. deleteLater is used since the timer may
        // not be destroyed inside its own signal.
        if (*next >= steps.size()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        // A step that returns false has not found its window yet and is tried again on the next
        // tick, so it must check for the window before it acts. The count moves on only after a
        // step returns true, so a step must not wait for a window that a later step is to close.
        if (steps[*next]())
            ++*next;
    });
    timer->start(10);
}

class TuneboardEditorPlugin : public ::testing::Test {
protected:
    // A fatal assertion here skips the test body, but TearDown still runs, which is why the
    // pointers below start as null.
    void SetUp() override {
        app();
        const char* root = std::getenv("KRX_ROOT");
        ASSERT_NE(root, nullptr);
        std::filesystem::create_directories(std::filesystem::path(root) / "bin");
        std::filesystem::path link = std::filesystem::path(root) / "bin" / "Tuneboard-QX4XX-7.1.so";
        std::error_code ignored;
        // create_symlink fails if the name is taken, so a link left by an earlier run goes first.
        // Removing it leaves the library it points to alone, and the error code overload keeps a
        // failed removal from throwing.
        std::filesystem::remove(link, ignored);
        std::filesystem::create_symlink(KRX_EDITOR_LIBRARY, link);
        // The name is in Windows form, with backslashes and .dll, while the link made above ends
        // in .so. The load succeeds only if LoadLibraryW maps one to the other.
        std::u16string name = krx::platform::to_utf16(root) + u"\\bin\\Tuneboard-QX4XX-7.1.dll";
        module = LoadLibraryW(name.c_str());
        ASSERT_NE(module, nullptr) << krx::platform::to_utf8(krx::platform::last_load_error());
        // The cast is unchecked: edit_configuration_fn must match the exported function's real
        // signature, or the calls below are undefined.
        edit = reinterpret_cast<edit_configuration_fn>(GetProcAddress(module, "EditConfiguration"));
        ASSERT_NE(edit, nullptr);
    }
    void TearDown() override {
        if (module)
            FreeLibrary(module);
    }

    HMODULE module = nullptr;
    edit_configuration_fn edit = nullptr;
    testing::fake_unit unit;
};

// Searches the top level only and compares the whole label. The test uses the null result to show
// that a page has left the tree.
QTreeWidgetItem* top_item(QTreeWidget* tree, const QString& label) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == label)
            return tree->topLevelItem(i);
    return nullptr;
}

TEST_F(TuneboardEditorPlugin, ReadsSkipsEditsAndStoresTheCodecsText) {
    const std::string text =
        "Param File\r\nPARAM_MODEL_NUM#0 = 52:1:1:QX410L\r\nTARNWICK_ENABLE#0 = Enabled\r\n"
        "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub\r\nBOGUS#0 = 1\r\n";
    unit.files[u"Param File"] = text;
    QString status;
    int questions = 0;
    // The script has to be in place before edit is called, because edit returns only after the
    // windows are closed.
    script({
        [&] {
            QWidget* transfer = modal(QStringLiteral("Reading Text File"));
            if (!transfer)
                return false;
            status = control<QLabel>(transfer, 1246)->text();
            EXPECT_EQ(control<QListWidget>(transfer, 1248)->currentRow(), 4);
            EXPECT_EQ(control<QPushButton>(transfer, IDOK)->text(), QStringLiteral("Skip"));
            krx::qt::testing::save_grab(transfer, "plugin_transfer_stopped");
            // The button with the id IDOK reads Skip while the transfer is stopped, so this click
            // passes over the bad line and lets the reading finish.
            QTest::mouseClick(control<QWidget>(transfer, IDOK), Qt::LeftButton);
            return true;
        },
        [&] {
            QWidget* editor = modal(QStringLiteral("QX410L Configuration"));
            if (!editor)
                return false;
            auto* tree = control<QTreeWidget>(editor, 1000);
            // The Working Mode page: Router - Hub leaves Tarnwick mode.
            EXPECT_NE(top_item(tree, QStringLiteral("Tarnwick")), nullptr);
            QWidget* router_hub = nullptr;
            // Widgets carry their control id as object name, and an id can occur on several pages,
            // so only a widget visible within the editor counts.
            for (QWidget* w : editor->findChildren<QWidget*>(QStringLiteral("1082")))
                if (w->isVisibleTo(editor))
                    router_hub = w;
            EXPECT_NE(router_hub, nullptr);
            QTest::mouseClick(router_hub, Qt::LeftButton, {}, QPoint(6, router_hub->height() / 2));
            // The tree follows the click at once, before OK and before the question is asked.
            EXPECT_EQ(top_item(tree, QStringLiteral("Tarnwick")), nullptr);
            krx::qt::testing::save_grab(editor, "plugin_editor_router_hub");
            QTest::mouseClick(control<QWidget>(editor, IDOK), Qt::LeftButton);
            return true;
        },
        [&] {
            // The cast gives null both when no such window is modal and when it is not a message
            // box, so one check covers both.
            auto* box = qobject_cast<QMessageBox*>(modal(QStringLiteral("Warning")));
            if (!box)
                return false;
            ++questions;
            EXPECT_EQ(box->text(), QStringLiteral("Are you sure you want to leave Tarnwick mode?"));
            box->button(QMessageBox::Ok)->click();
            return true;
        },
    });
    EXPECT_EQ(edit(nullptr, "Configuration", &unit), S_OK);
    // The status was copied out during the step, as the label belongs to the transfer dialog.
    EXPECT_EQ(status, QStringLiteral("BOGUS: Unrecognized option in Param File at line 5."));
    EXPECT_EQ(questions, 1);
    ASSERT_EQ(unit.puts, 1);
    // The expected text is built from the factory settings plus the three known lines, with the
    // mode already changed, so settings absent from the input are compared too.
    configuration expected(qx71::definition(), load_factory_settings());
    ASSERT_FALSE(read_text(expected,
                           "Param File\nPARAM_MODEL_NUM#0 = 52:1:1:QX410L\nTARNWICK_ENABLE#0 = Enabled\n"
                           "SYS_WORKING_STREAMLINE_MODE#0 = Router-Hub\n"));
    // The skipped line is written back after the others, as read.
    EXPECT_EQ(unit.files.at(u"Param File"), write_text(expected) + "BOGUS#0 = 1\n");
}

TEST_F(TuneboardEditorPlugin, OkWithoutAChangeStoresNothing) {
    unit.files[u"Param File"] = "Param File\nPARAM_MODEL_NUM#0 = 52:1:1:QX410L\n";
    script({[&] {
        QWidget* editor = modal(QStringLiteral("QX410L Configuration"));
        if (!editor)
            return false;
        QTest::mouseClick(control<QWidget>(editor, IDOK), Qt::LeftButton);
        return true;
    }});
    // S_FALSE tells the caller that nothing changed, against S_OK in the test above, where the
    // mode was changed.
    EXPECT_EQ(edit(nullptr, "Configuration", &unit), S_FALSE);
    EXPECT_EQ(unit.puts, 0);
}

} // namespace
} // namespace tuneboard
