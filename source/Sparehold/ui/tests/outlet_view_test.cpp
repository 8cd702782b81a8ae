// The outlet list over fake outlets of a group and a strip, with a stand-in for the toolkit's list and the
// fake backend playing the user: the rows as the fill writes them (ports from 1, value texts, the bound
// device's name and status with its colour), a group's events from a server thread onto this one, the
// context menu by row and kind with each command and its error box, backup and restore behind the
// in-progress notice, drops of devices and outlets, and the column widths as 24 bytes.
#include "outlet_fakes.h"
#include "outlet_view_window.h"
#include "uis.h"

#include <panekit/panekit.h>
#include <panekit/testing/plugin_kit.h>

#include <Sparehold/sparehold.h>
#include <xolm/xolm_shared.h>

#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/moniker.h>
#include <win/objidl.h>
#include <win/ocidl.h>
#include <win/servprov.h>
#include <win/winuser.h>
#include <panekit/testing/ui_notimpl.h>
#include <panekit/testing/view_site.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sparehold_console;
using namespace sparehold_outlet_testing;

// ---- the list's stand-in ----

struct stand_in {
    outlet_view_request request{};
    int made = 0;
};
stand_in* current = nullptr;

class fake_list final : public outlet_view_window {
public:
    void move(const RECT&) override {}
    void focus() override {}
};

std::unique_ptr<outlet_view_window> make_fake_list(const outlet_view_request& request) {
    current->request = request;
    ++current->made;
    return std::make_unique<fake_list>();
}

using fake_site = panekit::testing::null_view_site;

class sparehold_outlet_view : public ::testing::Test {
protected:
    void SetUp() override {
        static const HRESULT started = InitPanekit();
        ASSERT_EQ(started, S_OK);
        current = &list;
        set_outlet_view_window_maker(&make_fake_list);
    }
    void TearDown() override {
        if (view)
            view->Destroy();
        view.reset();
        set_outlet_view_window_maker(nullptr);
        current = nullptr;
    }

    // The view over object, made a window.
    outlet_rows& open(IUnknown* object) {
        EXPECT_EQ(create_outlet_view(object, ui::IID_IView, view.put_void()), S_OK);
        RECT rect{0, 0, 400, 200};
        HWND window = nullptr;
        EXPECT_EQ(view->Create(static_cast<ui::IViewSite*>(site.get()), nullptr, &rect, &window), S_OK);
        EXPECT_NE(window, nullptr);
        return *list.request.rows;
    }
    static std::vector<std::array<std::u16string, outlet_columns>> cells(const outlet_rows& rows) {
        std::vector<std::array<std::u16string, outlet_columns>> all;
        for (int i = 0; i < rows.size(); ++i)
            all.push_back(rows.row(i).cells);
        return all;
    }
    stand_in list;
    krx::ui::testing::fake_backend ui;
    com_ptr<fake_site> site = make_object<fake_site>();
    com_ptr<ui::IView> view;
};

TEST_F(sparehold_outlet_view, the_rows_show_ports_from_one_value_texts_and_the_bound_devices) {
    auto strip = make_object<fake_strip>();
    auto faulted = make_object<fake_device>();
    faulted->name = u"Modem A";
    faulted->status = 1;
    auto healthy = make_object<fake_device>();
    healthy->name = u"Modem B";
    auto unreadable = make_object<fake_device>();
    unreadable->status_answer = E_FAIL;
    strip->add(0, 1, moniker_of(faulted));
    strip->add(1, 2, moniker_of(healthy));
    strip->add(2, 7);
    strip->add(3, 0, moniker_of(unreadable));
    strip->outlets[2]->power = 2;
    strip->outlets[2]->activity = 4;
    strip->outlets[3]->activity = 9;
    outlet_rows& rows = open(static_cast<IRedundancyOutletContainer*>(strip.get()));
    using row = std::array<std::u16string, outlet_columns>;
    EXPECT_EQ(cells(rows), (std::vector<row>{
                               {u"1", u"Primary", u"On", u"Idle", u"Modem A", u"Faulted"},
                               {u"2", u"Backup", u"On", u"Idle", u"Modem B", u"Ok"},
                               {u"3", u"(invalid)", u"Off", u"Enabling Power", u"(none)", u"N/A"},
                               {u"4", u"None", u"On", u"(invalid)", u"Unknown", u"N/A"},
                           }));
    EXPECT_EQ(status_colour(rows.row(0).cells[status_column]), 0x0000FFu) << "red";
    EXPECT_EQ(status_colour(rows.row(1).cells[status_column]), 0x00FF00u) << "green";
    EXPECT_EQ(status_colour(rows.row(2).cells[status_column]), 0xC0C0C0u) << "silver";
    const int widths[outlet_columns] = {48, 64, 48, 104, 128, 64};
    for (int i = 0; i < outlet_columns; ++i)
        EXPECT_EQ(rows.width(i), widths[i]);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(sparehold_outlet_view, a_failed_fill_shows_its_box_and_a_view_without_outlets_is_refused) {
    auto strip = make_object<fake_strip>();
    strip->add(0);
    strip->list_answer = E_ACCESSDENIED;
    outlet_rows& rows = open(static_cast<IRedundancyOutletContainer*>(strip.get()));
    EXPECT_EQ(rows.size(), 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Failed to read from server");
    EXPECT_EQ(ui.boxes[0].text, u"The strip does not answer.");
    EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_ICONERROR));

    auto device = make_object<fake_device>();
    com_ptr<ui::IView> refused;
    EXPECT_EQ(
        create_outlet_view(static_cast<IRedundantDevice*>(device.get()), ui::IID_IView, refused.put_void()),
        E_NOINTERFACE);
    EXPECT_FALSE(refused);
    // Without the toolkit's list no window is made.
    set_outlet_view_window_maker(nullptr);
    com_ptr<ui::IView> bare;
    ASSERT_EQ(create_outlet_view(static_cast<IRedundancyOutletContainer*>(strip.get()), ui::IID_IView,
                                 bare.put_void()),
              S_OK);
    RECT rect{0, 0, 10, 10};
    HWND window = nullptr;
    EXPECT_EQ(bare->Create(static_cast<ui::IViewSite*>(site.get()), nullptr, &rect, &window), E_UNEXPECTED);
}

