// RYN.ui as panekit loads it: its tables, the event log node and the server node over an in-process
// server, and the server's commands with the fake backend playing the user.
#include "plugin_fakes.h"

#include <gtest/gtest.h>
#include <krx/testing/build_file.h>
#include <modulekit/testing/service_contract_notimpl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace ryn_ui_testing;
using krx::com::com_ptr;
using namespace std::chrono_literals;

// Walks both enumerators through their edge cases: asking for more than is left, an exact fit, a
// restart and a copy. The rows are compared by position, so their order in the plug-in's tables is
// part of what is checked.
TEST(ryn_ui_tables, two_classes_three_text_rendered_events_and_no_categories) {
    const plugin& p = plugin::get();
    ASSERT_NE(p.module, nullptr) << KRX_RYN_UI;
    ASSERT_NE(p.enum_classes, nullptr);
    ASSERT_NE(p.enum_events, nullptr);
    ASSERT_NE(p.can_unload, nullptr);
    EXPECT_EQ(p.enum_categories, nullptr);
    // Asked before this test has taken an object, and again at the end while enumerators are
    // alive; the answer is the same both times.
    EXPECT_EQ(p.can_unload(), S_FALSE);

    com_ptr<IEnumCLASSUI> classes;
    ASSERT_EQ(p.enum_classes(classes.put()), S_OK);
    CLASSUI rows[5]{};
    // A value no call should leave, so the check that follows shows that Next wrote the count.
    ULONG fetched = 99;
    // Five are asked for and two exist, so Next delivers two and answers S_FALSE. Only a full
    // delivery gives S_OK.
    EXPECT_EQ(classes->Next(5, rows, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_TRUE(IsEqualGUID(rows[0].clsid, CLSID_EventLogService));
    // The event log has a part for the class as well as for an object; the object service has one
    // only for an object.
    EXPECT_NE(rows[0].class_ui, nullptr);
    EXPECT_NE(rows[0].instance_ui, nullptr);
    EXPECT_TRUE(IsEqualGUID(rows[1].clsid, CLSID_ObjectService));
    EXPECT_EQ(rows[1].class_ui, nullptr);
    EXPECT_NE(rows[1].instance_ui, nullptr);
    for (ULONG i = 0; i < 2; ++i) {
        EXPECT_EQ(rows[i].category_count, 0u);
        EXPECT_EQ(rows[i].categories, nullptr);
    }
    // At the end the count must be written as 0 and not left at 2.
    EXPECT_EQ(classes->Next(1, rows, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(classes->Reset(), S_OK);
    // COM enumerators allow a null count when one item is asked for, so this must work and not
    // fail on the pointer.
    EXPECT_EQ(classes->Next(1, rows, nullptr), S_OK);
    com_ptr<IEnumCLASSUI> clone;
    // The original has given one row, so the copy goes on with the second, the object service.
    ASSERT_EQ(classes->Clone(clone.put()), S_OK);
    EXPECT_EQ(clone->Next(1, rows, nullptr), S_OK);
    EXPECT_TRUE(IsEqualGUID(rows[0].clsid, CLSID_ObjectService)) << "a clone keeps the position";
    // Asking for nothing is met in full, so it succeeds although nothing is delivered.
    EXPECT_EQ(classes->Next(0, rows, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u);

    com_ptr<IEnumEVENTUI> events;
    ASSERT_EQ(p.enum_events(events.put()), S_OK);
    // Three events exist: skipping three lands exactly on the end and succeeds, while skipping
    // four goes past it and gives S_FALSE. Each time Reset makes the rows available again.
    EXPECT_EQ(events->Skip(3), S_OK);
    EXPECT_EQ(events->Reset(), S_OK);
    EXPECT_EQ(events->Skip(4), S_FALSE);
    EXPECT_EQ(events->Reset(), S_OK);
    EVENTUI kinds[4]{};
    EXPECT_EQ(events->Next(4, kinds, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    const GUID* expected_kinds[] = {&KIND_LogServiceStarted, &KIND_ServerActivated, &KIND_ServerDeactivated};
    const char16_t* labels[] = {u"Event Log Service Started", u"Server Activated", u"Server Deactivated"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(IsEqualGUID(kinds[i].kind, *expected_kinds[i])) << i;
        // Only the plain text renderer is set; the two other ways to render an event stay null.
        EXPECT_EQ(kinds[i].xml, nullptr);
        EXPECT_EQ(kinds[i].colored_text, nullptr);
        ASSERT_NE(kinds[i].text, nullptr);
        EXPECT_EQ(std::u16string(kinds[i].label), labels[i]);
        WCHAR text[64];
        BYTE reason[4] = {3, 0, 0, 0};
        // The first kind is rendered with no payload and the two server kinds with four bytes. The
        // text equals the label in both cases.
        EXPECT_EQ(kinds[i].text(&kinds[i].kind, i ? 4 : 0, reason, text, 64), S_OK);
        EXPECT_EQ(std::u16string(text), labels[i]);
    }
    EXPECT_EQ(p.can_unload(), S_FALSE);
}

// ---------------------------------------------------------------------------------------------------------
// The event log node

// The event log object of a server: its site names the server's object service.
class fake_event_log : public CComObjectRootEx<CComSingleThreadModel>,
                       public krx::testing::notimpl<IEventLog>,
                       public krx::testing::notimpl<IServiceControl>,
                       public krx::testing::notimpl<IServiceSite> {
public:
    // The site interface is left out of the map, so QueryInterface does not find it and it can be
    // reached only through GetSite.
    BEGIN_COM_MAP(fake_event_log)
    COM_INTERFACE_ENTRY(IEventLog)
    COM_INTERFACE_ENTRY(IServiceControl)
    END_COM_MAP()

    HRESULT LogEvent(REFGUID, ULONG, BYTE*, LPWSTR, IMoniker*, SID*) override { return S_OK; }
    HRESULT Initialize(IServiceSite*) override { return S_OK; }
    HRESULT Bind(IBindCtx*) override { return S_OK; }
    HRESULT Connect() override { return S_OK; }
    HRESULT Start() override { return S_OK; }
    HRESULT Update() override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT Unbind() override { return S_OK; }
    HRESULT Terminate() override { return S_OK; }
    // Without a site it still answers S_OK, with a null pointer, so the node has to test the
    // pointer and not only the result. With one, it adds the reference that the caller releases.
    HRESULT GetSite(IServiceSite** site) override {
        *site = nullptr;
        if (!has_site)
            return S_OK;
        *site = this;
        AddRef();
        return S_OK;
    }
    HRESULT GetObjectService(REFIID riid, void** result) override {
        return object_service ? object_service->QueryInterface(riid, result) : E_UNEXPECTED;
    }
    HRESULT SendRedundantUpdate(ULONG, BYTE*) override { return S_OK; }

    // Cleared by a test to play an object that has no site yet.
    bool has_site = true;
    // What GetObjectService queries. It need not be a real object service, since the node passes
    // it on as its container.
    com_ptr<IUnknown> object_service;
};

// An object of no interest to either class.
class plain_object : public CComObjectRootEx<CComSingleThreadModel>, public IPersist {
public:
    BEGIN_COM_MAP(plain_object)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = GUID_NULL;
        return S_OK;
    }
};

// Checks the class part and the object part with the same expectations, then what only the object
// part offers: its place in the tree, its empty menu and its view.
TEST(ryn_ui_event_log_node, names_itself_as_a_leaf_under_the_server_with_one_view) {
    const plugin& p = plugin::get();
    ASSERT_NE(p.module, nullptr);
    const CLASSUI row = p.row_of(CLSID_EventLogService);

    com_ptr<ui::IInformation> class_ui;
    ASSERT_EQ(row.class_ui(ui::IID_IInformation, class_ui.put_void()), S_OK);
    com_ptr<ui::IMenu2> no_menu;
    // The class part gives information only, and asking its creator for a menu fails.
    EXPECT_EQ(row.class_ui(ui::IID_IMenu2, no_menu.put_void()), E_NOINTERFACE);

    auto log = make_object<fake_event_log>();
    auto server = make_object<plain_object>();
    // A plain object is enough to stand for the server, because only its identity is compared.
    log->object_service = com_ptr<IUnknown>(static_cast<IPersist*>(server.get()));
    part instance;
    ASSERT_EQ(instance.make(row.instance_ui, static_cast<IEventLog*>(log.get())), S_OK);
    auto instance_info = instance.as<ui::IInformation>();

    for (ui::IInformation* info : {class_ui.get(), instance_info.get()}) {
        // The same index gives a longer text when the high bit is added: the short name becomes
        // the full one.
        EXPECT_EQ(name_of(info, 0), u"Event Log");
        EXPECT_EQ(name_of(info, 0x80000000u), u"Tarnwick Event Log Service");
        EXPECT_EQ(name_of(info, 1 | 0x80000000u), u"Provides an event log other components can use to store "
                                                  u"detailed information about events that occur.");
        EXPECT_EQ(name_of(info, 2), u"TALLOG.EventLog");
        // Room for 6 means five characters and the terminator.
        EXPECT_EQ(name_of(info, 0, S_OK, 6), u"Event");
        name_of(info, 3, E_UNEXPECTED);
        HICON icon = nullptr;
        // Index 1 has no icon, while 0x20 still gives one.
        EXPECT_EQ(info->QueryIcon(1, 16, 16, &icon), E_NOTIMPL);
        EXPECT_EQ(info->QueryIcon(0x20, 16, 16, &icon), S_OK);
        EXPECT_NE(icon, nullptr);
    }

    auto node = instance.as<ui::INode2>();
    com_ptr<IUnknown> container;
    ASSERT_EQ(node->GetContainer(container.put()), S_OK);
    // COM promises a stable pointer only for IUnknown, so the container is compared with the
    // result of a query for IUnknown and not with the object's own address.
    com_ptr<IUnknown> server_identity;
    server->QueryInterface(IID_IUnknown, server_identity.put_void());
    EXPECT_EQ(container.get(), server_identity.get());
    // GetSite now succeeds with a null site, which the node must turn into an error.
    log->has_site = false;
    // Let go of the earlier container first, so the pointer is empty before the failing call.
    container.reset();
    EXPECT_EQ(node->GetContainer(container.put()), E_UNEXPECTED);
    // Starts at -1 so that a count of 0 shows it was written.
    LONG children = -1;
    EXPECT_EQ(node->GetChildCount(3, &children), S_OK);
    EXPECT_EQ(children, 0);
    com_ptr<IEnumUnknown> none;
    EXPECT_EQ(node->EnumChildren(3, none.put()), E_NOTIMPL);

    auto menu = instance.as<ui::IMenu2>();
    HMENU popup = CreatePopupMenu();
    UINT position = 0;
    MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 0, nullptr};
    EXPECT_EQ(menu->QueryMenu(&context, popup, &position, 100, 200), S_OK);
    EXPECT_EQ(GetMenuItemCount(popup), 0);
    // There are no commands, and an offset that names none is still answered with S_OK.
    EXPECT_EQ(menu->ExecuteCommand(&context, 7), S_OK);
    DestroyMenu(popup);

    auto viewable = instance.as<ui::IViewable>();
    ULONG views = 0;
    EXPECT_EQ(viewable->GetViewCount(&views), S_OK);
    EXPECT_EQ(views, 1u);
    com_ptr<IUnknown> view;
    // One view means index 0 only. A refused index leaves the result pointer null.
    EXPECT_EQ(viewable->CreateView(1, IID_IUnknown, view.put_void()), E_INVALIDARG);
    EXPECT_EQ(view.get(), nullptr);
    EXPECT_EQ(viewable->CreateView(0, IID_IUnknown, nullptr), E_POINTER);

    // An object without the event log interface gets no UI.
    part refused;
    EXPECT_EQ(refused.make(row.instance_ui, static_cast<IPersist*>(server.get())), E_NOINTERFACE);
    EXPECT_EQ(refused.inner.get(), nullptr);
    // The failed creation must give back what it took of the outer object, leaving the one
    // reference it had before.
    EXPECT_EQ(refused.outer.refs, 1u);
}

// ---------------------------------------------------------------------------------------------------------
// The server node

TEST_F(ryn_ui_server_node, names_the_machine_and_shows_the_redundancy_state_in_two_columns) {
    auto info = node.as<ui::IInformation>();
    EXPECT_EQ(name_of(info.get(), 0), u"GROUNDSTATION");
    // Seven characters and the terminator fit in 8.
    EXPECT_EQ(name_of(info.get(), 0, S_OK, 8), u"GROUNDS");
    // With a length of 0 nothing may be written, not even a terminator, and the call still
    // succeeds.
    WCHAR untouched = u'#';
    EXPECT_EQ(info->QueryName(0, &untouched, 0), S_OK);
    EXPECT_EQ(untouched, u'#');
    EXPECT_EQ(name_of(info.get(), 1 | 0x80000000u), u"Currently connected server");
    // Index 2 is known but not offered, index 3 is not known, and the two give different errors.
    name_of(info.get(), 2, E_NOTIMPL);
    name_of(info.get(), 3, E_UNEXPECTED);
    HICON icon = nullptr;
    EXPECT_EQ(info->QueryIcon(1, 16, 16, &icon), E_NOTIMPL);
    EXPECT_EQ(info->QueryIcon(0, 32, 32, &icon), S_OK);
    EXPECT_NE(icon, nullptr);

    auto status = node.as<ui::IItemStatus>();
    LONG value = 0;
    EXPECT_EQ(status->GetStatus(&value), S_FALSE);
    ULONG count = 0;
    EXPECT_EQ(status->GetColumnCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
    WCHAR text[64];
    EXPECT_EQ(status->GetColumnName(0, text, 64), S_OK);
    EXPECT_EQ(std::u16string(text), u"Local Status");
    EXPECT_EQ(status->GetColumnName(1, text, 64), S_OK);
    EXPECT_EQ(std::u16string(text), u"Remote Status");
    EXPECT_EQ(status->GetColumnName(2, text, 64), E_INVALIDARG);
    EXPECT_EQ(status->GetColumnName(0, nullptr, 64), E_POINTER);
    // A column that exists has no numeric value and answers S_FALSE; one past the end is an error.
    EXPECT_EQ(status->GetColumnValue(0, &value), S_FALSE);
    EXPECT_EQ(status->GetColumnValue(2, &value), E_INVALIDARG);

    // The first column names the local state, and a value without a name, such as 9, gives
    // (invalid). The second counts the peers that are not disconnected against the total: of
    // disconnected, standby and active two count, so it shows 2/3. Without peers it is 0/0.
    const struct {
        RYN_SERVER_STATUS local;
        std::vector<RYN_SERVER_STATUS> peers;
        const char16_t* first;
        const char16_t* second;
    } cases[] = {
        {RYN_STATUS_STANDBY, {}, u"Standby", u"0/0"},
        {RYN_STATUS_ACTIVE, {RYN_STATUS_DISCONNECTED, RYN_STATUS_STANDBY}, u"Active", u"1/2"},
        {RYN_STATUS_CONTENTION,
         {RYN_STATUS_DISCONNECTED, RYN_STATUS_STANDBY, RYN_STATUS_ACTIVE},
         u"Contention",
         u"2/3"},
        {RYN_STATUS_DISCONNECTED, {RYN_STATUS_DISCONNECTED}, u"Disconnected", u"0/1"},
        {RYN_STATUS_UNKNOWN, {}, u"(invalid)", u"0/0"},
        {static_cast<RYN_SERVER_STATUS>(9), {}, u"(invalid)", u"0/0"},
    };
    for (const auto& c : cases) {
        server->local = c.local;
        server->peers = c.peers;
        // The node keeps a status for a second, so without this step it would answer with the
        // state of the previous row.
        clock.advance(1100ms);
        EXPECT_EQ(column(0), c.first);
        EXPECT_EQ(column(1), c.second);
    }
}

TEST_F(ryn_ui_server_node, reads_the_status_at_most_once_a_second_even_while_listened_to) {
    column(0);
    column(1);
    node.as<ui::IInformation>();
    EXPECT_EQ(name_of(node.as<ui::IInformation>().get(), 0), u"GROUNDSTATION");
    menu();
    // Both columns, the name and the menu were served by one read.
    EXPECT_EQ(server->reads, 1);
    // 900 ms after the read the status is still used; the next 200 ms bring its age to 1100 ms,
    // and the following request reads again.
    clock.advance(900ms);
    column(0);
    EXPECT_EQ(server->reads, 1);
    clock.advance(200ms);
    column(0);
    EXPECT_EQ(server->reads, 2);

    // Listened to: still re-read on demand, once a second.
    auto listener = make_object<column_listener>();
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(
        node.as<IConnectionPointContainer>()->FindConnectionPoint(ui::IID_IItemStatusEvents, point.put()),
        S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<ui::IItemStatusEvents*>(listener.get()), &cookie), S_OK);
    // A listener alone does not stop the reading, because no event has come. One new read serves
    // both columns.
    clock.advance(1100ms);
    column(0);
    column(1);
    EXPECT_EQ(server->reads, 3);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);

    // A failed read is tried again at the next request, and fails what asked.
    clock.advance(1100ms);
    server->read_answer = unreachable;
    WCHAR text[64];
    EXPECT_EQ(node.as<ui::IItemStatus>()->GetColumnText(0, text, 64), unreachable);
    HMENU popup = CreatePopupMenu();
    UINT position = 0;
    MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 1, nullptr};
    // The clock has not moved since the failed column, so this shows that a failure is not
    // replaced by the earlier status.
    EXPECT_EQ(node.as<ui::IMenu2>()->QueryMenu(&context, popup, &position, 100, 200), unreachable);
    // Backup and Restore are missing too, although they are offered in every state: the status is
    // needed before the first item goes in.
    EXPECT_EQ(GetMenuItemCount(popup), 0);
    DestroyMenu(popup);
    server->read_answer = S_OK;
    // Works at once without advancing the clock, so a failed read does not begin a new second of
    // waiting.
    EXPECT_EQ(column(0), u"Standby");
}

// Backup, Restore and the separator come in every state, followed by what the state allows. The
// ids belong to the commands and not to positions: an active server shows 106 before 104.
TEST_F(ryn_ui_server_node, offers_the_commands_of_its_local_state) {
    const struct {
        RYN_SERVER_STATUS local;
        std::vector<std::u16string> items;
    } cases[] = {
        {RYN_STATUS_STANDBY, {u"Backup@101", u"Restore@102", u"-", u"Activate@103"}},
        {RYN_STATUS_ACTIVE, {u"Backup@101", u"Restore@102", u"-", u"Synchronize@106", u"Deactivate@104"}},
        {RYN_STATUS_CONTENTION, {u"Backup@101", u"Restore@102", u"-", u"Clear Contention@105"}},
        {RYN_STATUS_DISCONNECTED, {u"Backup@101", u"Restore@102", u"-"}},
        {RYN_STATUS_UNKNOWN, {u"Backup@101", u"Restore@102", u"-"}},
    };
    for (const auto& c : cases) {
        server->local = c.local;
        // Makes the next menu read the new state.
        clock.advance(1100ms);
        EXPECT_EQ(menu(), c.items) << c.local;
    }

    auto menu2 = node.as<ui::IMenu2>();
    HMENU popup = CreatePopupMenu();
    UINT position = 0;
    // For these kinds of menu the node adds nothing, which is a success, but has no command to
    // run. Kind 2 is refused in both calls.
    for (DWORD kind : {1u, 4u, 5u, 6u}) {
        MENUCONTEXT context{kind, nullptr, 1, nullptr};
        EXPECT_EQ(menu2->QueryMenu(&context, popup, &position, 100, 200), S_OK);
        EXPECT_EQ(menu2->ExecuteCommand(&context, 3), E_NOTIMPL);
    }
    EXPECT_EQ(GetMenuItemCount(popup), 0);
    MENUCONTEXT other{2, nullptr, 1, nullptr};
    EXPECT_EQ(menu2->QueryMenu(&other, popup, &position, 100, 200), E_UNEXPECTED);
    EXPECT_EQ(menu2->ExecuteCommand(&other, 3), E_UNEXPECTED);
    MENUCONTEXT object{MENU_KIND_OBJECT, nullptr, 1, nullptr};
    EXPECT_EQ(menu2->QueryMenu(&object, nullptr, &position, 100, 200), E_POINTER);
    EXPECT_EQ(menu2->QueryMenu(&object, popup, nullptr, 100, 200), E_POINTER);
    EXPECT_EQ(menu2->ExecuteCommand(nullptr, 3), E_POINTER);
    DestroyMenu(popup);

    // An offset beyond the commands, and an owner whose window fails: nothing runs.
    EXPECT_EQ(run(7), E_UNEXPECTED);
    // The owner window is asked before the server. Activate would be accepted in standby, so the
    // empty list of calls proves that the command stopped earlier.
    window->answer = E_ACCESSDENIED;
    EXPECT_EQ(run(3), E_ACCESSDENIED);
    EXPECT_TRUE(server->calls.empty());
}

TEST_F(ryn_ui_server_node,
       follows_the_servers_events_only_while_listened_to_and_changes_columns_on_the_ui_thread) {
    auto container = node.as<IConnectionPointContainer>();
    com_ptr<IConnectionPoint> columns, names;
    ASSERT_EQ(container->FindConnectionPoint(ui::IID_IItemStatusEvents, columns.put()), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(ui::IID_IInformationEvents, names.put()), S_OK);
    // Making the node and finding its connection points does not subscribe to the server; the
    // first Advise does.
    EXPECT_EQ(server->listeners(), 0u);

    auto first = make_object<column_listener>();
    auto second = make_object<column_listener>();
    DWORD first_cookie = 0, second_cookie = 0;
    ASSERT_EQ(columns->Advise(static_cast<ui::IItemStatusEvents*>(first.get()), &first_cookie), S_OK);
    EXPECT_EQ(server->listeners(), 1u);
    ASSERT_EQ(columns->Advise(static_cast<ui::IItemStatusEvents*>(second.get()), &second_cookie), S_OK);
    EXPECT_EQ(server->listeners(), 1u) << "one subscription for every listener";

    auto named = make_object<column_listener>();
    DWORD name_cookie = 0;
    // A listener for names joins the subscription that is already there, and at the end it alone
    // keeps it alive.
    ASSERT_EQ(names->Advise(static_cast<ui::IInformationEvents*>(named.get()), &name_cookie), S_OK);
    EXPECT_EQ(server->listeners(), 1u);

    // Makes the node read and keep Standby, so that the change to Active below can be seen.
    EXPECT_EQ(column(0), u"Standby");
    server->fire_status(RYN_STATUS_ACTIVE, {RYN_STATUS_STANDBY, RYN_STATUS_DISCONNECTED});
    // The event arrives on another thread and is passed on through the UI thread's messages, so
    // nothing reaches the listeners until they are pumped. Two notifications each are awaited, one
    // for every column.
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return first->count() == 2 && second->count() == 2; }));
    EXPECT_EQ(first->columns, (std::vector<ULONG>{0, 1}));
    EXPECT_EQ(first->on_ui_thread, (std::vector<bool>{true, true}));
    const int reads = server->reads;
    // The fake still has Standby as its local state, so Active can only come from the event.
    EXPECT_EQ(column(0), u"Active") << "the notified status, without a read";
    EXPECT_EQ(column(1), u"1/2");
    // The notified status counts as new, so neither column caused a read.
    EXPECT_EQ(server->reads, reads);

    EXPECT_EQ(named->names, 0) << "a status change renames nothing";

    EXPECT_EQ(columns->Unadvise(first_cookie), S_OK);
    EXPECT_EQ(columns->Unadvise(second_cookie), S_OK);
    EXPECT_EQ(server->listeners(), 1u) << "the name point's listener still counts";
    EXPECT_EQ(names->Unadvise(name_cookie), S_OK);
    EXPECT_EQ(server->listeners(), 0u);

    // Not followed any more: a later status reaches nobody and changes nothing.
    server->fire_status(RYN_STATUS_CONTENTION, {});
    // The kept status is now too old and is read again, giving the fake's Standby. Contention here
    // would mean that the node was still listening.
    clock.advance(1100ms);
    EXPECT_EQ(column(0), u"Standby");
}

