// A console program on the offscreen platform that uses Trunkwise.ui as the console does: InitPanekit loads
// it from the module list, the circuit manager's UI is reached through panekit's exports, its channel list
// is made twice (two frames of the console), and the user's part is played on the Qt widgets.
//
//   trunkwise_console_client NAME drive   one line a step (see the test): the rows of both lists, a
//                                         channel created through the first list's menu and dialog (the
//                                         rows counted right after the command, then once the service's
//                                         event came), set up, reverted after the question, an edit
//                                         refused under its field, and deleted after the question
//   trunkwise_console_client NAME switch  one line a step (see the test): the rows of both lists, a
//                                         channel between 10.0.0.1 and 10.0.0.2 created as above, set up
//                                         and reverted after the question, the rows of both lists right
//                                         after each command and once the service's events came
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/ui_notimpl.h>
#include <panekit/testing/console_client.h>
#include <panekit/testing/qt_console_client.h>

#include <Trunkwise/trunkwise.h>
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
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::testing::check;

krx::qt::application* g_app = nullptr;

// Runs the loop until condition holds (bounded, generously).
bool until(const std::function<bool()>& condition) {
    return panekit::testing::run_until(*g_app, condition);
}

// Runs act once ready holds, from whatever loop runs then (a modal one's too).
void when(std::function<bool()> ready, std::function<void()> act) {
    auto* timer = new QTimer(&g_app->qt());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ready = std::move(ready), act = std::move(act)] {
        if (!ready())
            return;
        timer->stop();
        timer->deleteLater();
        act();
    });
    timer->start(10);
}

template <class T>
T* named(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (top->objectName() == name)
            if (auto* t = qobject_cast<T*>(top))
                return t;
        if (auto* t = top->findChild<T*>(name))
            return t;
    }
    return nullptr;
}

QWidget* modal(const QString& title) {
    QWidget* w = QApplication::activeModalWidget();
    return w && w->windowTitle() == title ? w : nullptr;
}

void choose_from_menu(const QString& entry) {
    when([] { return named<QMenu>(QStringLiteral("popup")) != nullptr; },
         [entry] {
             auto* menu = named<QMenu>(QStringLiteral("popup"));
             for (QAction* action : menu->actions())
                 if (action->text() == entry) {
                     menu->setActiveAction(action);
                     QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                     QApplication::sendEvent(menu, &press);
                 }
         });
}

void right_click(QTableView* table, int row) {
    const QPoint at = row >= 0 ? table->visualRect(table->model()->index(row, 0)).center()
                               : QPoint(20, table->viewport()->height() - 5);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &click);
}

struct frame {
    com_ptr<ui::IView> view;
    QTableView* table = nullptr;

    frame(ui::IViewable* viewable, ui::IViewSite* site) {
        check("CreateView", viewable->CreateView(0, ui::IID_IView, view.put_void()));
        RECT rect{0, 0, 640, 200};
        HWND window = nullptr;
        check("Create", view->Create(site, nullptr, &rect, &window));
        table = qobject_cast<QTableView*>(krx::qt::widget_of(window));
        if (!table)
            throw krx::testing::step_failure{"no list", E_UNEXPECTED};
        table->resize(640, 200);
        table->show();
    }
    ~frame() { view->Destroy(); }

    int rows() const { return table->model()->rowCount(); }
    std::string cell(int row, int column) const {
        return table->model()->index(row, column).data().toString().toStdString();
    }
    std::string line(int row) const {
        std::string text = "row";
        for (int c = 0; c < 8; ++c)
            text += " " + cell(row, c);
        return text;
    }
};

void switched(frame& first, frame& second);
void refused(frame& first, frame& second);

// The question under "Confirmation" whose text holds word, answered Yes; its text into question.
void answer_yes(std::string& question, const char* word) {
    when(
        [] {
            return QApplication::activeModalWidget() &&
                   QApplication::activeModalWidget()->windowTitle() == QStringLiteral("Confirmation");
        },
        [&question, word] {
            QWidget* box = QApplication::activeModalWidget();
            for (QLabel* label : box->findChildren<QLabel*>())
                if (label->text().contains(QString::fromLatin1(word)))
                    question = label->text().toStdString();
            box->findChild<QPushButton*>(QString::number(IDYES))->click();
        });
}

struct field_text {
    int id;
    const char* text; // an IPv4 field's as "a.b.c.d"
};

// A channel created through the first list's menu and dialog, then the row of each list once the service's
// event came. What a list shows right after the command depends on when the event comes, so it is not
// printed: that the second list, which saw no command, shows one row as the first does tells that the rows
// follow the service's events.
void create(frame& first, frame& second, std::vector<field_text> fields) {
    choose_from_menu(QStringLiteral("Create Channel"));
    when([] { return modal(QStringLiteral("Channel Settings")) != nullptr; },
         [fields = std::move(fields)] {
             QWidget* dialog = modal(QStringLiteral("Channel Settings"));
             for (const field_text& f : fields) {
                 const QString text = QString::fromLatin1(f.text);
                 QWidget* control = dialog->findChild<QWidget*>(QString::number(f.id));
                 if (auto* edit = qobject_cast<QLineEdit*>(control)) {
                     edit->setText(text);
                     continue;
                 }
                 const QStringList octets = text.split(QLatin1Char('.'));
                 for (int i = 0; i < octets.size(); ++i)
                     control->findChild<QLineEdit*>(QStringLiteral("octet") + QString::number(i))
                         ->setText(octets[i]);
             }
             dialog->findChild<QPushButton*>(QString::number(IDOK))->click();
         });
    right_click(first.table, -1);
    std::printf("after create\n");
    if (!until([&] { return first.rows() == 1 && second.rows() == 1; }))
        throw krx::testing::step_failure{"the created channel never came", E_FAIL};
    std::printf("%s\n%s\n", first.line(0).c_str(), second.line(0).c_str());
}

