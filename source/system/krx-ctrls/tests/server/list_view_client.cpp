// A program with no display that shows UiTestTree's folder in the list view's rows, on a UI thread bound
// for remoting as a console's: every value comes through the instance UIs panekit builds from the
// plug-in's rows, every change through the server's events. Prints one line per step:
//
//   rows NAME[CAPTION=TEXT:TILE,...] ...   the folder's children after each step
//   stream same                            the boundaries saved, loaded into fresh rows and saved again
//   behind same                            every row read behind at once, as rows read one by one are
//
// Steps: fill; set delta's alarm count to 3 in the server; insert alpha into the folder; save and load the
// stream; remove alpha again; refresh; the folder's and the tree's rows read behind. A failed step prints
// "failed <step> <hr>" on standard error, status 1.
#include <krx-ctrls/list_model.h>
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using krx::com::com_ptr;

using krx::testing::check;
using krx::testing::step_failure;

struct quiet_observer : krx_ctrls::list_model::observer {
    void rows_inserted(std::size_t) override {}
    void rows_removed(std::size_t) override {}
    void row_changed(std::size_t) override {}
    void repaint() override {}
    void set_scroll_size(int, int) override {}
    void show_error(const std::u16string& caption, const std::u16string& text) override {
        std::fprintf(stderr, "box %s: %s\n", krx::platform::to_utf8(caption).c_str(),
                     krx::platform::to_utf8(text).c_str());
    }
};

int extent(std::u16string_view text) {
    return 6 * static_cast<int>(text.size());
}

std::string rows_of(const krx_ctrls::list_model& model) {
    std::string line = "rows";
    for (const auto& row : model.rows()) {
        line += " " + krx::platform::to_utf8(row->name) + "[";
        for (const auto& cell : row->cells) {
            if (&cell != &row->cells.front())
                line += ",";
            line += krx::platform::to_utf8(*cell.caption) + "=" + krx::platform::to_utf8(cell.text) + ":" +
                    std::to_string(cell.tile);
        }
        line += "]";
    }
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

const krx_ctrls::list_cell* status_cell(const krx_ctrls::list_row& row) {
    for (const auto& cell : row.cells)
        if (*cell.caption == u"Status")
            return &cell;
    return nullptr;
}

void run(IContainer* tree) {
    com_ptr<IUnknown> folder_object = child_named(tree, u"folder");
    com_ptr<IUnknown> alpha = child_named(tree, u"alpha");
    quiet_observer quiet;
    krx_ctrls::list_model model(folder_object.get(), krx_ctrls::instance_ui_source::panekit(), &quiet, extent,
                                400);
    check("fill", model.fill());
    std::printf("%s\n", rows_of(model).c_str());

    com_ptr<IAlarmStatusEvents> steer;
    check("QueryInterface IAlarmStatusEvents",
          model.rows().at(0)->object->QueryInterface(IID_IAlarmStatusEvents, steer.put_void()));
    check("AlarmCountChanged", steer->AlarmCountChanged(nullptr, 3));
    wait_for("tile", [&] {
        const auto* cell = status_cell(*model.rows().at(0));
        return cell && cell->tile == krx_ctrls::tile_above;
    });
    std::printf("%s\n", rows_of(model).c_str());

    com_ptr<IContainer> folder;
    check("QueryInterface IContainer", folder_object->QueryInterface(IID_IContainer, folder.put_void()));
    check("Insert", folder->Insert(alpha.get()));
    wait_for("inserted", [&] { return model.rows().size() == 3; });
    std::printf("%s\n", rows_of(model).c_str());

    // The boundaries after a drag, saved, loaded into fresh rows over the same folder, saved again.
    model.drag_boundary(1, model.boundaries()[1] + 40);
    const auto saved = model.save();
    krx_ctrls::list_model fresh(folder_object.get(), krx_ctrls::instance_ui_source::panekit(), &quiet, extent,
                                400);
    check("fresh fill", fresh.fill());
    std::size_t at = 0;
    check("load", fresh.load([&](void* buffer, std::size_t size) {
        const std::size_t n = std::min(size, saved.size() - at);
        std::copy_n(saved.begin() + static_cast<std::ptrdiff_t>(at), n, static_cast<std::uint8_t*>(buffer));
        at += n;
        return n;
    }));
    std::printf("stream %s\n", fresh.save() == saved ? "same" : "differs");

    com_ptr<IContainerEvents> remove;
    check("QueryInterface IContainerEvents",
          folder_object->QueryInterface(IID_IContainerEvents, remove.put_void()));
    check("Removed", remove->Removed(nullptr, alpha.get()));
    wait_for("removed", [&] { return model.rows().size() == 2; });
    std::printf("%s\n", rows_of(model).c_str());

    check("refresh", model.refresh());
    std::printf("%s\n", rows_of(model).c_str());

    // Every row left unread by the fill and then read behind at once, their calls interleaved: the same
    // rows as read one after another, over the folder and over the tree's top.
    for (IUnknown* container : {folder_object.get(), static_cast<IUnknown*>(tree)}) {
        krx_ctrls::list_model in_turn(container, krx_ctrls::instance_ui_source::panekit(), &quiet, extent,
                                      400);
        check("fill in turn", in_turn.fill());
        krx_ctrls::list_model behind(container, krx_ctrls::instance_ui_source::panekit(), &quiet, extent,
                                     400);
        check("fill nothing shown", behind.fill_shown(0, 0, [] { return false; }));
        const bool none_read = behind.unread() && std::none_of(behind.rows().begin(), behind.rows().end(),
                                                               [](const auto& row) { return row->read; });
        const bool more = behind.read_behind(0, [] { return true; });
        std::printf("behind %s\n", none_read && !more && !behind.unread() && behind.rows().size() > 1 &&
                                           rows_of(behind) == rows_of(in_turn)
                                       ? "same"
                                       : (rows_of(behind) + " against " + rows_of(in_turn)).c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: list_view_client NAME\n");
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
        run(tree.get());
    } catch (const step_failure& f) {
        std::fprintf(stderr, "failed %s 0x%08X\n", f.step.c_str(), static_cast<unsigned>(f.hr));
        return 1;
    } catch (HRESULT hr) {
        std::fprintf(stderr, "failed rows 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}
