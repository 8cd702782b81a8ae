// The device-UI framework over an in-process QX520L unit: the configuration's rows over the unit's record
// (their bytes, texts and refusals), Apply, Revert and the driver's refresh events, the listeners that
// advise and unadvise the driver sink; and the unit's instance UI loaded from the plug-in: columns, name,
// its sinks and the events they bring, and the commands.
#include "plugin_fakes.h"
#include "unit_fakes.h"
#include "qx520l/unit_ui.h"

#include <mibdevice/class_ids.h>
#include <Network/network_shared.h>
#include <panekit/panekit.h>
#include <panekit/testing/sheet.h>
#include <krx/testing/build_file.h>

#include <krx/platform/test_clock.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/commctrl.h>
#include <win/prsht.h>
#include <win/ocidl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace qx520l_ui_testing;
using ui::config::IConfiguration;
using ui::config::IParameter;
using R = QX520L_unit_variables;

// The key by which the instance UI tests look up the plug-in's creator function with class_row().
constexpr GUID unit_class = mibdevice::CLSID_Qx520LUnit;

// The rows of a configuration by group, and one row by its path ("group/label" or "group/label/element").
struct view_rows {
    // A snapshot of the tree: names and order are fixed when it is built, while texts and flags
    // are asked of the live parameters. It holds references to the parameters, so pointers from
    // find() are good while the view lives.
    struct row {
        std::u16string group, name;
        com_ptr<IParameter> parameter;
        // An element carries the title of the group its composite stands in, not the name of the
        // composite.
        std::vector<row> elements;
    };
    std::vector<std::pair<std::u16string, std::vector<row>>> groups;

    static std::u16string name_of(IParameter* p) {
        WCHAR text[128] = {};
        EXPECT_TRUE(SUCCEEDED(p->GetName(text, 128)));
        return text;
    }
    // Goes down into composites by calling itself with the same title.
    static std::vector<row> walk(ui::config::IParameterGroup* group, const std::u16string& title) {
        std::vector<row> rows;
        com_ptr<ui::config::IEnumParameter> items;
        EXPECT_EQ(group->EnumParameters(items.put()), S_OK);
        for (;;) {
            com_ptr<IParameter> p;
            ULONG fetched = 0;
            if (items->Next(1, p.put(), &fetched) != S_OK)
                break;
            row r{title, name_of(p.get()), p, {}};
            com_ptr<ui::config::IParameterGroup> composite;
            // Answering the group interface is what makes a row a composite; any other row keeps
            // an empty element list.
            if (SUCCEEDED(p->QueryInterface(ui::config::IID_IParameterGroup, composite.put_void())))
                r.elements = walk(composite.get(), title);
            rows.push_back(std::move(r));
        }
        return rows;
    }
    explicit view_rows(IConfiguration* config) {
        com_ptr<ui::config::IEnumGroup> list;
        EXPECT_EQ(config->EnumGroups(list.put()), S_OK);
        for (;;) {
            com_ptr<ui::config::IGroup> g;
            ULONG fetched = 0;
            // Anything but S_OK ends the walk, an error included, so a test that depends on the
            // number of groups has to check it.
            if (list->Next(1, g.put(), &fetched) != S_OK)
                break;
            WCHAR title[128] = {};
            g->GetName(title, 128);
            groups.emplace_back(title, walk(g.get(), title));
        }
    }
    // Looks by label alone through the groups in order and takes the first match, so a label used
    // in two groups would give the earlier row.
    IParameter* find(const std::u16string& label, const std::u16string& element = {}) const {
        for (auto& [title, rows] : groups)
            for (auto& r : rows)
                if (r.name == label) {
                    // Without an element name the composite itself is returned, as for a plain
                    // row.
                    if (element.empty())
                        return r.parameter.get();
                    for (auto& e : r.elements)
                        if (e.name == element)
                            return e.parameter.get();
                }
        // Reports the label but lets the test run on with null, hence the ASSERT_NE where the row
        // comes from a table.
        ADD_FAILURE() << "no row " << utf8(label);
        return nullptr;
    }
};

// Shows what the edited copy holds at this moment, so it can differ from the driver's value while
// an edit is pending.
std::u16string text_of(IParameter* p) {
    com_ptr<ui::config::IStringFormat> format;
    EXPECT_EQ(p->QueryInterface(ui::config::IID_IStringFormat, format.put_void()), S_OK);
    WCHAR text[260] = {};
    EXPECT_EQ(format->Format(text, 260), S_OK);
    return text;
}
// The tests below read these bits: 0x02 for a changed row, 0x04 for an editable one, 0x10 for an
// invalid value, 0x20 for the Status row.
LONG flags_of(IParameter* p) {
    LONG flags = 0;
    EXPECT_EQ(p->GetFlags(&flags), S_OK);
    return flags;
}
// Stands for typing a text into the row. The result is returned, since refused texts are part of
// what is tested.
HRESULT parse(IParameter* p, const char16_t* text) {
    com_ptr<ui::config::IStringFormat> format;
    EXPECT_EQ(p->QueryInterface(ui::config::IID_IStringFormat, format.put_void()), S_OK);
    const WCHAR* position = text;
    return format->Parse(&position);
}
HRESULT select(IParameter* p, LONG index) {
    com_ptr<ui::config::IOptionFormat> options;
    EXPECT_EQ(p->QueryInterface(ui::config::IID_IOptionFormat, options.put_void()), S_OK);
    return options->SetSelection(index);
}

// A listener of the configuration's events, counting them; answers a scripted result.
class config_listener : public CComObjectRootEx<CComSingleThreadModel>,
                        public ui::config::IConfigurationEvents {
public:
    BEGIN_COM_MAP(config_listener)
    COM_INTERFACE_ENTRY(ui::config::IConfigurationEvents)
    END_COM_MAP()
    HRESULT Changed() override {
        // Counted before the scripted answer is given, so a listener that fails still shows that
        // it was called.
        ++changed;
        return answer;
    }
    int changed = 0;
    HRESULT answer = S_OK;
};

