// The compounds of an instance UI over scripted parts aggregated under a stand-in for the cached UI object.
#include "../src/compound.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;

// The cached UI object's stand-in: counts the references on it and never goes.
class outer_object final : public IUnknown {
public:
    // Answers IUnknown alone, so code that asks the outer object for one of the parts' interfaces
    // gets E_NOINTERFACE here. The result is nulled first, as COM requires on failure.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown))
            return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Only counts, with no delete at zero: the object is a plain fixture member, so its lifetime
    // must not depend on the references that aggregated objects take and drop.
    ULONG Release() override { return --refs; }

    // Starts at 1 for the fixture's own hold. Tests compare the count before and after an action
    // instead of expecting an absolute value.
    ULONG refs = 1;
};

// What a part answers and what it was asked.
struct script {
    HRESULT menu = S_OK;
    HRESULT command = S_OK;
    HRESULT refresh = S_OK;
    HRESULT status = S_OK;
    // Reaches the caller only while status is S_OK; see GetStatus.
    LONG status_value = 0;
    HRESULT columns = S_OK;
    ULONG column_count = 1;
    HRESULT create = S_OK;
    // S_FALSE means clean and S_OK means dirty, so a part with a default script has nothing to
    // apply.
    HRESULT dirty = S_FALSE;
    HRESULT apply = S_OK;
    HRESULT revert = S_OK;
    HRESULT pages = S_OK;
    UINT page_count = 1;
};

using journal = std::vector<std::string>;

// The properties object a fake_part hands out. It logs under the part's name into the same
// journal, so one journal shows the order of calls across parts and their properties.
class fake_properties : public CComObjectRootEx<CComSingleThreadModel>, public ui::IObjectProperties {
public:
    BEGIN_COM_MAP(fake_properties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    HRESULT Apply() override { return note("Apply", answers->apply); }
    HRESULT Revert() override { return note("Revert", answers->revert); }
    HRESULT IsDirty() override { return note("IsDirty", answers->dirty); }
    // On entry count is the room left in pages, on success the number of handles written. The room
    // is logged before anything can fail, so a test sees what was offered even when the call is
    // refused.
    HRESULT GetPages(UINT* count, HPROPSHEETPAGE* pages) override {
        note("GetPages(" + std::to_string(*count) + ")", S_OK);
        if (FAILED(answers->pages))
            return answers->pages;
        // Too little room fails without touching count or pages.
        if (*count < answers->page_count)
            return E_UNEXPECTED;
        // Handles are made-up numbers that encode the part and the page: page 0 of part b is 98 *
        // 16 + 0 = 1568. They must never be passed to the property sheet API.
        for (UINT i = 0; i < answers->page_count; ++i)
            pages[i] = reinterpret_cast<HPROPSHEETPAGE>(static_cast<std::uintptr_t>(name[0] * 16 + i));
        *count = answers->page_count;
        return answers->pages;
    }

    HRESULT note(const std::string& call, HRESULT hr) {
        log->push_back(name + "." + call);
        return hr;
    }

    std::string name;
    // Points into the part's own script, so a test can change an answer after the properties were
    // created. The part must therefore outlive this object.
    const script* answers = nullptr;
    journal* log = nullptr;
};

// A scripted part with all four interfaces that a compound can be made for, plus a connection
// point for status events. Most calls are logged as name.call; GetStatus and GetColumnCount are
// not, so a compound may ask them as often as it needs without disturbing the expected journals.
class fake_part : public CComObjectRootEx<CComSingleThreadModel>,
                  public ProxyIConnectionPointBase<fake_part>,
                  public IConnectionPointContainerImpl<fake_part>,
                  public CProxyItemStatusEvents<fake_part, CComDynamicUnkArray>,
                  public ui::IMenu2,
                  public ui::IUIObject,
                  public ui::IItemStatus,
                  public ui::ICreateObjectProperties {
public:
    BEGIN_COM_MAP(fake_part)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_part)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT QueryMenu(const MENUCONTEXT*, HMENU, UINT* position, UINT first, UINT last) override {
        // The position moves on even when the scripted answer is a failure, so a failing part
        // still counts in the final position.
        ++*position;
        return note("QueryMenu(" + std::to_string(first) + "," + std::to_string(last) + ")", answers.menu);
    }
    HRESULT ExecuteCommand(const MENUCONTEXT*, UINT offset) override {
        return note("ExecuteCommand(" + std::to_string(offset) + ")", answers.command);
    }
    HRESULT Refresh() override { return note("Refresh", answers.refresh); }
    HRESULT GetStatus(LONG* status) override {
        // The value is written for S_OK only. With S_FALSE or a failure the caller's variable
        // keeps what it had, so a compound must look at the result before it uses the value.
        if (answers.status == S_OK)
            *status = answers.status_value;
        return answers.status;
    }
    HRESULT GetColumnCount(ULONG* count) override {
        *count = answers.column_count;
        return answers.columns;
    }
    HRESULT GetColumnName(ULONG column, WCHAR*, ULONG) override {
        return note("GetColumnName(" + std::to_string(column) + ")", S_OK);
    }
    HRESULT GetColumnText(ULONG column, WCHAR*, ULONG) override {
        return note("GetColumnText(" + std::to_string(column) + ")", S_OK);
    }
    HRESULT GetColumnValue(ULONG column, LONG*) override {
        return note("GetColumnValue(" + std::to_string(column) + ")", S_OK);
    }
    HRESULT CreateObjectProperties(IUnknown*, IUnknown*, ui::IObjectProperties** properties) override {
        note("CreateObjectProperties", S_OK);
        if (FAILED(answers.create))
            return answers.create;
        // CreateInstance returns an object with a reference count of zero. The QueryInterface at
        // the end takes the first reference, and that one belongs to the caller.
        CComObject<fake_properties>* created = nullptr;
        CComObject<fake_properties>::CreateInstance(&created);
        created->name = name;
        created->answers = &answers;
        created->log = log;
        return created->QueryInterface(ui::IID_IObjectProperties, reinterpret_cast<void**>(properties));
    }

