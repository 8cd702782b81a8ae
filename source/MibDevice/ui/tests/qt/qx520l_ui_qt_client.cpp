// A console program on the offscreen platform that runs a QX520L unit's commands as the console's host
// runs them: InitPanekit loads QX520L.ui from the module list and the unit's commands go through its
// IMenu2 on the Qt backend, whose wait hook keeps the program painting and answering the probe while a
// command's call to the driver blocks.
//
//   qx520l_ui_qt_client NAME ADDRESS
//       a QX520L declared at ADDRESS on the server NAME; "connecting", Connect (command 0), "polling N" as
//       the unit's ReadInfo then gives it; after a line on standard input, Disconnect (command 1), then
//       "connecting" and Connect again, "polling N"
//   qx520l_ui_qt_client wizard NAME
//       panekit's insert-object wizard over the server NAME's categories manager for the event filters'
//       category: "wizard", then once it ends "chosen {CLSID}" or "cancelled"
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/ui.h>
#include <panekit/testing/qt_console_client.h>

#include <MibDevice/mib_device.h>
#include <system/event_filter.h>
#include <system/krx.h>
#include <MibDevice/mib_device_naming.h>

#include <krx/com/ptr.h>
#include <krx/qt/application.h>
#include <krx/testing/com_client.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/objbase.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include <poll.h>
#include <unistd.h>

namespace {

using krx::com::com_ptr;
using krx::testing::check;

constexpr CLSID manager_class = CLSID_MibDeviceManager;

std::uint32_t address_of(const char* text) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d);
    return (a << 24) | (b << 16) | (c << 8) | d;
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void print_polling(IQx520LUnit* unit) {
    QX520L_unit_info info{};
    check("ReadInfo", unit->ReadInfo(&info));
    std::printf("polling %d\n", static_cast<int>(info.PollingEnabled));
    std::fflush(stdout);
    CoTaskMemFree(info.Name);
    CoTaskMemFree(info.ReadCommunity);
    CoTaskMemFree(info.WriteCommunity);
}

constexpr CATID event_filters = CATID_EventFilter;

void run_wizard(const char* server) {
    com_ptr<IServiceProvider> services = krx::testing::services_of(krx::platform::to_utf16(server));
    const INSERTWIZARDINFO info{nullptr, 0, nullptr, 0, &event_filters, 1, services.get()};
    CLSID chosen{};
    say("wizard");
    const HRESULT hr = ObjectInsertWizard(&info, &chosen, nullptr);
    check("ObjectInsertWizard", hr);
    if (hr != S_OK) {
        say("cancelled");
        return;
    }
    WCHAR text[40] = {};
    StringFromGUID2(chosen, text, 40);
    std::printf("chosen %s\n", krx::platform::to_utf8(text).c_str());
    std::fflush(stdout);
}

void drive(krx::qt::application& app, const char* server, const char* address) {
    com_ptr<IServiceProvider> services = krx::testing::services_of(krx::platform::to_utf16(server));
    com_ptr<ISnmpManager> manager;
    check("QueryService", services->QueryService(manager_class, IID_ISnmpManager, manager.put_void()));
    com_ptr<ISnmpUnit> declared;
    check("DeclareModem", manager->DeclareModem(2, address_of(address), 0, declared.put()));
    com_ptr<IQx520LUnit> unit;
    check("QueryInterface IQx520LUnit", declared->QueryInterface(IID_IQx520LUnit, unit.put_void()));
    com_ptr<ui::IMenu2> menu;
    check("QueryInstanceUI", QueryInstanceUI(declared.get(), ui::IID_IMenu2, menu.put_void()));
    MENUCONTEXT object{0, nullptr, 1, nullptr};
    say("connecting");
    check("ExecuteCommand connect", menu->ExecuteCommand(&object, 0));
    print_polling(unit.get());

    // The loop runs (the probe is answered) until the line comes.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (::poll(&input, 1, 20) == 0)
        app.process_events();
    std::string line;
    std::getline(std::cin, line);
    check("ExecuteCommand disconnect", menu->ExecuteCommand(&object, 1));
    say("connecting");
    check("ExecuteCommand connect", menu->ExecuteCommand(&object, 0));
    print_polling(unit.get());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const bool wizard = std::string_view(argv[1]) == "wizard";
    return panekit::testing::run_qt_console(argv, [&](krx::qt::application& app) {
        if (wizard)
            run_wizard(argv[2]);
        else
            drive(app, argv[1], argv[2]);
    });
}