// The cookie returned is the only handle for taking this listener off again.
DWORD advise(IUnknown* container, const IID& iid, IUnknown* sink) {
    com_ptr<IConnectionPointContainer> points;
    EXPECT_EQ(container->QueryInterface(IID_IConnectionPointContainer, points.put_void()), S_OK);
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(points->FindConnectionPoint(iid, point.put()), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
    return cookie;
}
// Only the lookup of the point is expected to succeed; the result of Unadvise itself goes to the
// test, which may be after a refusal.
HRESULT unadvise(IUnknown* container, const IID& iid, DWORD cookie) {
    com_ptr<IConnectionPointContainer> points;
    EXPECT_EQ(container->QueryInterface(IID_IConnectionPointContainer, points.put_void()), S_OK);
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(points->FindConnectionPoint(iid, point.put()), S_OK);
    return point->Unadvise(cookie);
}

class qx520l_unit_configuration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitPanekit(), S_OK);
        // The record is in place before the configuration is created over it, so the rows start
        // from known values.
        unit->variables = sample_record();
        ASSERT_EQ(qx520l_ui::qx520l::create_unit_configuration(unit.get(), config.put()), S_OK);
    }
    // Also checks that one Apply makes exactly one write, not one for each changed row.
    R applied() {
        const std::size_t before = unit->written.size();
        EXPECT_EQ(config->Apply(), S_OK);
        EXPECT_EQ(unit->written.size(), before + 1);
        // The expectation above does not stop the test, so an empty list is answered with a zeroed
        // record instead of reading past it.
        return unit->written.empty() ? R{} : unit->written.back();
    }

    // Declared before config, so the configuration lets go of the unit before the fixture does.
    com_ptr<fake_qx_unit> unit = make_object<fake_qx_unit>();
    com_ptr<IConfiguration> config;
};

TEST_F(qx520l_unit_configuration, six_groups_in_order_and_the_time_slot_rows_open_into_24) {
    view_rows view(config.get());
    // Labels are matched character for character and in order; renaming, moving or adding a row in
    // the configuration has to be followed here.
    const std::vector<std::pair<std::u16string, std::vector<std::u16string>>> expected = {
        {u"System Information",
         {u"Status", u"Equipment ID", u"Unit Serial Number", u"Software Version", u"Device Time",
          u"Device Date", u"Circuit ID", u"Control", u"Temperature"}},
        {u"Interface Parameters", {u"External Clock", u"Refrence Clock"}},
        {u"Drop & Insert", {u"Drop Type", u"Drop Info", u"Insert Type", u"Insert Info", u"Internal Loop"}},
        {u"Utility Parameters", {u"ZENDA Framing Mode", u"ZENDA Address", u"Test Mode"}},
        {u"AUPC Parameters", {u"Enable", u"Remote Ebn0"}},
        {u"Status Parameters", {u"Buffer Fill State", u"Redundancy State"}},
    };
    // An assertion, not an expectation, because the loops below index the view by the expected
    // sizes.
    ASSERT_EQ(view.groups.size(), expected.size());
    const std::vector<std::u16string> read_only = {
        u"Status",      u"Equipment ID",      u"Unit Serial Number", u"Software Version", u"Temperature",
        u"Remote Ebn0", u"Buffer Fill State", u"Redundancy State",   u"Drop Info",        u"Insert Info"};
    for (std::size_t g = 0; g < expected.size(); ++g) {
        EXPECT_EQ(view.groups[g].first, expected[g].first);
        ASSERT_EQ(view.groups[g].second.size(), expected[g].second.size()) << g;
        for (std::size_t r = 0; r < expected[g].second.size(); ++r) {
            const auto& row = view.groups[g].second[r];
            EXPECT_EQ(row.name, expected[g].second[r]);
            const LONG flags = flags_of(row.parameter.get());
            // Drop Info and Insert Info are read-only as rows, though their elements can be
            // edited; the inner loop checks the latter.
            const bool editable = std::find(read_only.begin(), read_only.end(), row.name) == read_only.end();
            EXPECT_EQ((flags & 0x04) != 0, editable) << utf8(row.name);
            EXPECT_EQ(flags & 0x02, 0) << utf8(row.name) << " changed right after creation";
            EXPECT_EQ((flags & 0x20) != 0, row.name == u"Status") << utf8(row.name);
            const bool composite = row.name == u"Drop Info" || row.name == u"Insert Info";
            ASSERT_EQ(row.elements.size(), composite ? 24u : 0u) << utf8(row.name);
            for (std::size_t i = 0; i < row.elements.size(); ++i) {
                // The labels run from "0" to "23". They are digits, so widening them character by
                // character gives the UTF-16 text.
                const std::string label = std::to_string(i);
                EXPECT_EQ(row.elements[i].name, std::u16string(label.begin(), label.end()));
                EXPECT_NE(flags_of(row.elements[i].parameter.get()) & 0x04, 0);
            }
        }
    }
    // Texts of the sample record: a row bound to the wrong field or the wrong list of names would
    // show here, not in the structure checks above.
    EXPECT_EQ(text_of(view.find(u"Drop Info")), u"0 used timeslots");
    EXPECT_EQ(text_of(view.find(u"Equipment ID")), u"QX520L");
    EXPECT_EQ(text_of(view.find(u"Control")), u"Local");
    EXPECT_EQ(text_of(view.find(u"Enable")), u"Enabled");
    EXPECT_EQ(text_of(view.find(u"Drop Type")).empty(), false);
    LONG answer = 0;
    EXPECT_EQ(config->GetFlags(&answer), S_OK);
    EXPECT_EQ(answer, 7);
}

