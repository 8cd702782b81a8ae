// DllCanUnloadNow of the loaded plug-in while a state event's work item waits for the UI thread: the item
// holds the view, so the plug-in stays loaded until the loop has run it, even after the view was
// destroyed and every reference the console held was dropped; the item run then finds the view detached.
#include "../offchannel_ui_fakes.h"

#include <panekit/panekit.h>

#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <panekit/testing/ui_notimpl.h>
#include <panekit/testing/view_site.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace offchannel_console_testing;
using krx::qt::testing::app;
using panekit::testing::outer_object;

using site_object = panekit::testing::null_view_site;

TEST(offchannel_console_unload, a_pending_state_event_keeps_the_plugin_loaded_until_it_ran) {
    app();
    static const HRESULT started = InitPanekit();
    ASSERT_EQ(started, S_OK);
    ASSERT_NE(plugin::get().module, nullptr) << KRX_OFFCHANNEL_UI;
    ASSERT_EQ(plugin::get().can_unload(), S_OK);

    auto manager = make_object<fake_manager>();
    auto modulator = make_modulator(u"RT3180 Remote 10.9.1.2 Mod");
    auto site = make_object<site_object>();
    {
        com_ptr<IEnumCLASSUI> classes;
        ASSERT_EQ(plugin::get().enum_classes(classes.put()), S_OK);
        CLASSUI row{};
        ULONG fetched = 0;
        ASSERT_EQ(classes->Next(1, &row, &fetched), S_OK);
        classes.reset();
        outer_object outer;
        IUnknown* raw = nullptr;
        ASSERT_EQ(row.instance_ui(static_cast<IOffchannelManager*>(manager.get()), &outer, &raw), S_OK);
        com_ptr<IUnknown> part = com_ptr<IUnknown>::attach(raw);
        outer.inner = raw;
        com_ptr<ui::IViewable> viewable;
        ASSERT_EQ(part->QueryInterface(ui::IID_IViewable, viewable.put_void()), S_OK);
        com_ptr<ui::IView> view;
        ASSERT_EQ(viewable->CreateView(0, ui::IID_IView, view.put_void()), S_OK);
        RECT rect{0, 0, 400, 200};
        HWND window = nullptr;
        ASSERT_EQ(view->Create(static_cast<ui::IViewSite*>(site.get()), nullptr, &rect, &window), S_OK);
        ASSERT_NE(krx::qt::widget_of(window), nullptr);
        ASSERT_EQ(manager->listeners(), 1u);

        // Posted from a server thread; the UI loop has not run it yet.
        std::thread server([&] {
            manager->fire(OBS_CHANNEL_STATE{2, 2, 512000, modulator.get(), 14250000000});
        });
        server.join();
        view->Destroy();
        EXPECT_EQ(manager->listeners(), 0u);
        view.reset();
        viewable.reset();
        part.reset();
        outer.inner = nullptr;
    }
    EXPECT_EQ(plugin::get().can_unload(), S_FALSE) << "the pending work item holds the view";
    ASSERT_TRUE(krx::qt::testing::process_until([] { return plugin::get().can_unload() == S_OK; }))
        << "the item ran and let the view go";
}

} // namespace