    // The two counters tell apart a part that stays connected from one that is connected again for
    // each client, which the current connection count alone could not show.
    void on_first_connection() { ++first_connections; }
    void on_last_connection() { ++last_connections; }

    HRESULT note(const std::string& call, HRESULT hr) {
        log->push_back(name + "." + call);
        return hr;
    }

    std::string name;
    script answers;
    journal* log = nullptr;
    int first_connections = 0;
    int last_connections = 0;
};

// A client of the compound's status events.
class status_client : public CComObjectRootEx<CComSingleThreadModel>, public ui::IItemStatusEvents {
public:
    BEGIN_COM_MAP(status_client)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    END_COM_MAP()

    HRESULT StatusChanged(IUnknown*, LONG status) override {
        log.push_back("StatusChanged(" + std::to_string(status) + ")");
        return S_OK;
    }
    HRESULT ColumnChanged(IUnknown*, ULONG column) override {
        log.push_back("ColumnChanged(" + std::to_string(column) + ")");
        return S_OK;
    }

    journal log;
};

// Parts named a, b, c, ... aggregated under one outer object, and the compounds over them.
class compound_fixture : public ::testing::Test {
protected:
    // Creates one part per script, in order, so index 0 is a. May be called again in one test only
    // after TearDown and after parts and unknowns were cleared. A failed ASSERT here leaves this
    // helper but not the calling test.
    void make_parts(std::vector<script> scripts) {
        for (std::size_t i = 0; i < scripts.size(); ++i) {
            CComAggObject<fake_part>* part = nullptr;
            ASSERT_EQ(CComAggObject<fake_part>::CreateInstance(&outer, &part), S_OK);
            // CreateInstance leaves the count at zero, so this is the fixture's own reference,
            // given back in TearDown. It is taken on the aggregate's own unknown and does not
            // reach the outer object.
            part->AddRef();
            part->m_contained.name = std::string(1, static_cast<char>('a' + i));
            part->m_contained.answers = scripts[i];
            part->m_contained.log = &log;
            parts.push_back(part);
            // The aggregate's own unknown, not an interface of the contained part: references
            // through it count on the part, while those through the part's interfaces go to the
            // outer object.
            unknowns.push_back(static_cast<IUnknown*>(part));
        }
    }

    // Builds a compound over the current parts and returns the interface asked for. References on
    // that interface count on the outer object, as aggregation demands, so they do not keep the
    // compound alive.
    template <class I>
    com_ptr<I> compound(REFIID iid) {
        const ULONG before = outer.refs;
        com_ptr<IUnknown> inner;
        EXPECT_EQ(panekit::create_compound(iid, &outer, unknowns.data(), unknowns.size(), inner.put()), S_OK);
        // Neither the compound nor its hold on the parts counts on the outer object.
        EXPECT_EQ(outer.refs, before);
        // Keeps the compound alive until TearDown. Without it the inner unknown would be released
        // on return and the returned interface would dangle.
        inners.push_back(inner);
        com_ptr<I> face;
        EXPECT_EQ(inner->QueryInterface(iid, face.put_void()), S_OK);
        return face;
    }