// Each edit touches exactly its value's bytes, and Apply sends exactly those over the record as read.
TEST_F(qx520l_unit_configuration, an_edit_changes_only_its_fields_bytes_and_apply_sends_only_them) {
    // The offsets pin the layout of dropAndInsert: the drop slots start at byte 0, the drop type
    // is byte 24 and the insert slots start at 25, so Insert Info element 5 is byte 25 + 5 = 30.
    const struct {
        const char16_t* row;
        const char16_t* element; // empty: the row itself
        const char16_t* text;    // parsed, or null: option chosen
        LONG option;
        std::size_t first, size; // the bytes that change in the record sent
    } cases[] = {
        {u"Drop Info", u"5", nullptr, 3, offsetof(R, dropAndInsert) + 5, 1},
        {u"Insert Info", u"5", nullptr, 3, offsetof(R, dropAndInsert) + 30, 1},
        {u"Drop Type", u"", nullptr, 2, offsetof(R, dropAndInsert) + 24, 1},
        {u"Internal Loop", u"", nullptr, 1, offsetof(R, dropAndInsert) + 50, 1},
        {u"Control", u"", nullptr, 1, offsetof(R, localRemoteState), 1},
        {u"Refrence Clock", u"", nullptr, 3, offsetof(R, modemReferenceClock), 1},
        {u"Test Mode", u"", nullptr, 2, offsetof(R, unitTestMode), 1},
        {u"Circuit ID", u"", u"SAT-2", 0, offsetof(R, circuitID), 6}, // "LINK-1": its last byte zeroed
        {u"ZENDA Address", u"", u"300", 0, offsetof(R, zendaAddress), 2},
    };
    // The baseline for each case, so neither the unit nor the configuration may carry an edit over
    // from the case before.
    const R read = sample_record();
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.row) + " " + utf8(c.element));
        // A new configuration for each case drops the previous edit, whose bytes would otherwise
        // be sent along and fall outside the expected range.
        config.reset();
        ASSERT_EQ(qx520l_ui::qx520l::create_unit_configuration(unit.get(), config.put()), S_OK);
        view_rows view(config.get());
        IParameter* p = view.find(c.row, c.element);
        ASSERT_NE(p, nullptr);
        // A row with a text is typed into, one without is chosen by index; the option column is
        // ignored for the former.
        ASSERT_EQ(c.text ? parse(p, c.text) : select(p, c.option), S_OK);
        EXPECT_NE(flags_of(p) & 0x02, 0);
        const R sent = applied();
        // Compared as raw bytes and not field by field, so a stray write to a field without a row
        // is caught too.
        const auto* a = reinterpret_cast<const std::uint8_t*>(&read);
        const auto* b = reinterpret_cast<const std::uint8_t*>(&sent);
        std::vector<std::size_t> differ;
        for (std::size_t i = 0; i < sizeof(R); ++i)
            if (a[i] != b[i])
                differ.push_back(i);
        // An edit that changed nothing would leave no offsets, and front() and back() need at
        // least one.
        ASSERT_FALSE(differ.empty());
        // The offsets were collected in rising order, so the first and last bound the rest. For
        // Circuit ID, "SAT-2" over "LINK-1" changes bytes 0 to 5 of the field, inside its size of
        // 6.
        EXPECT_GE(differ.front(), c.first);
        EXPECT_LT(differ.back(), c.first + c.size);
    }
}

TEST_F(qx520l_unit_configuration, refused_texts_and_options_leave_the_field_and_retyping_keeps_it) {
    view_rows view(config.get());
    IParameter* circuit = view.find(u"Circuit ID");
    IParameter* zenda = view.find(u"ZENDA Address");
    // A character outside the ANSI code page, a number that does not read: refused, nothing changed.
    EXPECT_EQ(parse(circuit, u"LINK\x4E2D"), DISP_E_EXCEPTION);
    // The refusal has to leave a text for the user, not just a failing result.
    EXPECT_FALSE(error_text().empty());
    EXPECT_EQ(parse(zenda, u"abc"), DISP_E_EXCEPTION);
    // Eleven nines are more than 4294967295, the largest 32-bit number, so this tests the overflow
    // where "abc" tests the syntax.
    EXPECT_EQ(parse(zenda, u"99999999999"), DISP_E_EXCEPTION);
    EXPECT_EQ(error_text(), "integer overflow");
    EXPECT_EQ(flags_of(circuit) & 0x02, 0);
    EXPECT_EQ(flags_of(zenda) & 0x02, 0);
    EXPECT_EQ(text_of(circuit), u"LINK-1");
    // A bad index is the caller's mistake and gives E_INVALIDARG, unlike a bad text. For Control,
    // index 1 is accepted in the test before and 2 is the first past the end.
    EXPECT_EQ(select(view.find(u"Test Mode"), 99), E_INVALIDARG);
    EXPECT_EQ(select(view.find(u"Control"), 2), E_INVALIDARG);
    // The shown text typed again, and an empty field left empty, are no change.
    EXPECT_EQ(parse(circuit, u"LINK-1"), S_OK);
    // The time is empty in the sample record, so typing nothing equals what is shown and must not
    // count as an edit.
    EXPECT_EQ(parse(view.find(u"Device Time"), u""), S_OK);
    EXPECT_EQ(flags_of(circuit) & 0x02, 0);
    EXPECT_EQ(flags_of(view.find(u"Device Time")) & 0x02, 0);
    // Apply writes even without an edit, and what it sends must then be the driver's record byte
    // for byte.
    const R sent = applied();
    EXPECT_EQ(std::memcmp(&sent, &unit->variables, sizeof(R)), 0);
}