void drive(IServiceProvider& services, const std::string& command) {
    com_ptr<ITrunkwiseService> service;
    if (!krx::testing::eventually([&] {
            return SUCCEEDED(
                services.QueryService(CLSID_TrunkwiseService, IID_ITrunkwiseService, service.put_void()));
        }))
        throw krx::testing::step_failure{"QueryService", E_FAIL};
    com_ptr<ui::IViewable> viewable;
    check("QueryInstanceUI IViewable",
          QueryInstanceUI(service.get(), ui::IID_IViewable, viewable.put_void()));
    WCHAR name[260] = {};
    check("QueryName", QueryName(service.get(), FALSE, name, 260));
    std::printf("name %s\n", krx::platform::to_utf8(name).c_str());

    CComObject<panekit::testing::null_view_site>* site_object = nullptr;
    check("site", CComObject<panekit::testing::null_view_site>::CreateInstance(&site_object));
    com_ptr<ui::IViewSite> site(site_object);
    frame first(viewable.get(), site.get());
    frame second(viewable.get(), site.get());
    std::printf("rows %d %d\n", first.rows(), second.rows());
    if (command == "switch")
        switched(first, second);
    else
        refused(first, second);
}

// A channel between units that answer: set up, it goes active in both lists once the service's events
// came; reverted after the question, it goes idle again the same way.
void switched(frame& first, frame& second) {
    create(first, second,
           {{201, "trunk"},
            {202, "9"},
            {203, "10.0.0.1"},
            {204, "10.0.0.2"},
            {205, "4Mbps"},
            {206, "5"},
            {207, "1"}});
    for (const char* step : {"Setup", "Revert"}) {
        const std::string wanted = step == std::string("Setup") ? "Active" : "Idle";
        std::string question;
        if (wanted == "Idle")
            answer_yes(question, "revert");
        choose_from_menu(QString::fromLatin1(step));
        right_click(first.table, 0);
        if (!question.empty())
            std::printf("question %s\n", question.c_str());
        std::printf("after %s\n", step);
        if (!until([&] { return first.cell(0, 2) == wanted && second.cell(0, 2) == wanted; }))
            throw krx::testing::step_failure{std::string("the channel never went ") + wanted, E_FAIL};
        std::printf("%s\n%s\n", first.line(0).c_str(), second.line(0).c_str());
    }
}

// A channel between no units: its set-up fails, its revert changes nothing, an edit is refused under its
// field, and it goes after the question.
void refused(frame& first, frame& second) {
    create(first, second, {{201, "north"}, {202, "7"}, {205, "64K"}, {206, "5"}});

    // Set up: no modems answer here, so the service reports it failed.
    choose_from_menu(QStringLiteral("Setup"));
    right_click(first.table, 0);
    if (!until([&] {
            return first.cell(0, 2) != "Idle" && first.cell(0, 2) != "Busy" &&
                   second.cell(0, 2) == first.cell(0, 2);
        }))
        throw krx::testing::step_failure{"the set-up never reported", E_FAIL};
    std::printf("setup %s %s\n", first.cell(0, 2).c_str(), second.cell(0, 2).c_str());

    // Revert, Yes to the question: an inactive channel is not switched, so no event changes the rows.
    std::string question;
    answer_yes(question, "revert");
    choose_from_menu(QStringLiteral("Revert"));
    right_click(first.table, 0);
    std::printf("question %s\n", question.c_str());
    std::printf("revert %s %s\n", first.cell(0, 2).c_str(), second.cell(0, 2).c_str());

    // An edit refused under its field.
    std::string error;
    choose_from_menu(QStringLiteral("Edit"));
    when([] { return modal(QStringLiteral("Channel Settings")) != nullptr; },
         [&] {
             QWidget* dialog = modal(QStringLiteral("Channel Settings"));
             auto* rate = dialog->findChild<QLineEdit*>(QStringLiteral("205"));
             std::printf("edit %s %s\n",
                         dialog->findChild<QLineEdit*>(QStringLiteral("201"))->text().toStdString().c_str(),
                         rate->text().toStdString().c_str());
             rate->setText(QStringLiteral("512 Kbps"));
             dialog->findChild<QPushButton*>(QString::number(IDOK))->click();
             when([] { return named<QLabel>(QStringLiteral("help_popup")) != nullptr; },
                  [&, dialog] {
                      error = named<QLabel>(QStringLiteral("help_popup"))->text().toStdString();
                      named<QLabel>(QStringLiteral("help_popup"))->close();
                      dialog->findChild<QPushButton*>(QString::number(IDCANCEL))->click();
                  });
         });
    right_click(first.table, 0);
    std::printf("refused %s\n", error.c_str());

    // Delete, Yes: the rows go with the service's event, in both lists.
    question.clear();
    answer_yes(question, "delete");
    choose_from_menu(QStringLiteral("Delete"));
    right_click(first.table, 0);
    std::printf("question %s\n", question.c_str());
    std::printf("after delete\n");
    if (!until([&] { return first.rows() == 0 && second.rows() == 0; }))
        throw krx::testing::step_failure{"the deletion never came", E_FAIL};
    std::printf("rows %d %d\n", first.rows(), second.rows());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string(argv[2]) != "drive" && std::string(argv[2]) != "switch"))
        return 2;
    return panekit::testing::run_qt_console(argv, [&](krx::qt::application& app) {
        g_app = &app;
        com_ptr<IObjectService> service = panekit::testing::bind_service(argv[1]);
        com_ptr<IServiceProvider> services = panekit::testing::services_of(*service);
        drive(*services, argv[2]);
        services.reset();
        service.reset();
        g_app = nullptr;
    });
}