    fake_part& part(std::size_t i) { return parts[i]->m_contained; }

    // Compounds go before the parts they were built over. Some tests also call this between cases;
    // they must then clear parts and unknowns themselves, or the next call would release the same
    // parts twice.
    void TearDown() override {
        inners.clear();
        for (auto* p : parts)
            p->Release();
    }

    outer_object outer;
    journal log;
    std::vector<CComAggObject<fake_part>*> parts;
    std::vector<IUnknown*> unknowns;
    std::vector<com_ptr<IUnknown>> inners;
    MENUCONTEXT context{0, nullptr, 0, nullptr};
    // Not a real menu. The fake parts ignore the handle, so any non-null value will do.
    HMENU menu = reinterpret_cast<HMENU>(1);
};

// The end of the range is exclusive: 1332 - 1000 = 332 ids over three parts give 332 / 3 = 110
// each, and the two ids left over belong to nobody.
TEST_F(compound_fixture, a_menu_shares_the_ids_equally_and_routes_commands_by_the_last_split) {
    make_parts({{}, {}, {}});
    auto m = compound<ui::IMenu2>(ui::IID_IMenu2);
    EXPECT_EQ(m->ExecuteCommand(&context, 0), E_UNEXPECTED); // no menu built yet
    UINT position = 0;
    ASSERT_EQ(m->QueryMenu(&context, menu, &position, 1000, 1332), S_OK);
    // The journal is not cleared after the early ExecuteCommand, so this also proves that no part
    // was asked before a menu existed.
    EXPECT_EQ(log, (journal{"a.QueryMenu(1000,1110)", "b.QueryMenu(1110,1220)", "c.QueryMenu(1220,1330)"}));
    EXPECT_EQ(position, 3u);

    struct command_case {
        UINT offset;
        HRESULT hr;
        const char* call; // null: no part asked
    };
    // Offsets are relative to the first id, and each part gets them relative to its own share: 150
    // - 110 = 40 for b, 329 - 220 = 109 for c. 330 and 331 are the leftover ids, inside the range
    // given to QueryMenu but past the last share. The largest UINT would wrap to 999 if 1000 were
    // added to it.
    const command_case cases[] = {
        {0, S_OK, "a.ExecuteCommand(0)"},     {109, S_OK, "a.ExecuteCommand(109)"},
        {110, S_OK, "b.ExecuteCommand(0)"},   {150, S_OK, "b.ExecuteCommand(40)"},
        {329, S_OK, "c.ExecuteCommand(109)"}, {330, E_UNEXPECTED, nullptr},
        {331, E_UNEXPECTED, nullptr},         {0xFFFFFFFF, E_UNEXPECTED, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        log.clear();
        EXPECT_EQ(m->ExecuteCommand(&context, c.offset), c.hr);
        EXPECT_EQ(log, c.call ? journal{c.call} : journal{});
    }
}

TEST_F(compound_fixture, a_menu_with_no_ids_to_share_gives_every_part_an_empty_range) {
    make_parts({{}, {}});
    auto m = compound<ui::IMenu2>(ui::IID_IMenu2);
    UINT position = 0;
    // One id for two parts: 1 / 2 = 0, so both ranges are empty. The parts are still asked, as a
    // part may add items that need no id, but no offset can be routed afterwards.
    ASSERT_EQ(m->QueryMenu(&context, menu, &position, 500, 501), S_OK);
    EXPECT_EQ(log, (journal{"a.QueryMenu(500,500)", "b.QueryMenu(500,500)"}));
    log.clear();
    EXPECT_EQ(m->ExecuteCommand(&context, 0), E_UNEXPECTED);
    EXPECT_TRUE(log.empty());
}

TEST_F(compound_fixture, a_failing_part_ends_the_menu_and_later_parts_keep_their_split) {
    script failing;
    failing.menu = E_ACCESSDENIED;
    make_parts({{}, failing, {}});
    auto m = compound<ui::IMenu2>(ui::IID_IMenu2);
    UINT position = 0;
    // 30 ids over three parts make shares of 10. The failure of b is returned as it is, and c is
    // not asked at all.
    EXPECT_EQ(m->QueryMenu(&context, menu, &position, 0, 30), E_ACCESSDENIED);
    EXPECT_EQ(log, (journal{"a.QueryMenu(0,10)", "b.QueryMenu(10,20)"}));
    EXPECT_EQ(position, 2u); // the first part's items stay
    log.clear();
    // Offset 25 would fall into the share of c, 20 to 29, had the walk got that far.
    EXPECT_EQ(m->ExecuteCommand(&context, 25), E_UNEXPECTED); // the third part was never placed
}

TEST_F(compound_fixture, refresh_stops_at_the_first_failure) {
    script failing;
    failing.refresh = E_FAIL;
    make_parts({{}, failing, {}});
    EXPECT_EQ(compound<ui::IUIObject>(ui::IID_IUIObject)->Refresh(), E_FAIL);
    EXPECT_EQ(log, (journal{"a.Refresh", "b.Refresh"}));
}

// Positive values are alarm counts and are added up, zero is OK, and negative values mean
// disconnected. Any positive sum beats a negative value, and a negative value beats zero.
TEST_F(compound_fixture, status_merges_counts_alarms_over_disconnection_over_ok) {
    struct part_status {
        HRESULT hr;
        LONG value;
    };
    struct merge_case {
        const char* what;
        std::vector<part_status> parts;
        HRESULT hr;
        LONG status; // 99: left untouched
    };
    // The order of parts matters in two cases: among negative values the later one wins, and a
    // failure discards what was merged before it, so the 2 of the first part is not written.
    // S_FALSE takes a part out of the merge; only when every part answers it does the compound
    // answer S_FALSE too.
    const merge_case cases[] = {
        {"two alarmed parts add up", {{S_OK, 1}, {S_OK, 1}}, S_OK, 2},
        {"an alarm outranks a disconnected part", {{S_OK, -1}, {S_OK, 3}}, S_OK, 3},
        {"and in the other order", {{S_OK, 3}, {S_OK, -1}}, S_OK, 3},
        {"a disconnected part outranks OK", {{S_OK, -1}, {S_OK, 0}}, S_OK, -1},
        {"the last negative value stays", {{S_OK, -1}, {S_OK, -2}}, S_OK, -2},
        {"OK and no status", {{S_OK, 0}, {S_FALSE, 7}}, S_OK, 0},
        {"no part with a status", {{S_FALSE, 1}, {S_FALSE, 2}}, S_FALSE, 99},
        {"a failure is answered at once", {{S_OK, 2}, {E_ACCESSDENIED, 0}, {S_OK, 1}}, E_ACCESSDENIED, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own set of parts, so those of the previous case are released first.
        // On the first pass there is nothing to release, and the last set is left to the normal
        // TearDown.
        TearDown();
        parts.clear();
        unknowns.clear();
        std::vector<script> scripts;
        for (const auto& p : c.parts) {
            script s;
            s.status = p.hr;
            s.status_value = p.value;
            scripts.push_back(s);
        }
        make_parts(scripts);
        // 99 is a value no case can produce, so finding it afterwards proves the compound did not
        // write to the output.
        LONG status = 99;
        EXPECT_EQ(compound<ui::IItemStatus>(ui::IID_IItemStatus)->GetStatus(&status), c.hr);
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(compound_fixture, status_columns_follow_each_other_in_part_order) {
    std::vector<script> scripts(4);
    // Part c has no columns and must be skipped: compound column 3 is 3 - 1 - 2 - 0 = 0 in part d.
    const ULONG counts[] = {1, 2, 0, 3};
    for (std::size_t i = 0; i < 4; ++i)
        scripts[i].column_count = counts[i];
    make_parts(scripts);
    auto s = compound<ui::IItemStatus>(ui::IID_IItemStatus);
    ULONG total = 0;
    ASSERT_EQ(s->GetColumnCount(&total), S_OK);
    EXPECT_EQ(total, 6u);
    const char* expected[] = {"a.GetColumnName(0)", "b.GetColumnName(0)", "b.GetColumnName(1)",
                              "d.GetColumnName(0)", "d.GetColumnName(1)", "d.GetColumnName(2)"};
    WCHAR buffer[8];
    for (ULONG column = 0; column < 6; ++column) {
        log.clear();
        EXPECT_EQ(s->GetColumnName(column, buffer, 8), S_OK);
        EXPECT_EQ(log, journal{expected[column]});
    }
    LONG value = 0;
    // With six columns, 6 is the first index past the end, where an off-by-one error would show.
    EXPECT_EQ(s->GetColumnName(6, buffer, 8), E_UNEXPECTED);
    EXPECT_EQ(s->GetColumnText(6, buffer, 8), E_UNEXPECTED);
    EXPECT_EQ(s->GetColumnValue(6, &value), E_UNEXPECTED);
    log.clear();
    EXPECT_EQ(s->GetColumnValue(3, &value), S_OK);
    EXPECT_EQ(log, journal{"d.GetColumnValue(0)"});
}

TEST_F(compound_fixture, status_events_are_followed_only_while_a_client_listens) {
    // Both the column counts and the status values matter here: the counts set the offset added to
    // a part's column, the values go into the merged status.
    std::vector<script> scripts(3);
    scripts[0].column_count = 1;
    scripts[1].column_count = 1;
    scripts[2].column_count = 2;
    scripts[0].status_value = 2;
    scripts[2].status_value = 1;
    make_parts(scripts);
    auto s = compound<ui::IItemStatus>(ui::IID_IItemStatus);

    CComObject<status_client>* client = nullptr;
    ASSERT_EQ(CComObject<status_client>::CreateInstance(&client), S_OK);
    // The hold must last until the end of the test, as the client's log is still read after the
    // last unadvise has dropped the connections' references.
    com_ptr<IUnknown> hold(client->GetUnknown());
    // As the cached UI object does: the compound's own unknown answers its connection points.
    IUnknown* points = inners.back().get();
    // Taken while s already exists, so the reference s has on the outer object is in both counts
    // and only the connections can make a difference.
    const ULONG before = outer.refs;
    DWORD cookie = 0, second_cookie = 0;
    // The same client is connected twice on purpose. It shows that the compound connects to its
    // parts once, however many clients it has, and that each connection gets its own copy of an
    // event.
    ASSERT_EQ(AtlAdvise(points, client->GetUnknown(), ui::IID_IItemStatusEvents, &cookie), S_OK);
    ASSERT_EQ(AtlAdvise(points, client->GetUnknown(), ui::IID_IItemStatusEvents, &second_cookie), S_OK);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(part(i).first_connections, 1) << "each part followed once";
        EXPECT_EQ(part(i).connection_count(), 1);
    }

    // The third part's column 0 is the compound's column 2; its status goes out merged.
    part(2).fire_ColumnChanged(nullptr, 0);
    // The event carries c's own value, 1, but clients get the status of the whole: 2 from a, 0
    // from b and 1 from c make 3. Every event appears twice in the log, once per connection.
    part(2).fire_StatusChanged(nullptr, 1);
    EXPECT_EQ(client->log,
              (journal{"ColumnChanged(2)", "ColumnChanged(2)", "StatusChanged(3)", "StatusChanged(3)"}));

    ASSERT_EQ(AtlUnadvise(points, ui::IID_IItemStatusEvents, cookie), S_OK);
    // One client connection is left, so the parts must still be followed. Only the next unadvise,
    // the last one, may disconnect them.
    EXPECT_EQ(part(0).last_connections, 0);
    ASSERT_EQ(AtlUnadvise(points, ui::IID_IItemStatusEvents, second_cookie), S_OK);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(part(i).last_connections, 1);
        EXPECT_EQ(part(i).connection_count(), 0);
    }
    client->log.clear();
    part(2).fire_StatusChanged(nullptr, 1); // nobody listens now
    EXPECT_TRUE(client->log.empty());
    EXPECT_EQ(outer.refs, before); // the connections held the cached UI object only while they stood
}

// IsDirty stops at the first part that does not answer S_FALSE. Apply asks each part in turn and
// applies a dirty one before it asks the next, so the two walks leave different journals over the
// same parts.
TEST_F(compound_fixture, properties_apply_only_dirty_parts_and_stop_at_failures) {
    struct properties_case {
        const char* what;
        std::vector<HRESULT> dirty;
        std::vector<HRESULT> apply;
        HRESULT is_dirty;
        journal is_dirty_calls;
        HRESULT applied;
        journal apply_calls;
    };
    // In the first case c's failure is invisible to IsDirty, which already stopped at b, but Apply
    // reaches it. By then b has been applied, and no Revert follows: a failed Apply can leave
    // earlier parts applied.
    const properties_case cases[] = {
        {"one dirty part of three",
         {S_FALSE, S_OK, E_FAIL},
         {S_OK, S_OK, S_OK},
         S_OK,
         {"a.IsDirty", "b.IsDirty"},
         E_FAIL,
         {"a.IsDirty", "b.IsDirty", "b.Apply", "c.IsDirty"}},
        {"none dirty",
         {S_FALSE, S_FALSE},
         {S_OK, S_OK},
         S_FALSE,
         {"a.IsDirty", "b.IsDirty"},
         S_OK,
         {"a.IsDirty", "b.IsDirty"}},
        {"a failing apply ends the walk",
         {S_OK, S_OK},
         {E_ACCESSDENIED, S_OK},
         S_OK,
         {"a.IsDirty"},
         E_ACCESSDENIED,
         {"a.IsDirty", "a.Apply"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        parts.clear();
        unknowns.clear();
        std::vector<script> scripts;
        for (std::size_t i = 0; i < c.dirty.size(); ++i) {
            script s;
            s.dirty = c.dirty[i];
            s.apply = c.apply[i];
            scripts.push_back(s);
        }
        make_parts(scripts);
        // Declared inside the loop so that it is released before the next case's TearDown frees
        // the parts whose scripts the properties read.
        com_ptr<ui::IObjectProperties> properties;
        ASSERT_EQ(compound<ui::ICreateObjectProperties>(ui::IID_ICreateObjectProperties)
                      ->CreateObjectProperties(nullptr, nullptr, properties.put()),
                  S_OK);
        // Drops the CreateObjectProperties entries, so that the journal holds the calls of IsDirty
        // alone.
        log.clear();
        EXPECT_EQ(properties->IsDirty(), c.is_dirty);
        EXPECT_EQ(log, c.is_dirty_calls);
        log.clear();
        EXPECT_EQ(properties->Apply(), c.applied);
        EXPECT_EQ(log, c.apply_calls);
    }
}

TEST_F(compound_fixture, properties_pages_follow_each_other_and_a_failure_keeps_the_count) {
    std::vector<script> scripts(3);
    scripts[0].page_count = 2;
    make_parts(scripts);
    auto create = compound<ui::ICreateObjectProperties>(ui::IID_ICreateObjectProperties);
    com_ptr<ui::IObjectProperties> properties;
    ASSERT_EQ(create->CreateObjectProperties(nullptr, nullptr, properties.put()), S_OK);
    HPROPSHEETPAGE pages[8] = {};
    UINT count = 8;
    log.clear();
    ASSERT_EQ(properties->GetPages(&count, pages), S_OK);
    EXPECT_EQ(count, 4u);
    // Each part is offered the room left by those before it: 8, then 8 - 2 = 6, then 6 - 1 = 5.
    // The count returned is the sum 2 + 1 + 1 = 4.
    EXPECT_EQ(log, (journal{"a.GetPages(8)", "b.GetPages(6)", "c.GetPages(5)"}));
    // Index 2 follows the two pages of a, so it must hold the first page of b; the parts' pages
    // lie next to each other without gaps.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pages[2]), static_cast<std::uintptr_t>('b' * 16));

    // Takes effect on the existing properties because they read the part's script through a
    // pointer.
    part(1).answers.pages = E_OUTOFMEMORY;
    count = 8;
    EXPECT_EQ(properties->GetPages(&count, pages), E_OUTOFMEMORY);
    // By the time b fails, a has delivered two pages, yet count still holds the caller's 8.
    // Callers must go by the result, not by count, to know whether pages is filled.
    EXPECT_EQ(count, 8u);
}

TEST_F(compound_fixture, creating_properties_fails_with_the_first_failing_part) {
    script failing;
    failing.create = E_ACCESSDENIED;
    make_parts({{}, failing, {}});
    auto create = compound<ui::ICreateObjectProperties>(ui::IID_ICreateObjectProperties);
    // Starts as a non-null dummy to prove that the compound nulls the output on failure. It is a
    // raw pointer because a com_ptr would try to release the dummy.
    ui::IObjectProperties* properties = reinterpret_cast<ui::IObjectProperties*>(1);
    EXPECT_EQ(create->CreateObjectProperties(nullptr, nullptr, &properties), E_ACCESSDENIED);
    EXPECT_EQ(properties, nullptr);
    EXPECT_EQ(log, (journal{"a.CreateObjectProperties", "b.CreateObjectProperties"}));
}

// IInformation stands for any other interface: the request is refused with E_NOINTERFACE and no
// object is handed back.
TEST_F(compound_fixture, only_the_four_interfaces_have_compounds) {
    make_parts({{}, {}});
    com_ptr<IUnknown> inner;
    EXPECT_EQ(
        panekit::create_compound(ui::IID_IInformation, &outer, unknowns.data(), unknowns.size(), inner.put()),
        E_NOINTERFACE);
    EXPECT_EQ(inner, nullptr);
}

} // namespace