// The driver's record changed after the view opened (a hidden settable field, and a row left alone): an
// unrelated Apply sends the driver's values back, not the ones the view opened with.
TEST_F(qx520l_unit_configuration, apply_does_not_set_back_fields_changed_on_the_modem_since) {
    // No listener is advised in this test, so no refresh event reaches the configuration: Apply
    // has to fetch the new values itself before it lays the edit over them.
    unit->change([](R& r) {
        r.unitAlarmMask = 0x0F;
        r.unitTestMode = 3;
    });
    view_rows view(config.get());
    ASSERT_EQ(parse(view.find(u"Circuit ID"), u"SAT-9"), S_OK);
    const R sent = applied();
    EXPECT_EQ(sent.unitAlarmMask, 0x0F);
    EXPECT_EQ(sent.unitTestMode, 3);
    // The length is given because the field is a character array; the comparison needs no
    // terminator.
    EXPECT_EQ(std::string(sent.circuitID, 5), "SAT-9");

    // A refused write changes nothing; the view shows the driver's text.
    unit->write_answer = u"SNMP SET refused";
    // The driver's own text has to come through Apply to the caller's error information.
    EXPECT_EQ(config->Apply(), E_FAIL);
    EXPECT_EQ(error_text(), "SNMP SET refused");
    EXPECT_EQ(text_of(view.find(u"Circuit ID")), u"SAT-9");
}

TEST_F(qx520l_unit_configuration, refresh_events_update_untouched_rows_keep_edits_and_follow_the_listeners) {
    view_rows view(config.get());
    ASSERT_EQ(parse(view.find(u"Circuit ID"), u"EDITED"), S_OK);
    // An edit alone does not subscribe: the driver sink follows the listeners, so an idle
    // configuration costs the driver nothing.
    EXPECT_EQ(unit->listeners(), 0u) << "no listener, no driver sink";

    auto first = make_object<config_listener>();
    auto failing = make_object<config_listener>();
    failing->answer = E_FAIL;
    // The cookie of the first listener is kept for the end of the test. The failing one needs
    // none, since its own failure takes it off.
    const DWORD cookie = advise(config.get(), ui::config::IID_IConfigurationEvents, first.get());
    advise(config.get(), ui::config::IID_IConfigurationEvents, failing.get());
    // Two listeners share one sink on the driver.
    EXPECT_EQ(unit->listeners(), 1u);

    unit->change([](R& r) {
        r.zendaAddress = 77;
        std::memcpy(r.circuitID, "MODEM", 5);
    });
    // Fired from another thread and joined while this one pumps no messages, so the sink must hand
    // the event over without waiting for the UI thread; if it waited, the join would hang.
    std::thread([&] { unit->fire_refreshed(); }).join();
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return first->changed == 1; }));
    EXPECT_EQ(failing->changed, 1);
    // The rows are told to reload, as a view does after Changed(), before their texts are
    // compared.
    for (IParameter* p : {view.find(u"ZENDA Address"), view.find(u"Circuit ID")})
        p->Reload();
    EXPECT_EQ(text_of(view.find(u"ZENDA Address")), u"77");
    // The driver now has "MODEM" here, but a pending edit wins over a refresh and the row stays
    // marked as changed.
    EXPECT_EQ(text_of(view.find(u"Circuit ID")), u"EDITED");
    EXPECT_NE(flags_of(view.find(u"Circuit ID")) & 0x02, 0);

    // The failing listener was dropped; the last one gone unadvises the driver sink.
    std::thread([&] { unit->fire_refreshed(); }).join();
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return first->changed == 2; }));
    // Still 1 after a second event: its E_FAIL the first time ended its subscription.
    EXPECT_EQ(failing->changed, 1);
    EXPECT_EQ(unadvise(config.get(), ui::config::IID_IConfigurationEvents, cookie), S_OK);
    // Zero proves both that the failing listener no longer counts and that the sink goes with the
    // last one.
    EXPECT_EQ(unit->listeners(), 0u);

    // Revert after SetDirty gives the record as read, not spoilt bytes.
    IParameter* temperature = view.find(u"Temperature");
    // SetDirty puts a read-only row out of step with the record, Revert has to undo that, and
    // Compare brings the row up to date before its text is read.
    ASSERT_EQ(temperature->SetDirty(), S_OK);
    ASSERT_EQ(config->Revert(), S_OK);
    temperature->Compare();
    EXPECT_EQ(text_of(temperature), u"41c");
}

TEST_F(qx520l_unit_configuration, enumerators_outlive_the_configuration_they_walk) {
    com_ptr<ui::config::IEnumGroup> groups;
    ASSERT_EQ(config->EnumGroups(groups.put()), S_OK);
    // From here the enumerator is the only thing the test still holds, so the groups it returns
    // must be kept alive by it.
    config.reset();
    ULONG fetched = 0;
    // Next fills a plain array and passes a reference with each pointer, which is why the loop
    // releases them by hand.
    ui::config::IGroup* raw[3] = {};
    EXPECT_EQ(groups->Next(3, raw, &fetched), S_OK);
    EXPECT_EQ(fetched, 3u);
    // The expectations above do not stop the test, so a slot may still be null.
    for (auto* g : raw)
        if (g) {
            // Room for three characters and the terminator: "System Information" comes back as
            // "Sys", and S_FALSE tells the caller that it was cut.
            WCHAR name[4] = {};
            EXPECT_EQ(g->GetName(name, 4), S_FALSE); // cut whole at length - 1
            EXPECT_EQ(std::char_traits<char16_t>::length(name), 3u);
            g->Release();
        }
}

// --- the instance UI, loaded from the plug-in -------------------------------------------------------------

class item_listener : public CComObjectRootEx<CComSingleThreadModel>, public ui::IItemStatusEvents {
public:
    // Status and column events go into one list, so a test sees their order relative to each
    // other.
    BEGIN_COM_MAP(item_listener)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    END_COM_MAP()
    HRESULT StatusChanged(IUnknown*, LONG status) override {
        // The number starts at the eighth character, which the thread test below relies on when it
        // reads the count back.
        events.push_back("status " + std::to_string(status));
        return S_OK;
    }
    HRESULT ColumnChanged(IUnknown*, ULONG column) override {
        events.push_back("column " + std::to_string(column));
        return S_OK;
    }
    std::vector<std::string> events;
};