TEST_F(sparehold_outlet_view, a_groups_rows_follow_its_events_on_this_thread) {
    auto group = make_object<fake_group>();
    auto device = make_object<fake_device>();
    auto first = group->add(0);
    auto second = group->add(1, 2);
    outlet_rows& rows = open(static_cast<IRedundancyGroup*>(group.get()));
    EXPECT_EQ(group->listeners(), 2u);
    ASSERT_EQ(rows.size(), 2);
    auto stranger = make_object<fake_outlet>();

    group->outlet_event([&](IRedundancyOutletEvents* sink) {
        sink->OnRoleChanged(stranger.get(), REDUNDANCY_OUTLET_ROLE_PRIMARY);
        sink->OnRoleChanged(first.get(), REDUNDANCY_OUTLET_ROLE_BACKUP);
        sink->OnPowerChanged(second.get(), REDUNDANCY_POWER_OFF);
        sink->OnActivityChanged(second.get(), REDUNDANCY_ACTIVITY_RESTORE);
        auto bound = moniker_of(device);
        sink->OnDeviceChanged(first.get(), bound.get());
    });
    EXPECT_EQ(rows.row(0).cells[role_column], u"None") << "nothing before the UI thread runs the events";
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return rows.row(0).cells[device_column] == u"Unit 1"; }));
    EXPECT_EQ(rows.row(0).cells[role_column], u"Backup");
    EXPECT_EQ(rows.row(0).cells[status_column], u"Ok");
    EXPECT_EQ(rows.row(1).cells[power_column], u"Off");
    EXPECT_EQ(rows.row(1).cells[activity_column], u"Restore");

    // A status change, a device that cannot be bound, a cleared one.
    device->status = 1;
    group->outlet_event([&](IRedundancyOutletEvents* sink) {
        auto bound = moniker_of(device);
        sink->OnDeviceStatusChanged(first.get(), bound.get());
        auto lost = moniker_of({});
        sink->OnDeviceChanged(second.get(), lost.get());
    });
    ASSERT_TRUE(
        krx::ui::testing::pump_until([&] { return rows.row(1).cells[device_column] == u"(unknown)"; }));
    EXPECT_EQ(rows.row(0).cells[status_column], u"Faulted");
    EXPECT_EQ(rows.row(1).cells[status_column], u"N/A");
    group->outlet_event([&](IRedundancyOutletEvents* sink) { sink->OnDeviceChanged(second.get(), nullptr); });
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return rows.row(1).cells[device_column] == u"(none)"; }));

    // Container events: a listed outlet inserted refills nothing; a new one and a removed one refill.
    const int lists = group->lists;
    group->container_event(true, first.get());
    group->outlet_event(
        [&](IRedundancyOutletEvents* sink) { sink->OnPowerChanged(first.get(), REDUNDANCY_POWER_OFF); });
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return rows.row(0).cells[power_column] == u"Off"; }));
    EXPECT_EQ(group->lists, lists);
    auto third = group->add(2);
    group->container_event(true, third.get());
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return rows.size() == 3; }));
    group->outlets.erase(group->outlets.begin());
    group->container_event(false, first.get());
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return rows.size() == 2; }));
    EXPECT_EQ(rows.row(0).cells[port_column], u"2");
    EXPECT_EQ(group->lists, lists + 2);

    // The window's end disconnects both sinks.
    view->Destroy();
    EXPECT_EQ(group->listeners(), 0u);
}

