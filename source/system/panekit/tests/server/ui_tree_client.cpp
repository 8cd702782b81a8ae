// A program with no display that shows UiTestTree's objects as a console does: InitPanekit loads the
// listed UI plug-ins, and every name and column comes through the objects' instance UIs. It loads nothing
// of its own beyond panekit: every call passes through the proxy libraries' registrations.
//
//   ui_tree_client NAME        through the server NAME (such as ryn:\\localhost): prints, for each object
//                              of the service's tree in order, "NAME COLUMN=TEXT..." with the folder's
//                              children indented by two spaces
//   ui_tree_client NAME live   on a UI thread bound for remoting, as a console's: walks the tree through
//                              ui::INode2 ("node NAME" a child, indented in the folder); prints the columns
//                              of "alpha" ("column NAME=TEXT"); with a sink on alpha's status events, sets
//                              its count to 3 in the server and prints the events that arrive ("event
//                              ColumnChanged 0", "event StatusChanged 3", each on the UI thread or not);
//                              prints "sinks N", the sinks the server's alpha holds, while it listens and
//                              after its last Unadvise; renders the two built-in kinds and the plug-in's
//                              kind three ways ("render KIND FORM TEXT [COLOUR]")
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/testing/ui_test_tree.h>
#include <panekit/testing/console_client.h>

#include <Network/network_shared.h>
#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/testing/eventually.h>
#include <krx/ui/testing/pump.h>
#include <win/atlcom.h>
#include <system/krx.h>
#include <system/ryn.h>
#include <system/event_filter.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/objidl.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using krx::com::com_ptr;

using krx::testing::check;
using krx::testing::step_failure;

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

// Walks the children through the instance UIs' ui::INode2, every child (flags 3).
void walk(IUnknown* object, const std::string& indent) {
    com_ptr<ui::INode2> node;
    if (FAILED(QueryInstanceUI(object, ui::IID_INode2, node.put_void())))
        return;
    com_ptr<IEnumUnknown> children;
    check("EnumChildren", node->EnumChildren(3, children.put()));
    for (;;) {
        com_ptr<IUnknown> child;
        if (children->Next(1, child.put(), nullptr) != S_OK)
            break;
        WCHAR text[256] = {};
        check("QueryName", QueryName(child.get(), FALSE, text, 256));
        std::printf("%snode %s\n", indent.c_str(), utf8(text).c_str());
        walk(child.get(), indent + "  ");
    }
}

class status_sink : public CComObjectRootEx<CComSingleThreadModel>, public ui::IItemStatusEvents {
public:
    BEGIN_COM_MAP(status_sink)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    END_COM_MAP()

    std::thread::id ui_thread;
    std::vector<std::string> heard;

    HRESULT StatusChanged(IUnknown*, LONG status) override {
        return note("StatusChanged " + std::to_string(status));
    }
    HRESULT ColumnChanged(IUnknown*, ULONG column) override {
        return note("ColumnChanged " + std::to_string(column));
    }

private:
    HRESULT note(const std::string& what) {
        heard.push_back(what +
                        (std::this_thread::get_id() == ui_thread ? " on the UI thread" : " elsewhere"));
        return S_OK;
    }
};

com_ptr<IUnknown> child_named(IContainer* container, const std::u16string& name) {
    com_ptr<IEnumUnknown> children;
    check("EnumContained", container->EnumContained(children.put()));
    for (;;) {
        com_ptr<IUnknown> child;
        if (children->Next(1, child.put(), nullptr) != S_OK)
            break;
        WCHAR text[256] = {};
        if (SUCCEEDED(QueryName(child.get(), FALSE, text, 256)) && name == text)
            return child;
    }
    throw step_failure{"child " + krx::platform::to_utf8(name), E_FAIL};
}