class command_window : public CComObjectRootEx<CComSingleThreadModel>, public ui::IWindow {
public:
    BEGIN_COM_MAP(command_window)
    COM_INTERFACE_ENTRY(ui::IWindow)
    END_COM_MAP()
    HRESULT GetWindow(HWND* window) override {
        *window = handle;
        return S_OK;
    }
    // Serves as a recognisable value to compare message box owners with; the test creates no such
    // window.
    HWND handle = reinterpret_cast<HWND>(0x5150);
};

class qx520l_unit_ui : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked first, as the creator functions below come from the loaded plug-in; the message
        // names the module that did not load.
        ASSERT_NE(plugin::get().module, nullptr) << KRX_QX520L_UI;
        ASSERT_EQ(InitPanekit(), S_OK);
        unit->variables = sample_record();
        ASSERT_EQ(unit_part.make(class_row(unit_class).instance_ui, static_cast<IQx520LUnit*>(unit.get())),
                  S_OK);
    }
    // A test passes the expected result for a refused column; the buffer starts zeroed, so the
    // text is then empty unless the callee wrote to it.
    std::u16string column(ULONG index, HRESULT expected = S_OK) {
        WCHAR text[64] = {};
        EXPECT_EQ(unit_part.as<ui::IItemStatus>()->GetColumnText(index, text, 64), expected);
        return text;
    }
    HRESULT command(UINT id) {
        MENUCONTEXT context{0, window.get(), 0, nullptr};
        return unit_part.as<ui::IMenu2>()->ExecuteCommand(&context, id);
    }

    // Declared first, so it is in place before a UI part exists and outlives the fixture's part at
    // the end.
    krx::ui::testing::fake_backend ui;
    com_ptr<fake_qx_unit> unit = make_object<fake_qx_unit>();
    com_ptr<command_window> window = make_object<command_window>();
    part unit_part;
};

TEST_F(qx520l_unit_ui, no_ui_without_the_interface_or_with_a_failing_first_read) {
    auto creator = class_row(unit_class).instance_ui;
    panekit::testing::outer_object outer;
    // Starts as a non-null junk value, so the null check after the call proves that the creator
    // cleared it and did not just leave it alone.
    IUnknown* inner = reinterpret_cast<IUnknown*>(0x1);
    auto plain = make_object<plain_object>();
    EXPECT_EQ(creator(plain->GetUnknown(), &outer, &inner), E_NOINTERFACE);
    EXPECT_EQ(inner, nullptr);
    auto silent = make_object<fake_qx_unit>();
    // The creator reads the unit's information straight away, so a unit that does not answer gets
    // no UI at all.
    silent->info_answer = u"No response from the modem";
    // Set to junk again, since the first call left null and a second null would prove nothing.
    inner = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(creator(static_cast<IQx520LUnit*>(silent.get()), &outer, &inner), E_FAIL);
    EXPECT_EQ(inner, nullptr);
}