TEST_F(ryn_ui_server_node, activates_deactivates_and_clears_contention_showing_the_servers_refusals) {
    // Never used as a real window; it is only a value to recognise as the owner of the message
    // box.
    window->handle = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(run(3), S_OK);
    EXPECT_TRUE(ui.boxes.empty());

    // Activate is now refused by the server. The node sends it all the same, without first asking
    // whether its menu would offer it.
    server->local = RYN_STATUS_ACTIVE;
    EXPECT_EQ(run(3), S_OK) << "a command that failed still answers S_OK";
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Activate Failed");
    EXPECT_EQ(ui.boxes[0].text, u"The server is not in standby.");
    EXPECT_EQ(ui.boxes[0].owner, window->handle);
    // These bits of the type hold the icon, so the buttons do not matter here.
    EXPECT_EQ(ui.boxes[0].type & 0xF0, MB_ICONERROR);

    // Answers are taken in order: the first Deactivate is declined and never reaches the server,
    // the second does. That adds two questions to the one box before.
    ui.box_answers = {IDNO, IDYES};
    EXPECT_EQ(run(4), S_OK);
    EXPECT_EQ(run(4), S_OK);
    ASSERT_EQ(ui.boxes.size(), 3u);
    EXPECT_EQ(ui.boxes[1].caption, u"Are you sure?");
    EXPECT_EQ(ui.boxes[1].text, u"This will stop all service on this server!");
    EXPECT_EQ(ui.boxes[1].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));

    // Yes lets the command through, but the server is active and refuses, so this run adds two
    // boxes: the question and the failure.
    ui.box_answers = {IDYES};
    EXPECT_EQ(run(5), S_OK);
    ASSERT_EQ(ui.boxes.size(), 5u);
    EXPECT_EQ(ui.boxes[3].text,
              u"This will allow this server to be reactivated! You must clear contention on all "
              u"other servers prior to reactivating one, otherwise the contention state will "
              u"persist.");
    EXPECT_EQ(ui.boxes[4].caption, u"Clear Contention False");
    EXPECT_EQ(ui.boxes[4].text, u"The server is not in contention.");

    // Two runs of Deactivate left one call, because one was declined. Both runs of Activate are
    // here, the refused one included.
    EXPECT_EQ(server->calls,
              (std::vector<std::string>{"Activate(0)", "Activate(0)", "Deactivate", "ClearContention"}));
}