TEST_F(sparehold_outlet_view, the_menu_of_a_row_offers_its_commands_and_shows_their_failures) {
    auto group = make_object<fake_group>();
    auto outlet = group->add(0, 1);
    open(static_cast<IRedundancyGroup*>(group.get()));
    const std::vector<std::u16string> items = {u"Config Backup",
                                               u"Config Restore",
                                               u"-",
                                               u"None",
                                               u"Primary",
                                               u"Backup",
                                               u"-",
                                               u"Clear Device",
                                               u"-",
                                               u"Switch On",
                                               u"Switch Off",
                                               u"-",
                                               u"Remove"};
    list.request.events->context_menu(0, POINT{10, 20});
    ASSERT_EQ(ui.menus.size(), 1u);
    EXPECT_EQ(ui.menus[0].items, items);
    EXPECT_NE(GetMenuState(ui.menus[0].menu, 4, MF_BYPOSITION) & MF_CHECKED, 0u) << "Primary is checked";
    // Below the rows nothing shows.
    list.request.events->context_menu(1, POINT{10, 20});
    list.request.events->context_menu(-1, POINT{10, 20});
    EXPECT_EQ(ui.menus.size(), 1u);

    const struct {
        UINT id;
        std::u16string call, caption;
    } commands[] = {
        {102, u"ClearDevice", u"Clear device binding failed."},
        {103, u"SetPower 1", u"Switch outlet ON failed"},
        {104, u"SetPower 0", u"Switch outlet OFF failed"},
        {105, u"SetRole 0", u"Role change failed"},
        {106, u"SetRole 1", u"Role change failed"},
        {107, u"SetRole 2", u"Role change failed"},
    };
    for (HRESULT answer : {S_OK, E_FAIL}) {
        outlet->answer = answer;
        for (const auto& c : commands) {
            SCOPED_TRACE(c.id);
            outlet->calls.clear();
            ui.boxes.clear();
            ui.menu_answers = {c.id};
            list.request.events->context_menu(0, POINT{10, 20});
            EXPECT_EQ(outlet->calls, std::vector<std::u16string>{c.call});
            if (answer == S_OK) {
                EXPECT_TRUE(ui.boxes.empty());
                continue;
            }
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].caption, c.caption);
            EXPECT_EQ(ui.boxes[0].text, u"The strip refused the port.");
            EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_ICONERROR));
        }
    }
    outlet->answer = S_OK;
    ui.menu_answers = {108};
    list.request.events->context_menu(0, POINT{10, 20});
    ASSERT_EQ(group->removed.size(), 1u);
    EXPECT_EQ(group->removed[0].get(), static_cast<IUnknown*>(outlet.get()));

    // A menu that cannot be built.
    outlet->info_answer = refuse(u"The outlet is gone.");
    ui.boxes.clear();
    list.request.events->context_menu(0, POINT{10, 20});
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Context Menu Failed");
}

TEST_F(sparehold_outlet_view, a_dropped_device_binds_to_the_rows_outlet_and_a_dragged_outlet_is_refused) {
    auto strip = make_object<fake_strip>();
    auto first = strip->add(0);
    auto second = strip->add(1);
    open(static_cast<IRedundancyOutletContainer*>(strip.get()));
    outlet_view_events& events = *list.request.events;
    auto device = make_object<fake_device>();
    {
        krx_ctrls::drag dragged(static_cast<IRedundantDevice*>(device.get()));
        EXPECT_EQ(events.drag_over(1, dragged.formats(), false), krx_ctrls::drop_effect_link);
        EXPECT_EQ(events.drag_over(2, dragged.formats(), false), krx_ctrls::drop_effect_none) << "no row";
        EXPECT_EQ(events.drag_over(-1, dragged.formats(), true), krx_ctrls::drop_effect_none);
        EXPECT_TRUE(second->calls.empty()) << "passing over binds nothing";
        EXPECT_EQ(events.drag_over(1, dragged.formats(), true), krx_ctrls::drop_effect_link);
        EXPECT_EQ(second->calls, std::vector<std::u16string>{u"SetDevice"});
        EXPECT_TRUE(first->calls.empty());
        // A refusal shows in its box; the drop still links.
        second->answer = E_FAIL;
        EXPECT_EQ(events.drag_over(1, dragged.formats(), true), krx_ctrls::drop_effect_link);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].caption, u"Set Device Failed");
        EXPECT_EQ(ui.boxes[0].text, u"The strip refused the port.");
    }
    {
        krx_ctrls::drag dragged(static_cast<IRedundancyOutlet*>(first.get()));
        EXPECT_EQ(events.drag_over(1, dragged.formats(), true), krx_ctrls::drop_effect_none)
            << "an outlet is not a redundant device";
    }
    EXPECT_EQ(events.drag_over(0, krx_ctrls::drag_formats{}, true), krx_ctrls::drop_effect_none);
    EXPECT_EQ(second->calls.size(), 2u);
}