TEST_F(qx520l_unit_ui, columns_name_and_the_one_second_throttle) {
    auto status = unit_part.as<ui::IItemStatus>();
    ULONG count = 0;
    EXPECT_EQ(status->GetColumnCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
    WCHAR name[16] = {};
    EXPECT_EQ(status->GetColumnName(0, name, 16), S_OK);
    EXPECT_EQ(std::u16string(name), u"Type");
    EXPECT_EQ(status->GetColumnName(1, name, 16), S_OK);
    EXPECT_EQ(std::u16string(name), u"Address");
    EXPECT_EQ(column(0), u"QX520L");
    EXPECT_EQ(column(1), u"10.0.1.7");
    column(2, E_INVALIDARG);
    LONG value = 0;
    // S_FALSE, not an error: the column has a text but no number to go with it, and the status is
    // not known while nothing listens.
    EXPECT_EQ(status->GetColumnValue(1, &value), S_FALSE);
    EXPECT_EQ(status->GetStatus(&value), S_FALSE);

    krx::platform::test_clock clock;
    auto info = unit_part.as<ui::IInformation>();
    // Creating the part has already read the information, so the counts below are relative.
    const int reads = unit->count("ReadInfo");
    EXPECT_EQ(name_of(info.get(), 0), "Unit 7");
    EXPECT_EQ(name_of(info.get(), 0x80000000), "Unit 7");
    // Two queries within the same second may cost one read at the most, or none if the read at
    // creation is still fresh.
    EXPECT_LE(unit->count("ReadInfo"), reads + 1);
    const int after_first = unit->count("ReadInfo");
    // Two seconds is past the one-second limit, so the next query has to ask the driver again.
    clock.advance(std::chrono::seconds(2));
    // A length of 5 leaves four characters and the terminator, which cuts "Unit 7" to "Unit".
    EXPECT_EQ(name_of(info.get(), 0, S_OK, 5), "Unit");
    EXPECT_EQ(unit->count("ReadInfo"), after_first + 1);
    name_of(info.get(), 1, E_NOTIMPL);
    name_of(info.get(), 3, E_UNEXPECTED);
    unit->info_answer = u"gone";
    // Without this step the name would come from the last read and the refusal set above would not
    // be met.
    clock.advance(std::chrono::seconds(2));
    name_of(info.get(), 0, E_FAIL);
    EXPECT_EQ(error_text(), "gone");

    ULONG views = 0;
    auto viewable = unit_part.as<ui::IViewable>();
    EXPECT_EQ(viewable->GetViewCount(nullptr), E_POINTER);
    EXPECT_EQ(viewable->GetViewCount(&views), S_OK);
    EXPECT_EQ(views, 1u);
    void* made = nullptr;
    // One view means index 0 is the last valid one.
    EXPECT_EQ(viewable->CreateView(1, IID_IUnknown, &made), E_UNEXPECTED);
}

TEST_F(qx520l_unit_ui, listeners_advise_the_sinks_and_events_arrive_in_order_on_the_ui_thread) {
    EXPECT_EQ(unit->listeners(), 0u);
    auto listener = make_object<item_listener>();
    const DWORD cookie = advise(unit_part.inner.get(), ui::IID_IItemStatusEvents, listener.get());
    // Two connections, one on each event point of the unit; the next check shows that they belong
    // to one object.
    EXPECT_EQ(unit->listeners(), 2u);
    EXPECT_EQ(unit->sink_objects(), 1u) << "one sink for the alarm count and the unit's events";

    // While listened to, a name query reads nothing.
    krx::platform::test_clock clock;
    // Far past the one-second limit, so it is the subscription, not the throttle, that keeps the
    // name query from reading.
    clock.advance(std::chrono::seconds(5));
    const int reads = unit->count("ReadInfo");
    name_of(unit_part.as<ui::IInformation>().get(), 0);
    EXPECT_EQ(unit->count("ReadInfo"), reads);

    // 200 events from 8 threads: each thread's in its order, all on this thread.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // The count tells its thread and place: thread 3 sends 300 to 324, so 306 is its
            // seventh event. With 25 events for each thread the ranges do not meet.
            for (int i = 0; i < 25; ++i)
                unit->fire_alarm(t * 100 + i);
        });
    // Joined before any message is pumped, so firing must not depend on this thread answering.
    for (auto& t : threads)
        t.join();
    // The list has no lock, which holds only because the listener is called on this thread while
    // it pumps.
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return listener->events.size() == 200; }));
    // next[t] is the place expected of thread t's coming event. Events of different threads may
    // mix freely, but 306 has to find next[3] at 6.
    std::vector<int> next(8, 0);
    for (const std::string& e : listener->events) {
        const int count = std::stoi(e.substr(7));
        EXPECT_EQ(count % 100, next[count / 100]++);
    }
    listener->events.clear();

    unit->address = 0xC0A80001;
    std::thread([&] {
        unit->fire_polling(1);
        unit->fire_refreshed();
    }).join();
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return listener->events.size() == 2; }));
    // Both events come from one thread, so their order is fixed and the list can be compared as a
    // whole.
    EXPECT_EQ(listener->events, (std::vector<std::string>{"column 0", "column 1"}));
    EXPECT_EQ(column(1), u"192.168.0.1");

    EXPECT_EQ(unadvise(unit_part.inner.get(), ui::IID_IItemStatusEvents, cookie), S_OK);
    EXPECT_EQ(unit->listeners(), 0u);
    // A cookie is spent after its first use, and the second try must not disturb the counts.
    EXPECT_EQ(unadvise(unit_part.inner.get(), ui::IID_IItemStatusEvents, cookie), CONNECT_E_NOCONNECTION);
}

// A second part of this process on the same unit (the alarm status part of its instance UI is one) shares
// the unit's alarm-count subscription: one advise on the unit for both, each listener told of every change,
// whichever goes first; the subscription ends with the last.
TEST_F(qx520l_unit_ui, a_second_part_on_the_unit_shares_its_alarm_subscription_until_the_last_goes) {
    // Both orders matter: the part that advised first holds the connection to the unit, so when it
    // leaves, the connection has to survive for the other.
    for (const bool first_goes_first : {true, false}) {
        SCOPED_TRACE(first_goes_first ? "the connected part goes first" : "the following part goes first");
        // A unit of its own for each round, so the listener counts start at zero and the fixture's
        // part has no share in them.
        auto fresh = make_object<fake_qx_unit>();
        fresh->variables = sample_record();
        part first, second;
        ASSERT_EQ(first.make(class_row(unit_class).instance_ui, static_cast<IQx520LUnit*>(fresh.get())),
                  S_OK);
        ASSERT_EQ(second.make(class_row(unit_class).instance_ui, static_cast<IQx520LUnit*>(fresh.get())),
                  S_OK);
        auto first_listener = make_object<item_listener>();
        auto second_listener = make_object<item_listener>();
        const DWORD first_cookie = advise(first.inner.get(), ui::IID_IItemStatusEvents, first_listener.get());
        const DWORD second_cookie =
            advise(second.inner.get(), ui::IID_IItemStatusEvents, second_listener.get());
        EXPECT_EQ(fresh->alarm_listeners(), 1u) << "one alarm subscription for both parts";
        // One shared alarm connection and two refresh connections, one for each part.
        EXPECT_EQ(fresh->listeners(), 3u); // and each part's own refresh events

        std::thread([&] { fresh->fire_alarm(3); }).join();
        // Waits for both listeners, as the shared event may reach them in separate steps.
        ASSERT_TRUE(krx::ui::testing::pump_until(
            [&] { return !first_listener->events.empty() && !second_listener->events.empty(); }));
        EXPECT_EQ(first_listener->events, (std::vector<std::string>{"status 3"}));
        EXPECT_EQ(second_listener->events, first_listener->events);

        // References, so the checks below are written once for both orders; the cookies have to be
        // chosen by the same flag.
        auto& going = first_goes_first ? first : second;
        auto& staying = first_goes_first ? second : first;
        auto& staying_listener = first_goes_first ? second_listener : first_listener;
        auto& gone_listener = first_goes_first ? first_listener : second_listener;
        EXPECT_EQ(unadvise(going.inner.get(), ui::IID_IItemStatusEvents,
                           first_goes_first ? first_cookie : second_cookie),
                  S_OK);
        // Still one: leaving must neither end the shared subscription nor add a second.
        EXPECT_EQ(fresh->alarm_listeners(), 1u);
        // Another value than before, so the new event cannot be mistaken for a repeat of "status
        // 3".
        std::thread([&] { fresh->fire_alarm(-1); }).join();
        ASSERT_TRUE(krx::ui::testing::pump_until([&] { return staying_listener->events.size() == 2; }));
        EXPECT_EQ(staying_listener->events, (std::vector<std::string>{"status 3", "status -1"}));
        EXPECT_EQ(gone_listener->events, (std::vector<std::string>{"status 3"}));

        EXPECT_EQ(unadvise(staying.inner.get(), ui::IID_IItemStatusEvents,
                           first_goes_first ? second_cookie : first_cookie),
                  S_OK);
        // With the last part gone nothing may stay connected, neither the alarm subscription nor
        // the refresh sinks.
        EXPECT_EQ(fresh->listeners(), 0u);
    }
}

