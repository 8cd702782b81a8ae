// A program with no display that shows UiTestTree's objects as a console does: InitPanekit loads the
// listed UI plug-ins, and every name and column comes through the objects' instance UIs. It loads nothing
// of its own beyond panekit: every call passes through the proxy libraries' registrations.
//
//   ui_tree_client NAME    through the server NAME (such as ryn:\\localhost): prints, for each object of
//                          the service's tree in order, "NAME COLUMN=TEXT..." with the folder's children
//                          indented by two spaces
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/testing/ui_test_tree.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <system/krx.h>
#include <system/ryn.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/objidl.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using krx::com::com_ptr;

struct step_failure {
    std::string step;
    HRESULT hr;
};

HRESULT check(const char* step, HRESULT hr) {
    if (FAILED(hr))
        throw step_failure{step, hr};
    return hr;
}

std::string utf8(const WCHAR* text) {
    return krx::platform::to_utf8(text);
}

void show(IUnknown* object, const std::string& indent) {
    WCHAR text[256] = {};
    check("QueryName", QueryName(object, FALSE, text, 256));
    std::string line = indent + utf8(text);
    com_ptr<ui::IItemStatus> status;
    check("QueryInstanceUI IItemStatus", QueryInstanceUI(object, ui::IID_IItemStatus, status.put_void()));
    ULONG columns = 0;
    check("GetColumnCount", status->GetColumnCount(&columns));
    for (ULONG c = 0; c < columns; ++c) {
        WCHAR name[64] = {}, value[64] = {};
        check("GetColumnName", status->GetColumnName(c, name, 64));
        check("GetColumnText", status->GetColumnText(c, value, 64));
        line += " " + utf8(name) + "=" + utf8(value);
    }
    std::printf("%s\n", line.c_str());
    com_ptr<IContainer> container;
    if (FAILED(object->QueryInterface(IID_IContainer, container.put_void())))
        return;
    com_ptr<IEnumUnknown> children;
    check("EnumContained", container->EnumContained(children.put()));
    for (;;) {
        com_ptr<IUnknown> child;
        if (children->Next(1, child.put(), nullptr) != S_OK)
            break;
        show(child.get(), indent + "  ");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_tree_client NAME\n");
        return 2;
    }
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    try {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        check("InitPanekit", InitPanekit());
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
        com_ptr<IEnumUnknown> children;
        check("EnumContained", tree->EnumContained(children.put()));
        for (;;) {
            com_ptr<IUnknown> child;
            if (children->Next(1, child.put(), nullptr) != S_OK)
                break;
            show(child.get(), "");
        }
    } catch (const step_failure& f) {
        std::fprintf(stderr, "failed %s 0x%08X\n", f.step.c_str(), static_cast<unsigned>(f.hr));
        return 1;
    }
    return 0;
}