TEST_F(sparehold_outlet_view, a_strips_list_has_no_remove_and_no_events) {
    auto strip = make_object<fake_strip>();
    strip->add(0, 2);
    open(static_cast<IRedundancyOutletContainer*>(strip.get()));
    list.request.events->context_menu(0, POINT{10, 20});
    ASSERT_EQ(ui.menus.size(), 1u);
    const std::vector<std::u16string>& items = ui.menus[0].items;
    EXPECT_EQ(items.back(), u"Switch Off");
    EXPECT_NE(GetMenuState(ui.menus[0].menu, 5, MF_BYPOSITION) & MF_CHECKED, 0u) << "Backup is checked";
}

TEST_F(sparehold_outlet_view, backup_and_restore_run_on_a_worker_behind_the_notice_and_fail_after_it) {
    auto strip = make_object<fake_strip>();
    auto outlet = strip->add(0);
    open(static_cast<IRedundancyOutletContainer*>(strip.get()));
    std::vector<std::u16string> notices;
    ui.on_modal = [&](HWND dialog) {
        notices.push_back(ui.text(dialog, -1));
        // The notice ends itself once the worker is done; Esc does not end it.
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        EXPECT_FALSE(ui.ended(dialog));
        EXPECT_TRUE(krx::ui::testing::pump_until([&] { return ui.ended(dialog); }));
    };
    for (const auto& [id, call, caption] :
         {std::tuple{100u, u"BackupConfiguration", u"Backup Configuration Failed"},
          std::tuple{101u, u"RestoreConfiguration", u"Restore Configuration Failed"}}) {
        SCOPED_TRACE(id);
        outlet->calls.clear();
        outlet->answer = S_OK;
        ui.boxes.clear();
        ui.menu_answers = {id};
        list.request.events->context_menu(0, POINT{10, 20});
        EXPECT_EQ(outlet->calls, std::vector<std::u16string>{call});
        EXPECT_TRUE(outlet->off_ui_thread) << "the call runs on the worker";
        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_TRUE(ui.dialogs().empty()) << "the notice has closed";

        outlet->answer = E_FAIL;
        ui.menu_answers = {id};
        list.request.events->context_menu(0, POINT{10, 20});
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].caption, std::u16string(caption));
        EXPECT_EQ(ui.boxes[0].text, u"The strip refused the port.");
    }
    EXPECT_EQ(notices, std::vector<std::u16string>(4, u"Operation is in progress... please wait."));
}

TEST_F(sparehold_outlet_view, the_column_widths_are_saved_and_loaded_as_24_bytes) {
    auto strip = make_object<fake_strip>();
    outlet_rows& rows = open(static_cast<IRedundancyOutletContainer*>(strip.get()));
    com_ptr<IPersistStream> persist;
    ASSERT_EQ(view->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, krx::guid("69B11CD2-1FD4-44FB-B361-8F1B3B3BD1B8")));
    ULARGE_INTEGER size{};
    EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 24u);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    rows.set_width(4, 200);
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    EXPECT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 24u);

    // Bytes written by hand: the low 16 bits of each width.
    const std::uint32_t widths[6] = {10, 20, 30, 40, 0x10050, 60};
    com_ptr<IStream> hand;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, hand.put()), S_OK);
    ULONG written = 0;
    hand->Write(widths, sizeof widths, &written);
    LARGE_INTEGER start{};
    hand->Seek(start, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(persist->Load(hand.get()), S_OK);
    EXPECT_EQ(rows.width(0), 10);
    EXPECT_EQ(rows.width(4), 0x50);
    EXPECT_EQ(rows.width(5), 60);

    com_ptr<IStream> short_stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, short_stream.put()), S_OK);
    short_stream->Write(widths, 20, &written);
    short_stream->Seek(start, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(persist->Load(short_stream.get()), STG_E_INCOMPLETE);
}

} // namespace
