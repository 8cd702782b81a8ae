// A client of the console, as the tray monitor is: it creates frames by activation of
// "Tarnwick.Browser.Frame.1" and drives them through IFrame. Prints one line per step:
//
//   created           a frame made; OleRun on its proxy succeeded at once
//   unshown ended     a frame released without being shown ended the console at once
//   shown             a frame opened on UiTestTree's item alpha and shown
//   kept              the console runs while the frame shows itself, the client's reference gone
//   ended             hidden again, the frame went and the console ended
//
// With "open" after the name, as an operator's console: a frame opened on the service object with its
// tree and shown ("shown"); a line on standard input (or its end) drops the client's reference
// ("released"); once the frame is closed in the console and the console ended, "ended", then one line per
// value of this user's frame settings, "stored <value name> <width>x<height> <split>" (the normal
// rectangle of the placement and the split), or "stored none".
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/testing/ui_test_tree.h>
#include <panekit/testing/console_client.h>
#include <tarnview/console_shared.h>
#include <tarnview/tarnview.h>

#include <krx/com/ptr.h>
#include <krx/remoting/remoting.h>
#include <krx/testing/com_client.h>
#include <krx/testing/eventually.h>
#include <system/krx.h>
#include <system/ryn.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/servprov.h>
#include <win/text.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;

using krx::testing::check;
using krx::testing::step_failure;

// The console's pid: the peer of its class endpoint, where activation reached it.
pid_t console_pid() {
    std::string path = krx::remoting::class_endpoint_path(CLSID_Frame, krx::remoting::peers::own_user);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path longer than an address holds (a deep KRX_ROOT) is reached through a descriptor of its folder.
    int folder = -1;
    if (path.size() >= sizeof address.sun_path) {
        const std::size_t slash = path.rfind('/');
        folder = ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        path = "/proc/self/fd/" + std::to_string(folder) + path.substr(slash);
    }
    pid_t pid = -1;
    if (path.size() < sizeof address.sun_path) {
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            path.clear();
    } else {
        path.clear();
    }
    if (folder >= 0)
        ::close(folder);
    if (!path.empty()) {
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

// This user's stored frame settings, one line each.
void print_frame_settings() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER,
                      u"SOFTWARE\\Tarnwick\\KRX\\3.0\\ViewSettingsCache\\Tarnwick.Browser.Frame.1", 0,
                      KEY_READ, &key) != ERROR_SUCCESS) {
        std::printf("stored none\n");
        return;
    }
    int count = 0;
    for (DWORD i = 0;; ++i) {
        WCHAR name[300];
        DWORD length = 300;
        std::vector<BYTE> data(4096);
        DWORD size = static_cast<DWORD>(data.size());
        if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS)
            break;
        std::int32_t v[12] = {};
        if (size >= sizeof v)
            std::memcpy(v, data.data(), sizeof v);
        std::printf("stored %s %dx%d %d\n", krx::platform::to_utf8(std::u16string(name, length)).c_str(),
                    v[9] - v[7], v[10] - v[8], v[11]);
        ++count;
    }
    RegCloseKey(key);
    if (count == 0)
        std::printf("stored none\n");
}

// The operator's frame on the service object, held until a line comes, then left to the operator.
void open_and_wait(IContainer* tree) {
    com_ptr<IFrame> frame = create_frame();
    const pid_t pid = console_pid();
    check("Open", frame->Open(tree));
    check("ShowTree", frame->ShowTree(TRUE));
    check("Show", frame->Show(TRUE));
    std::printf("shown\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    frame.reset();
    std::printf("released\n");
    std::fflush(stdout);
    if (!krx::testing::eventually([&] { return ended(pid); }))
        throw step_failure{"end", E_FAIL};
    std::printf("ended\n");
    print_frame_settings();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: frame_client NAME [open]\n");
        return 2;
    }
    try {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        com_ptr<IObjectService> service = panekit::testing::bind_service(argv[1]);
        com_ptr<IServiceProvider> services = panekit::testing::services_of(*service);
        com_ptr<IContainer> tree;
        check("QueryService",
              services->QueryService(panekit_test::CLSID_UiTestTree, IID_IContainer, tree.put_void()));
        if (argc > 2 && std::string(argv[2]) == "open")
            open_and_wait(tree.get());
        else
            run(tree.get());
    } catch (const step_failure& f) {
        std::fprintf(stderr, "failed %s 0x%08X\n", f.step.c_str(), static_cast<unsigned>(f.hr));
        return 1;
    }
    return 0;
}