TEST_F(qx520l_unit_ui, commands_connect_and_disconnect_show_their_failures) {
    const struct {
        UINT id;
        const char16_t* refresh;
        const char16_t* polling;
        // Expected after creation. A refused Refresh stops Connect before EnablePolling, while a
        // refused EnablePolling is still logged, because the call was made.
        std::vector<std::string> calls;
        const char16_t* caption; // null: no box
    } cases[] = {
        {0, nullptr, nullptr, {"Refresh", "EnablePolling 1"}, nullptr},
        {0, u"No response from 10.0.1.7", nullptr, {"Refresh"}, u"Connect Failed"},
        {0, nullptr, u"refused", {"Refresh", "EnablePolling 1"}, u"Connect Failed"},
        {1, nullptr, nullptr, {"EnablePolling 0"}, nullptr},
        {1, nullptr, u"refused", {"EnablePolling 0"}, u"Disconnect Failed"},
        {2, nullptr, nullptr, {}, nullptr},
        {9, nullptr, nullptr, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto fresh = make_object<fake_qx_unit>();
        part p;
        ASSERT_EQ(p.make(class_row(unit_class).instance_ui, static_cast<IQx520LUnit*>(fresh.get())), S_OK);
        // Set after the part is made, so the refusals meet the command and not its creation.
        fresh->refresh_answer = c.refresh;
        fresh->polling_answer = c.polling;
        // While the driver reads the unit: the status box is up, painted, over the command's window.
        std::u16string shown;
        bool painted = false;
        // Runs inside the driver's Refresh, the one moment when the status box can be seen: the
        // command is synchronous and has closed it again by the time ExecuteCommand returns.
        fresh->on_refresh = [&] {
            for (HWND dialog : ui.dialogs()) {
                shown = ui.text(dialog, 210);
                painted = std::find(ui.painted.begin(), ui.painted.end(), dialog) != ui.painted.end();
            }
        };
        // The backend is shared by the cases, so boxes of the one before are cleared.
        ui.boxes.clear();
        // Creating the part has left calls in the log as well; the comparison starts after them.
        const auto before = fresh->log().size();
        MENUCONTEXT context{0, window.get(), 0, nullptr};
        // S_OK even when the driver refuses: the command reports a failure to the user in a box,
        // not to its caller. Unknown ids are accepted and do nothing.
        EXPECT_EQ(p.as<ui::IMenu2>()->ExecuteCommand(&context, c.id), S_OK);
        const auto log = fresh->log();
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
                  c.calls);
        // Has to stop the case on a mismatch, as the box is read by index below.
        ASSERT_EQ(ui.boxes.size(), c.caption ? 1u : 0u);
        if (c.caption) {
            EXPECT_EQ(ui.boxes[0].caption, c.caption);
            // The text is the driver's own refusal; no case scripts both, so the one that is set
            // is the one expected.
            EXPECT_EQ(ui.boxes[0].text, c.refresh ? c.refresh : c.polling);
            EXPECT_EQ(ui.boxes[0].owner, window->handle);
        }
        // Disconnect calls no Refresh, so the hook does not run for it and shown stays empty.
        if (c.id == 0) { // the status box was shown and is gone
            EXPECT_EQ(shown, u"Connecting");
            EXPECT_TRUE(painted);
            EXPECT_TRUE(ui.dialogs().empty());
        }
    }
    // The first field is the kind of context: 0 is the unit itself, and for another kind even a
    // known command id is refused.
    MENUCONTEXT other{1, window.get(), 0, nullptr};
    EXPECT_EQ(unit_part.as<ui::IMenu2>()->ExecuteCommand(&other, 0), E_NOTIMPL);
    // The menu: Connect and Disconnect at ids first + 0 and first + 1 on the unit itself, nothing elsewhere.
    for (DWORD kind : {0u, 1u, 4u, 5u, 6u}) {
        SCOPED_TRACE(kind);
        HMENU menu = CreatePopupMenu();
        // Goes in as the place to insert at and comes back moved on by the number of items added,
        // so the next contributor to the menu can go on from there.
        UINT position = 0;
        MENUCONTEXT context{kind, window.get(), 0, nullptr};
        EXPECT_EQ(unit_part.as<ui::IMenu2>()->QueryMenu(&context, menu, &position, 100, 200), S_OK);
        // For the other kinds the query still succeeds but must leave menu and position as they
        // were.
        const int items = kind == 0 ? 2 : 0;
        ASSERT_EQ(GetMenuItemCount(menu), items);
        EXPECT_EQ(position, static_cast<UINT>(items));
        const char16_t* texts[] = {u"Connect", u"Disconnect"};
        for (int n = 0; n < items; ++n) {
            WCHAR text[64] = {};
            GetMenuStringW(menu, static_cast<UINT>(n), text, 64, MF_BYPOSITION);
            EXPECT_EQ(std::u16string(text), texts[n]);
            EXPECT_EQ(GetMenuItemID(menu, n), 100u + static_cast<UINT>(n));
        }
        // The menu belongs to no window, so nothing else would free it.
        DestroyMenu(menu);
    }
}