TEST_F(ryn_ui_server_node, synchronises_behind_a_prompt) {
    // A failing answer, so the test also sees that the prompt goes away on the error path.
    server->synchronize_answer = E_FAIL;
    EXPECT_EQ(run(6), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Syncronization Failed");
    EXPECT_EQ(ui.boxes[0].text, u"No peer to synchronise with.");
    // The fake remembers what was painted after the dialog is gone, while dialogs() lists only the
    // open ones.
    EXPECT_FALSE(ui.painted.empty()) << "the prompt is painted before the call";
    EXPECT_TRUE(ui.dialogs().empty()) << "and gone after it";
    EXPECT_EQ(server->calls, std::vector<std::string>{"Synchronize"});
}

// Adds a folder with an earlier backup in it and records the prompt's text at each piece the
// server moves.
class ryn_ui_backup : public ryn_ui_server_node {
protected:
    void SetUp() override {
        // Must come first, because it makes the server whose hook is set below.
        ryn_ui_server_node::SetUp();
        target = std::filesystem::path(scratch.path()) / "server.krx-backup";
        // The temporary stream closes at the end of the statement, so the 19 bytes are in the file
        // before a test begins.
        std::ofstream(target, std::ios::binary) << "KRXBACKUP-0-EARLIER";
        server->on_piece = [&] {
            // While the server works the prompt stands, painted, with the bytes moved so far.
            std::vector<HWND> open = ui.dialogs();
            // Control 1020 of the newest open dialog carries the progress text. With no dialog
            // open nothing is recorded, and the comparison of the prompts then fails.
            if (!open.empty())
                prompts.push_back(ui.text(open.back(), 1020));
        };
    }
    std::string contents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Names only, in whatever order the directory gives them, so comparing the list is sound only
    // when one file is expected.
    std::vector<std::filesystem::path> files() {
        std::vector<std::filesystem::path> found;
        for (auto& entry : std::filesystem::directory_iterator(std::filesystem::path(scratch.path())))
            found.push_back(entry.path().filename());
        return found;
    }

    krx::testing::scratch_dir scratch;
    std::filesystem::path target;
    std::vector<std::u16string> prompts;
};

TEST_F(ryn_ui_backup, writes_the_chosen_file_counting_the_bytes_and_keeps_the_earlier_one_when_it_fails) {
    // Queues the answer to the next file dialog; each run that is to choose a file needs one.
    ui.file_answers.push_back(krx::platform::to_utf16(target.string()));
    EXPECT_EQ(run(1), S_OK);
    ASSERT_EQ(ui.files.size(), 1u);
    EXPECT_TRUE(ui.files[0].save);
    EXPECT_EQ(ui.files[0].initial, u"unnamed");
    EXPECT_EQ(ui.files[0].extension, u"krx-backup");
    // Leaves the question about replacing an existing file to the file dialog.
    EXPECT_NE(ui.files[0].flags & OFN_OVERWRITEPROMPT, 0u);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(contents(target), "KRXBACKUP-1-MODULES");
    // Running totals of the three pieces: 4, then 4 + 7 = 11, then 11 + 8 = 19.
    EXPECT_EQ(prompts, (std::vector<std::u16string>{u"Backup in progress...\n4 bytes",
                                                    u"Backup in progress...\n11 bytes",
                                                    u"Backup in progress...\n19 bytes"}));
    EXPECT_TRUE(ui.dialogs().empty());

    // A backup that fails part-way shows the server's text and leaves the earlier file whole.
    server->backup_pieces = {"KRXB", "ROKEN"};
    server->backup_answer = E_FAIL;
    ui.file_answers.push_back(krx::platform::to_utf16(target.string()));
    EXPECT_EQ(run(1), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Backup Services Failed");
    EXPECT_EQ(ui.boxes[0].text, u"The backup of Redundancy failed: disk full.");
    // Still the content of the first backup, not a mixture with the broken one.
    EXPECT_EQ(contents(target), "KRXBACKUP-1-MODULES");
    EXPECT_EQ(files(), std::vector<std::filesystem::path>{"server.krx-backup"}) << "no partial file left";

    // Cancelled: nothing asked of the server.
    server->calls.clear();
    // No file answer is queued any more, so the dialog returns without a choice, and the command
    // still answers S_OK.
    EXPECT_EQ(run(1), S_OK);
    EXPECT_TRUE(server->calls.empty());
}

TEST_F(ryn_ui_backup, restores_from_the_chosen_file_with_its_size_and_shows_a_refusal) {
    ui.file_answers.push_back(krx::platform::to_utf16(target.string()));
    EXPECT_EQ(run(2), S_OK);
    ASSERT_EQ(ui.files.size(), 1u);
    EXPECT_FALSE(ui.files[0].save);
    EXPECT_EQ(ui.files[0].initial, u"");
    // Both flags must be set: the dialog then accepts only a file that exists.
    EXPECT_EQ(ui.files[0].flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST),
              static_cast<DWORD>(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST));
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(server->restored, "KRXBACKUP-0-EARLIER");
    // Must stop the test here, because front() and back() are not allowed on an empty vector.
    ASSERT_FALSE(prompts.empty());
    // The server reads four bytes at a time, so the count goes 4, 8, 12, 16, 19 against the size
    // of the file.
    EXPECT_EQ(prompts.front(), u"Restoration in progress...\n4 of 19 bytes");
    EXPECT_EQ(prompts.back(), u"Restoration in progress...\n19 of 19 bytes");

    const std::filesystem::path other = std::filesystem::path(scratch.path()) / "notes.txt";
    // Lacks the mark at its start, so the server reads it to the end and then refuses.
    std::ofstream(other, std::ios::binary) << "just some notes";
    ui.file_answers.push_back(krx::platform::to_utf16(other.string()));
    EXPECT_EQ(run(2), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Restore Services Failed");
    EXPECT_EQ(ui.boxes[0].text, u"The file is not a backup of this server.");

    // A file that went away in between: the system's text, no call.
    server->calls.clear();
    // The fake dialog hands over this path although no such file exists.
    ui.file_answers.push_back(
        krx::platform::to_utf16((std::filesystem::path(scratch.path()) / "gone.krx-backup").string()));
    EXPECT_EQ(run(2), S_OK);
    ASSERT_EQ(ui.boxes.size(), 2u);
    // Only the caption is compared, since the text comes from the system. The empty list of calls
    // shows that the file is opened before the server is asked.
    EXPECT_EQ(ui.boxes[1].caption, u"Restore Services Failed");
    EXPECT_TRUE(server->calls.empty());
}

} // namespace
