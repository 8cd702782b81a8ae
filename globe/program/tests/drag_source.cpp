// globe_drag_source: a second program on the test's display that drags a server object as the console's
// views do. "globe_drag_source SERVER INDEX" binds ryn:\\SERVER, takes the stand-in items module's item
// of that index and drags it (its data object and moniker name) when its window is pressed; with
// "--plain" in place of INDEX the drag carries only text. The window "drag source" stands at 800,100;
// after a drag the program prints "dragged" (and the plain drag's action) and goes on serving the drag's
// data, as a console does, until its standard input ends.
#include <krx/testing/com_client.h>
#include <system/krx.h>
#include <system/object_service.h>
#include <krx-ctrls/qt/view_drag.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/servprov.h>
#include <win/text.h>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr CLSID test_items = {0x5B0E3A72, 0x8C19, 0x4D2F, {0xA6, 0xB3, 0x9E, 0x7D, 0x1C, 0x4F, 0x2A, 0x81}};

class source_window final : public QWidget {
public:
    explicit source_window(IUnknown* item) : item_(item) {
        setWindowTitle("drag source");
        setObjectName("drag_source");
    }

protected:
    // Shown on the display: the test may press it.
    void paintEvent(QPaintEvent*) override {
        if (!told_) {
            told_ = true;
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
    void mousePressEvent(QMouseEvent*) override {
        if (item_) {
            krx_ctrls::qt::start_drag(this, item_);
            std::printf("dragged\n");
        } else {
            auto* drag = new QDrag(this);
            auto* data = new QMimeData;
            data->setText("not an object");
            drag->setMimeData(data);
            const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::LinkAction);
            std::printf("dragged %s\n", action == Qt::IgnoreAction ? "none" : "taken");
        }
        std::fflush(stdout);
    }

private:
    IUnknown* item_;
    bool told_ = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: globe_drag_source SERVER INDEX|--plain\n");
        return 2;
    }
    using krx::com::com_ptr;
    using krx::testing::check;
    return krx::testing::run_steps([&] {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        com_ptr<IUnknown> item;
        if (std::string(argv[2]) != "--plain") {
            com_ptr<IObjectService> service;
            std::string step;
            check(step,
                  krx::testing::bind_name(u"ryn:\\\\" + krx::platform::to_utf16(argv[1]), service, &step));
            com_ptr<IServiceProvider> services;
            check("QueryInterface", service->QueryInterface(IID_IServiceProvider, services.put_void()));
            com_ptr<IContainer> module;
            check("QueryService items",
                  services->QueryService(test_items, IID_IContainer, module.put_void()));
            com_ptr<IEnumUnknown> all;
            check("EnumContained", module->EnumContained(all.put()));
            std::vector<com_ptr<IUnknown>> items;
            IUnknown* next = nullptr;
            while (all->Next(1, &next, nullptr) == S_OK)
                items.push_back(com_ptr<IUnknown>::attach(next));
            const std::size_t index = std::stoul(argv[2]);
            if (index >= items.size())
                check("item " + std::string(argv[2]), E_INVALIDARG);
            item = items[index];
        }
        int qt_argc = 1;
        QApplication app(qt_argc, argv);
        source_window window(item.get());
        window.setGeometry(800, 100, 120, 120);
        window.show();
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char c = 0;
            if (::read(STDIN_FILENO, &c, 1) <= 0)
                QApplication::quit();
        });
        app.exec();
    });
}