// The sheet: the settings read, the address greyed and never sent, and an edit of
// the name, the mask and the radio flag written back as one WriteProps.
TEST_F(qx520l_unit_ui, general_page_edits_the_settings_and_never_sends_the_address) {
    com_ptr<ui::IObjectProperties> p;
    ASSERT_EQ(unit_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()),
              S_OK);
    // Loads the settings from the unit before the sheet opens. IsDirty answers S_FALSE for
    // unchanged, which is a success code, so it is compared by value.
    ASSERT_EQ(p->Revert(), S_OK);
    EXPECT_EQ(p->IsDirty(), S_FALSE);
    ASSERT_TRUE(panekit::testing::run_sheet(
        ui, p.get(),
        [&](HWND page) {
            EXPECT_EQ(p->IsDirty(), S_FALSE) << "filling the page is no edit";
            EXPECT_EQ(ui.text(page, 202), u"Unit 7");
            EXPECT_EQ(ui.text(page, 206), u"public");
            EXPECT_EQ(ui.text(page, 209), u"private");
            // The address can be seen but not edited. IPM_GETADDRESS returns the number of filled
            // fields, so 4 means the whole address is shown.
            EXPECT_FALSE(ui.enabled(GetDlgItem(page, 201)));
            EXPECT_EQ(SendDlgItemMessageW(page, 201, IPM_GETADDRESS, 0, 0), 4);
            ui.type(page, 202, u"Unit 8");
            // The packed form has the first octet in the high byte: 0xFFFF0000 is 255.255.0.0.
            SendDlgItemMessageW(page, 204, IPM_SETADDRESS, 0, static_cast<LPARAM>(0xFFFF0000));
            ui.click(page, 211);
            // The three edits have to reach the properties object while the page is still open.
            EXPECT_EQ(p->IsDirty(), S_OK);
        },
        {.apply = false}));
    // The sheet was run with apply off, so this call accounts for the single write expected below.
    ASSERT_EQ(p->Apply(), S_OK);
    ASSERT_EQ(unit->settings.size(), 1u);
    const auto& sent = unit->settings[0];
    EXPECT_EQ(sent.name, u"Unit 8");
    EXPECT_EQ(sent.mask, 0xFFFF0000u);
    // The communities were not edited, yet they are sent as read, because one write carries the
    // whole settings record.
    EXPECT_EQ(sent.read_community, u"public");
    EXPECT_EQ(sent.write_community, u"private");
    EXPECT_EQ(sent.radio, 1);
    // A successful Apply makes the sent values the new baseline.
    EXPECT_EQ(p->IsDirty(), S_FALSE);
}

// A number row with limits, as the parameter view validates it: a value past either limit is marked
// invalid with its text and stays in the edited copy until corrected; a negative scale orders the limits.
TEST(qx520l_range_rows, values_past_either_limit_are_refused_with_their_text) {
    using namespace qx520l_ui;
    using devices::record_row;
    // Tx power: tenths of a dB below 0 dBm, -40dBm to 0dBm; a frequency of 100 Hz steps, 50MHz to 180MHz.
    constexpr record_row rows[] = {
        {u"Limits", u"Tx Power", 0, 4, true, devices::range_field<qx::tx_power_traits, 400, 0>},
        {nullptr, u"Frequency", 4, 4, true, devices::range_field<qx::frequency_traits, 500000, 1800000>},
    };
    // The scales are opposite: 100 in the power field is -10dBm, as the field counts tenths below
    // zero, and 700000 steps of 100 Hz are 70MHz.
    std::int32_t edited[2] = {100, 700000}, current[2] = {100, 700000};
    std::vector<devices::noted_field> fields;
    // The context points into the arrays above and to fields, so they are declared before the
    // group and outlive its rows.
    const devices::row_context context{reinterpret_cast<std::uint8_t*>(edited),
                                       reinterpret_cast<std::uint8_t*>(current), sizeof edited, &fields};
    ui::config::parameter_list group;
    for (const auto& row : rows)
        row.create(group, context, row);
    // Each row notes the field it covers while it is created.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(text_of(group.items()[0]), u"-10dBm");
    const struct {
        std::size_t row;
        const char16_t* typed;
        // Power turns the order round: -45dBm is stored as 450, above the bound 400, yet it is
        // less than the limit; 1dBm is stored as -10, below the bound 0, yet it is greater. The
        // limits themselves are valid, as 400, 0 and 1800000 show.
        std::int32_t stored;     // the edited field after the parse
        const char16_t* refusal; // null: valid
    } cases[] = {
        {0, u"-45dBm", 450, u"The value -45dBm is less than the limit of -40dBm."},
        {0, u"1dBm", -10, u"The value 1dBm is greater than the limit of 0dBm."},
        {0, u"-40", 400, nullptr},
        {0, u"0", 0, nullptr},
        {1, u"49.9MHz", 499000, u"The value 49.9MHz is less than the limit of 50MHz."},
        {1, u"181MHz", 1810000, u"The value 181MHz is greater than the limit of 180MHz."},
        {1, u"180MHz", 1800000, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.typed));
        IParameter* p = group.items()[c.row];
        // Parsing accepts a value outside the limits, as the text itself reads well; the limits
        // are looked at in Validate.
        ASSERT_EQ(parse(p, c.typed), S_OK);
        // Succeeds for an invalid value too: the verdict is in flag 0x10 and the error text.
        ASSERT_EQ(p->Validate(), S_OK);
        EXPECT_EQ(edited[c.row], c.stored) << "the edit stays until corrected";
        // The cases share the rows, so a valid value after an invalid one, such as -40 after 1dBm,
        // also proves that the mark and its text are cleared.
        EXPECT_EQ((flags_of(p) & 0x10) != 0, c.refusal != nullptr);
        WCHAR text[260] = {};
        EXPECT_EQ(p->GetErrorText(text, 260), S_OK);
        EXPECT_EQ(std::u16string(text), c.refusal ? c.refusal : u"");
    }
}

} // namespace
