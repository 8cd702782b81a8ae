// A program with no display that shows UiTestTree's folder in the tree view's rows, on a UI thread bound
// for remoting as a console's: every value comes through the instance UIs panekit builds from the
// plug-in's rows, every change through the server's events. Prints one line per step:
//
//   rows NAME:STATUS_IMAGE ...   the folder's children after each step
//   stream same                  the expansion stream saved, loaded into fresh rows and saved again
//
// Steps: expand the folder; set delta's alarm count to 3 in the server; insert alpha into the folder;
// remove it again; drop beta's moniker name alone on the folder; collapse and expand. A failed step prints
// "failed <step> <hr>" on standard error, status 1.
#include <krx-ctrls/tree_model.h>
#include <panekit/panekit.h>
#include <panekit/testing/ui_test_tree.h>
#include <panekit/testing/console_client.h>

#include <Network/network_shared.h>
#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/ui/testing/pump.h>
#include <system/krx.h>
#include <system/ryn.h>
#include <win/objbase.h>
#include <win/servprov.h>
#include <win/text.h>
#include <xolm/xolm_shared.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using krx::com::com_ptr;

using krx::testing::check;
using krx::testing::step_failure;

struct quiet_observer : krx_ctrls::tree_model::observer {
    void rows_inserted(krx_ctrls::tree_row*, std::size_t, std::size_t) override {}
    void rows_removed(krx_ctrls::tree_row*, std::size_t, std::size_t) override {}
    void row_changed(krx_ctrls::tree_row*) override {}
    void show_error(const std::u16string& caption, const std::u16string& text) override {
        std::fprintf(stderr, "box %s: %s\n", krx::platform::to_utf8(caption).c_str(),
                     krx::platform::to_utf8(text).c_str());
    }
};

std::string rows_of(const krx_ctrls::tree_row& row) {
    std::string line = "rows";
    for (const auto& child : row.children)
        line += " " + krx::platform::to_utf8(child->text) + ":" + std::to_string(child->status_image);
    return line;
}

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

void wait_for(const char* step, const std::function<bool()>& condition) {
    if (!krx::ui::testing::pump_until(condition))
        throw step_failure{step, E_FAIL};
}

std::vector<std::uint8_t> round_trip(IUnknown* folder, const std::vector<std::uint8_t>& saved) {
    quiet_observer quiet;
    krx_ctrls::tree_model fresh(folder, krx_ctrls::instance_ui_source::panekit(), &quiet, 3);
    std::size_t at = 0;
    const auto loaded = krx_ctrls::load_expansion(fresh, [&](void* buffer, std::size_t size) {
        const std::size_t n = std::min(size, saved.size() - at);
        std::copy_n(saved.begin() + static_cast<std::ptrdiff_t>(at), n, static_cast<std::uint8_t*>(buffer));
        at += n;
        return n;
    });
    if (loaded != krx_ctrls::load_result::loaded)
        throw step_failure{"load_expansion", E_FAIL};
    return krx_ctrls::save_expansion(fresh);
}

void run(IContainer* tree, IUnknown* service) {
    com_ptr<IUnknown> folder_object = child_named(tree, u"folder");
    com_ptr<IUnknown> alpha = child_named(tree, u"alpha");
    quiet_observer quiet;
    // Every child: UiTestPlugin's objects offer no views.
    krx_ctrls::tree_model model(folder_object.get(), krx_ctrls::instance_ui_source::panekit(), &quiet, 3);
    krx_ctrls::tree_row* top = model.top();
    model.expand_row(top);
    std::printf("%s\n", rows_of(*top).c_str());

    com_ptr<IAlarmStatusEvents> steer;
    check("QueryInterface IAlarmStatusEvents",
          top->children.at(0)->object->QueryInterface(IID_IAlarmStatusEvents, steer.put_void()));
    check("AlarmCountChanged", steer->AlarmCountChanged(nullptr, 3));
    wait_for("status", [&] { return top->children.at(0)->status_image == 2; });
    std::printf("%s\n", rows_of(*top).c_str());

    com_ptr<IContainer> folder;
    check("QueryInterface IContainer", folder_object->QueryInterface(IID_IContainer, folder.put_void()));
    check("Insert", folder->Insert(alpha.get()));
    wait_for("inserted", [&] { return top->children.size() == 3; });
    std::printf("%s\n", rows_of(*top).c_str());

    model.set_scroll_position(true, 5);
    const auto saved = krx_ctrls::save_expansion(model);
    std::printf("stream %s\n", round_trip(folder_object.get(), saved) == saved ? "same" : "differs");

    com_ptr<IContainerEvents> remove;
    check("QueryInterface IContainerEvents",
          folder_object->QueryInterface(IID_IContainerEvents, remove.put_void()));
    check("Removed", remove->Removed(nullptr, alpha.get()));
    wait_for("removed", [&] { return top->children.size() == 2; });
    std::printf("%s\n", rows_of(*top).c_str());

    // A drop from another program: only beta's moniker name, bound over the server's object service.
    std::vector<std::uint8_t> name;
    for (char16_t c : std::u16string(u"uitest:beta"))
        name.insert(name.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
    const krx_ctrls::name_binder over_service = [&](IUnknown*, const std::u16string& text,
                                                    IUnknown** object) {
        return krx_ctrls::bind_display_name(service, text, object);
    };
    const DWORD effect = model.drop(top, {{krx_ctrls::drag_moniker_type, name}}, true, over_service);
    std::printf("drop %s\n", effect == krx_ctrls::drop_effect_link ? "link" : "none");
    wait_for("dropped", [&] { return top->children.size() == 3; });
    std::printf("%s\n", rows_of(*top).c_str());

    model.collapse_row(top);
    std::printf("%s\n", rows_of(*top).c_str());
    model.expand_row(top);
    std::printf("%s\n", rows_of(*top).c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tree_view_client NAME\n");
        return 2;
    }
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    try {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        check("bind_thread", krx::remoting::bind_thread());
        check("InitPanekit", InitPanekit());
        com_ptr<IObjectService> service = panekit::testing::bind_service(argv[1]);
        com_ptr<IServiceProvider> services = panekit::testing::services_of(*service);
        com_ptr<IContainer> tree;
        check("QueryService",
              services->QueryService(panekit_test::CLSID_UiTestTree, IID_IContainer, tree.put_void()));
        run(tree.get(), service.get());
    } catch (const step_failure& f) {
        std::fprintf(stderr, "failed %s 0x%08X\n", f.step.c_str(), static_cast<unsigned>(f.hr));
        return 1;
    } catch (HRESULT hr) {
        std::fprintf(stderr, "failed rows 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}
