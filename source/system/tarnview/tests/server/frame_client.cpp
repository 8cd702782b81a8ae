// A client of the console, as the tray monitor is: it creates frames by activation of
// "Tarnwick.Browser.Frame.1" and drives them through IFrame. Prints one line per step:
//
//   created           a frame made; OleRun on its proxy succeeded at once
//   unshown ended     a frame released without being shown ended the console at once
//   shown             a frame opened on UiTestTree's item alpha and shown
//   kept              the console runs while the frame shows itself, the client's reference gone
//   ended             hidden again, the frame went and the console ended
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/testing/ui_test_tree.h>
#include <tarnview/console_shared.h>
#include <tarnview/tarnview.h>

#include <krx/com/ptr.h>
#include <krx/remoting/remoting.h>
#include <krx/testing/com_client.h>
#include <krx/testing/eventually.h>
#include <system/krx.h>
#include <system/ryn.h>
#include <win/objbase.h>
#include <win/servprov.h>
#include <win/text.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using krx::com::com_ptr;

struct step_failure {
    std::string step;
    HRESULT hr;
};

void check(const char* step, HRESULT hr) {
    if (FAILED(hr))
        throw step_failure{step, hr};
}

// The console's pid: the peer of its class endpoint, where activation reached it.
pid_t console_pid() {
    const std::string path = krx::remoting::class_endpoint_path(CLSID_Frame, krx::remoting::peers::own_user);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    pid_t pid = -1;
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(s, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
            pid = peer.pid;
    }
    ::close(s);
    if (pid <= 0)
        throw step_failure{"console pid", E_FAIL};
    return pid;
}

// Whether the process is gone (activation collects the end of the server it started).
bool ended(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

com_ptr<IFrame> create_frame() {
    CLSID clsid{};
    check("CLSIDFromProgID", CLSIDFromProgID(u"Tarnwick.Browser.Frame.1", &clsid));
    com_ptr<IFrame> frame;
    check("CoCreateInstance",
          CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IFrame, frame.put_void()));
    return frame;
}

com_ptr<IUnknown> child_named(IContainer* container, const std::u16string& name) {
    com_ptr<IEnumUnknown> children;
    check("EnumContained", container->EnumContained(children.put()));
    for (;;) {
        com_ptr<IUnknown> child;
        if (children->Next(1, child.put(), nullptr) != S_OK)
            break;
        com_ptr<IMonikerSource> source;
        if (FAILED(child->QueryInterface(IID_IMonikerSource, source.put_void())))
            continue;
        com_ptr<IMoniker> moniker;
        std::string display;
        if (SUCCEEDED(source->GetMoniker(moniker.put())) &&
            SUCCEEDED(krx::testing::display_name(moniker.get(), display)) &&
            display == "uitest:" + krx::platform::to_utf8(name))
            return child;
    }
    throw step_failure{"child " + krx::platform::to_utf8(name), E_FAIL};
}

void run(IContainer* tree) {
    {
        com_ptr<IFrame> frame = create_frame();
        check("OleRun", OleRun(frame.get()));
        std::printf("created\n");
        const pid_t pid = console_pid();
        frame.reset();
        if (!krx::testing::eventually([&] { return ended(pid); }))
            throw step_failure{"unshown end", E_FAIL};
        std::printf("unshown ended\n");
    }
    com_ptr<IFrame> frame = create_frame();
    const pid_t pid = console_pid();
    // An item: its UI offers no view, so the view pane stays empty.
    com_ptr<IUnknown> item = child_named(tree, u"alpha");
    check("Open", frame->Open(item.get()));
    check("Show", frame->Show(TRUE));
    check("Show again", frame->Show(TRUE));
    std::printf("shown\n");
    // A call answered proves the console still runs with the client's reference gone.
    com_ptr<IFrame> again;
    check("QueryInterface", frame->QueryInterface(IID_IFrame, again.put_void()));
    again.reset();
    check("Navigate", frame->Navigate(item.get()));
    std::printf("kept\n");
    check("Show hidden", frame->Show(FALSE));
    frame.reset();
    if (!krx::testing::eventually([&] { return ended(pid); }))
        throw step_failure{"end", E_FAIL};
    std::printf("ended\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: frame_client NAME\n");
        return 2;
    }
    try {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        com_ptr<IObjectService> service;
        std::string step;
        if (HRESULT hr = krx::testing::bind_name(krx::platform::to_utf16(argv[1]), service, &step);
            FAILED(hr))
            throw step_failure{step, hr};
        com_ptr<IServiceProvider> services;
        check("QueryInterface IServiceProvider",
              service->QueryInterface(IID_IServiceProvider, services.put_void()));
        com_ptr<IContainer> tree;
        check("QueryService",
              services->QueryService(panekit_test::CLSID_UiTestTree, IID_IContainer, tree.put_void()));
        run(tree.get());
    } catch (const step_failure& f) {
        std::fprintf(stderr, "failed %s 0x%08X\n", f.step.c_str(), static_cast<unsigned>(f.hr));
        return 1;
    }
    return 0;
}
