// A console program on the offscreen platform that uses Offchannel.ui as the console does: InitPanekit loads
// it from the module list, the out-of-band manager's UI is reached through panekit's exports, its view is
// made in a frame, and the user's part is played on the Qt widgets.
//
//   offchannel_manager_client NAME view   one line a step (see the test): the view's rows once the server's
//                                         switched channels are listed ("row" and the five texts), a click
//                                         outside the rows (no menu), "Revert" from the first row's menu,
//                                         the rows counted right after the command and once the manager's
//                                         event came
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/ui_notimpl.h>
#include <panekit/testing/console_client.h>
#include <panekit/testing/qt_console_client.h>

#include <Offchannel/offchannel.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <krx/qt/application.h>
#include <krx/qt/window.h>
#include <krx/testing/com_client.h>
#include <krx/testing/eventually.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/servprov.h>
#include <win/text.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using krx::com::com_ptr;
using krx::testing::check;

krx::qt::application* g_app = nullptr;

// Runs the loop until condition holds (bounded, generously).
bool until(const std::function<bool()>& condition) {
    return panekit::testing::run_until(*g_app, condition);
}

QMenu* popup() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->objectName() == QStringLiteral("popup"))
            if (auto* menu = qobject_cast<QMenu*>(top))
                return menu;
    return nullptr;
}

// Chooses entry from the popup menu once it shows, from the menu's own loop.
void choose_from_menu(const QString& entry) {
    auto* timer = new QTimer(&g_app->qt());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, entry] {
        QMenu* menu = popup();
        if (!menu)
            return;
        timer->stop();
        timer->deleteLater();
        for (QAction* action : menu->actions())
            if (action->text() == entry) {
                menu->setActiveAction(action);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(menu, &press);
            }
    });
    timer->start(10);
}

// A right click on a row, or below the rows for -1.
void right_click(QTableView* table, int row) {
    const QPoint at = row >= 0 ? table->visualRect(table->model()->index(row, 0)).center()
                               : QPoint(20, table->viewport()->height() - 5);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &click);
}

std::string line(QTableView* table, int row) {
    std::string text = "row";
    for (int c = 0; c < table->model()->columnCount(); ++c)
        text += " " + table->model()->index(row, c).data().toString().toStdString();
    return text;
}

void view(IServiceProvider& services) {
    com_ptr<IOffchannelManager> manager;
    check("QueryService",
          services.QueryService(CLSID_OffchannelManager, IID_IOffchannelManager, manager.put_void()));
    com_ptr<ui::IViewable> viewable;
    check("QueryInstanceUI IViewable",
          QueryInstanceUI(manager.get(), ui::IID_IViewable, viewable.put_void()));
    CComObject<panekit::testing::null_view_site>* site_object = nullptr;
    check("site", CComObject<panekit::testing::null_view_site>::CreateInstance(&site_object));
    com_ptr<ui::IViewSite> site(site_object);
    com_ptr<ui::IView> shown;
    check("CreateView", viewable->CreateView(0, ui::IID_IView, shown.put_void()));
    RECT rect{0, 0, 640, 200};
    HWND window = nullptr;
    check("Create", shown->Create(site.get(), nullptr, &rect, &window));
    auto* table = qobject_cast<QTableView*>(krx::qt::widget_of(window));
    if (!table)
        throw krx::testing::step_failure{"no list", E_UNEXPECTED};
    table->resize(640, 200);
    table->show();
    struct destroyed {
        ui::IView* view;
        ~destroyed() { view->Destroy(); }
    } destroy{shown.get()};

    if (!until([&] { return table->model()->rowCount() > 0; }))
        throw krx::testing::step_failure{"no switched channel listed", E_FAIL};
    for (int r = 0; r < table->model()->rowCount(); ++r)
        std::printf("%s\n", line(table, r).c_str());

    // Below the rows: no menu (its commands would carry no modulator). A menu shown would run its loop
    // inside the click, where the timer notes and closes it.
    bool menu_shown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QMenu* menu = popup()) {
            menu_shown = true;
            menu->close();
        }
    });
    closer.start(10);
    right_click(table, -1);
    closer.stop();
    std::printf("menu below the rows %d\n", menu_shown ? 1 : 0);

    choose_from_menu(QStringLiteral("Revert"));
    right_click(table, 0);
    // The row goes with the manager's event, which may come while the command runs: nothing is read here.
    std::printf("after revert\n");
    if (!until([&] { return table->model()->rowCount() == 0; }))
        throw krx::testing::step_failure{"the row never went", E_FAIL};
    std::printf("rows %d\n", table->model()->rowCount());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[2]) != "view")
        return 2;
    return panekit::testing::run_qt_console(argv, [&](krx::qt::application& app) {
        g_app = &app;
        com_ptr<IObjectService> service = panekit::testing::bind_service(argv[1]);
        com_ptr<IServiceProvider> services = panekit::testing::services_of(*service);
        view(*services);
        services.reset();
        service.reset();
        g_app = nullptr;
    });
}