// Renders the two built-in kinds and the plug-in's text-only kind as XML, text and coloured text:
// "render KIND FORM TEXT" and, for the coloured form, the colour in hex.
void render_kinds() {
    auto counted = [](std::initializer_list<std::uint16_t> words) {
        std::vector<BYTE> bytes;
        for (std::uint16_t w : words) {
            bytes.push_back(static_cast<BYTE>(w));
            bytes.push_back(static_cast<BYTE>(w >> 8));
        }
        return bytes;
    };
    struct kind {
        const char* name;
        GUID id;
        std::vector<BYTE> payload;
    };
    const kind kinds[] = {
        {"generic",
         {0xF32C222D, 0x26A4, 0x4409, {0x91, 0x3B, 0xC1, 0xA7, 0x00, 0xC6, 0xF6, 0x2B}},
         counted({2, 'h', 'i'})},
        {"status", EVENTID_status_text, counted({0, 0, 'h', 'i'})},
        {"plugin", panekit_test::KIND_UiTestText, counted({'h', 'e', 'y'})},
    };
    for (const kind& k : kinds) {
        ULONG size = static_cast<ULONG>(k.payload.size());
        WCHAR text[256] = {};
        check("RenderEventAsXml", RenderEventAsXml(k.id, size, k.payload.data(), text, 256));
        std::printf("render %s xml %s\n", k.name, utf8(text).c_str());
        check("RenderEventAsText", RenderEventAsText(k.id, size, k.payload.data(), text, 256));
        std::printf("render %s text %s\n", k.name, utf8(text).c_str());
        COLORREF colour = 0;
        check("RenderEventAsColoredText",
              RenderEventAsColoredText(k.id, size, k.payload.data(), text, 256, &colour));
        std::printf("render %s coloured %s %06X\n", k.name, utf8(text).c_str(),
                    static_cast<unsigned>(colour));
    }
}

void live(IContainer* tree) {
    walk(tree, "");
    com_ptr<IUnknown> alpha = child_named(tree, u"alpha");
    com_ptr<ui::IItemStatus> status;
    check("QueryInstanceUI IItemStatus",
          QueryInstanceUI(alpha.get(), ui::IID_IItemStatus, status.put_void()));
    ULONG columns = 0;
    check("GetColumnCount", status->GetColumnCount(&columns));
    for (ULONG c = 0; c < columns; ++c) {
        WCHAR name[64] = {}, value[64] = {};
        check("GetColumnName", status->GetColumnName(c, name, 64));
        check("GetColumnText", status->GetColumnText(c, value, 64));
        std::printf("column %s=%s\n", utf8(name).c_str(), utf8(value).c_str());
    }
    CComObject<status_sink>* sink = nullptr;
    check("sink", CComObject<status_sink>::CreateInstance(&sink));
    com_ptr<IUnknown> held(static_cast<ui::IItemStatusEvents*>(sink));
    sink->ui_thread = std::this_thread::get_id();
    DWORD cookie = 0;
    check("AdviseUI", AdviseUI(alpha.get(), held.get(), ui::IID_IItemStatusEvents, &cookie));
    com_ptr<IAlarmStatusEvents> steer;
    check("QueryInterface IAlarmStatusEvents",
          alpha->QueryInterface(IID_IAlarmStatusEvents, steer.put_void()));
    check("AlarmCountChanged", steer->AlarmCountChanged(nullptr, 3));
    if (!krx::ui::testing::pump_until([&] { return sink->heard.size() >= 2; }))
        throw step_failure{"events", E_FAIL};
    for (const std::string& line : sink->heard)
        std::printf("event %s\n", line.c_str());
    // What the server's alpha holds while the client listens, and once it stopped.
    com_ptr<IStringTableProperty> table;
    check("QueryInterface IStringTableProperty",
          tree->QueryInterface(IID_IStringTableProperty, table.put_void()));
    auto sinks = [&] {
        LPWSTR text = nullptr;
        check("GetString", table->GetString(const_cast<LPWSTR>(u"Sinks:alpha"), &text));
        std::u16string count = text;
        CoTaskMemFree(text);
        return count;
    };
    std::printf("sinks %s\n", krx::platform::to_utf8(sinks()).c_str());
    check("UnadviseUI", UnadviseUI(alpha.get(), ui::IID_IItemStatusEvents, cookie));
    std::u16string left;
    krx::testing::eventually([&] { return (left = sinks()) == u"0"; });
    std::printf("sinks %s\n", krx::platform::to_utf8(left).c_str());
    render_kinds();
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
        const bool is_live = argc > 2 && std::string(argv[2]) == "live";
        // A console's UI thread: the server's calls on its sinks arrive here.
        if (is_live)
            check("bind_thread", krx::remoting::bind_thread());
        check("InitPanekit", InitPanekit());
        com_ptr<IObjectService> service = panekit::testing::bind_service(argv[1]);
        com_ptr<IServiceProvider> services = panekit::testing::services_of(*service);
        com_ptr<IContainer> tree;
        check("QueryService",
              services->QueryService(panekit_test::CLSID_UiTestTree, IID_IContainer, tree.put_void()));
        if (is_live) {
            live(tree.get());
            return 0;
        }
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
