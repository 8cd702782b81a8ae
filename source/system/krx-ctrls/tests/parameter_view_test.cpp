// The parameter view over a small fake configuration, in process and without a display: its rows and
// layout, editing a value (a text that reads, one that does not, an option), the commands' call orders,
// the menu by the configuration's flags, the configuration's change event, hit tests and keyboard
// movement, and the groups' stream.
#include "views.h"

#include <krx-ctrls/testing/fake_configuration.h>
#include <krx-ctrls/testing/fake_ui.h>
#include <krx/testing/com_client.h>
#include <krx/ui/testing/fake_backend.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx_ctrls::CParameterView;
using krx_ctrls::parameter_model;
using krx_ctrls::parameter_row;
using krx_ctrls_testing::fake_configuration;
using krx_ctrls_testing::fake_group;
using krx_ctrls_testing::fake_parameter;
using krx_ctrls_testing::journal;

std::string utf8(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// name=value with * for modified, ! for invalid, per row, nested rows indented by their indent.
std::vector<std::string> shown(const parameter_model& model) {
    std::vector<std::string> out;
    std::function<void(const parameter_row&)> add = [&](const parameter_row& row) {
        out.push_back(std::string(static_cast<std::size_t>(row.indent / 13) * 2, ' ') + utf8(row.name) + "=" +
                      utf8(row.value) + (row.modified() ? "*" : "") + (row.invalid() ? "!" : ""));
        for (const auto& child : row.children)
            add(*child);
    };
    for (const auto& group : model.groups()) {
        out.push_back("[" + utf8(group->name) + "]");
        for (const auto& row : group->rows)
            add(*row);
    }
    return out;
}

// A menu's or a command's owner, with a window.
class windowed_owner : public CComObjectRootEx<CComSingleThreadModel>, public ui::IWindow {
public:
    BEGIN_COM_MAP(windowed_owner)
    COM_INTERFACE_ENTRY(ui::IWindow)
    END_COM_MAP()
    static com_ptr<ui::IWindow> make() {
        CComObject<windowed_owner>* made = nullptr;
        CComObject<windowed_owner>::CreateInstance(&made);
        return com_ptr<ui::IWindow>(made);
    }
    HRESULT GetWindow(HWND* window) override {
        *window = reinterpret_cast<HWND>(0x42);
        return S_OK;
    }
};

class parameter_view : public ::testing::Test {
protected:
    void SetUp() override {
        configuration = fake_configuration::make();
        journal* calls = &configuration->calls;
        auto radio = fake_group::make(u"Radio");
        frequency = fake_parameter::make(calls, u"Frequency", 70);
        mode = fake_parameter::make(calls, u"Mode", 1, {u"Off", u"On", u"Test"});
        auto carrier = fake_parameter::make(calls, u"Carrier", 0);
        carrier->elements = {fake_parameter::make(calls, u"Level", 5),
                             fake_parameter::make(calls, u"Offset", 2)};
        carrier->editable = false;
        radio->parameters = {frequency, mode, carrier};
        auto state = fake_group::make(u"State");
        alarm = fake_parameter::make(calls, u"Alarm", 0);
        alarm->has_status = true;
        state->parameters = {alarm};
        configuration->groups = {radio, fake_group::make(u"Empty", false), state};

        CComObject<CParameterView>* made = nullptr;
        ASSERT_EQ(CComObject<CParameterView>::CreateInstance(&made), S_OK);
        view = com_ptr<CParameterView>(made);
        ASSERT_EQ(view->SetConfiguration(static_cast<ui::config::IConfiguration*>(configuration.get())),
                  S_OK);
        configuration->calls.clear();
    }

    parameter_row* row_named(const std::u16string& name) {
        for (const auto& group : view->rows().groups())
            for (const auto& row : group->rows)
                if (row->name == name)
                    return row.get();
        return nullptr;
    }

    krx::ui::testing::fake_backend backend;
    com_ptr<fake_configuration> configuration;
    com_ptr<fake_parameter> frequency;
    com_ptr<fake_parameter> mode;
    com_ptr<fake_parameter> alarm;
    com_ptr<CParameterView> view;
};

TEST_F(parameter_view, rows_and_their_layout) {
    const parameter_model& rows = view->rows();
    EXPECT_EQ(shown(rows),
              (std::vector<std::string>{"[Radio]", "Frequency=70", "Mode=On", "Carrier=0", "  Level=5",
                                        "  Offset=2", "[Empty]", "[State]", "Alarm=0"}));
    const auto& radio = *rows.groups()[0];
    EXPECT_EQ(radio.rect.top, 0);
    EXPECT_EQ(radio.rows[0]->rect.top, 17);
    EXPECT_EQ(radio.rows[2]->rect.bottom, 4 * 17); // collapsed: its elements are not laid out
    EXPECT_EQ(radio.rect.bottom, 4 * 17);
    EXPECT_EQ(rows.groups()[2]->rows[0]->rect.top, 6 * 17);
    EXPECT_EQ(rows.content_width(), 384);
    EXPECT_EQ(rows.content_height(), 7 * 17);
    EXPECT_TRUE(rows.groups()[2]->rows[0]->has_status());
    EXPECT_FALSE(rows.groups()[2]->rows[0]->alarmed());

    view->rows().toggle(radio.rows[2].get());
    EXPECT_EQ(radio.rows[2]->children[1]->rect.top, 5 * 17);
    EXPECT_EQ(rows.content_height(), 9 * 17);
    EXPECT_EQ(view->SetColumnWidths(100, 50), S_OK);
    EXPECT_EQ(rows.content_width(), 150);
    EXPECT_EQ(radio.rows[0]->rect.right, 150);
}

TEST_F(parameter_view, editing_a_value_through_the_view) {
    parameter_model& rows = view->rows();
    // A press on Frequency's value cell selects it; its edit starts with the value's text.
    const auto hit = rows.hit_test(200, 17 + 5);
    ASSERT_EQ(hit.kind, parameter_model::hit_kind::value);
    rows.select(hit.row);
    parameter_model::edit edit;
    ASSERT_TRUE(rows.begin_edit(edit));
    EXPECT_FALSE(edit.options);
    EXPECT_EQ(edit.text, u"70");
    view->commit_text(u"1200");
    EXPECT_EQ(shown(rows)[1], "Frequency=1200*!");
    EXPECT_EQ(frequency->edited, 1200);
    EXPECT_EQ(rows.edited(), nullptr);
    // Every row is validated after an edit.
    EXPECT_EQ(std::count(configuration->calls.begin(), configuration->calls.end(), "Alarm.Validate"), 1);

    // A text that does not read: "Bad Input", and the value stays.
    ASSERT_TRUE(rows.begin_edit(edit));
    view->commit_text(u"abc");
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].caption, u"Bad Input");
    EXPECT_EQ(shown(rows)[1], "Frequency=1200*!");

    // An option parameter: its options, the selection highlighted, one chosen.
    rows.select(row_named(u"Mode"));
    ASSERT_TRUE(rows.begin_edit(edit));
    EXPECT_TRUE(edit.options);
    EXPECT_EQ(edit.option_texts, (std::vector<std::u16string>{u"Off", u"On", u"Test"}));
    EXPECT_EQ(edit.highlighted, 1);
    view->commit_option(2);
    EXPECT_EQ(shown(rows)[2], "Mode=Test*");
    // A row that is not editable starts no edit.
    rows.select(row_named(u"Carrier"));
    EXPECT_FALSE(rows.begin_edit(edit));
}

TEST_F(parameter_view, commands_and_their_call_orders) {
    parameter_model& rows = view->rows();
    com_ptr<ui::command::IInterface> commands;
    ASSERT_EQ(view->QueryInterface(ui::command::IID_IInterface, commands.put_void()), S_OK);
    const com_ptr<ui::IWindow> owner = windowed_owner::make();
    ULONG count = 0;
    EXPECT_EQ(commands->QueryState(0x8001, &count), S_OK);
    EXPECT_EQ(count, 3u);

    // A modified invalid parameter blocks Apply with the problem list; the configuration is not asked.
    rows.select(row_named(u"Frequency"));
    parameter_model::edit edit;
    ASSERT_TRUE(rows.begin_edit(edit));
    view->commit_text(u"1200");
    configuration->calls.clear();
    EXPECT_EQ(commands->Execute(owner.get(), 0, 0, nullptr), S_OK);
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].caption, u"Unable to apply");
    EXPECT_EQ(backend.boxes[0].text,
              u"The following problems must be fixed before you can apply these parameters."
              u"\nFrequency: above 0");
    EXPECT_EQ(backend.boxes[0].type, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_TRUE(configuration->calls.empty());

    // Valid again: Apply, then each row directly under a group compares, elements after their row.
    ASSERT_TRUE(rows.begin_edit(edit));
    view->commit_text(u"80");
    configuration->calls.clear();
    EXPECT_EQ(commands->Execute(owner.get(), 0, 0, nullptr), S_OK);
    EXPECT_EQ(configuration->calls, (journal{"Apply", "Frequency.Compare", "Mode.Compare", "Carrier.Compare",
                                             "Level.Compare", "Offset.Compare", "Alarm.Compare"}));
    EXPECT_EQ(shown(rows)[1], "Frequency=80");

    // Refresh: the configuration, then every row reloaded, then every row validated.
    configuration->calls.clear();
    EXPECT_EQ(commands->Execute(owner.get(), 2, 0, nullptr), S_OK);
    EXPECT_EQ(configuration->calls,
              (journal{"Refresh", "Frequency.Reload", "Mode.Reload", "Carrier.Reload", "Level.Reload",
                       "Offset.Reload", "Alarm.Reload", "Frequency.Validate", "Mode.Validate",
                       "Carrier.Validate", "Level.Validate", "Offset.Validate", "Alarm.Validate"}));
    // A failing command is shown with its text, not answered.
    configuration->refresh_result = E_ACCESSDENIED;
    EXPECT_EQ(commands->Execute(owner.get(), 2, 0, nullptr), S_OK);
    EXPECT_EQ(backend.boxes.back().caption, u"Refresh Failed!");

    // Revert: the configuration, then the rows compare.
    frequency->edited = 90;
    configuration->calls.clear();
    EXPECT_EQ(commands->Execute(owner.get(), 1, 0, nullptr), S_OK);
    EXPECT_EQ(configuration->calls.front(), "Revert");
    EXPECT_EQ(configuration->calls[1], "Frequency.Compare");
    EXPECT_EQ(shown(rows)[1], "Frequency=80");
}

TEST_F(parameter_view, the_menu_follows_the_flags_and_the_selection) {
    com_ptr<ui::IWindow> owner_held = windowed_owner::make();
    ui::IWindow* owner = owner_held.get();
    const auto items = [&](LONG flags, DWORD kind) {
        configuration->flags = flags;
        HMENU menu = CreatePopupMenu();
        UINT position = 0;
        const MENUCONTEXT context{kind, owner, 1, nullptr};
        EXPECT_EQ(view->QueryMenu(&context, menu, &position, 100, 120), S_OK);
        std::vector<std::string> out;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            WCHAR text[64] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            out.push_back(utf8(text) + ":" + std::to_string(GetMenuItemID(menu, i)));
        }
        EXPECT_EQ(position, out.size());
        DestroyMenu(menu);
        return out;
    };
    EXPECT_EQ(items(0x7, MENU_KIND_OBJECT),
              (std::vector<std::string>{"Apply:100", "Revert:101", "Refresh:102"}));
    EXPECT_EQ(items(0x5, MENU_KIND_OBJECT), (std::vector<std::string>{"Apply:100", "Refresh:102"}));
    EXPECT_EQ(items(0x7, MENU_KIND_CONTEXT), (std::vector<std::string>{}));
    view->rows().select(row_named(u"Alarm"));
    EXPECT_EQ(items(0x2, MENU_KIND_OBJECT), (std::vector<std::string>{"Revert:101", "Dirty Selected:103"}));

    const MENUCONTEXT object{MENU_KIND_OBJECT, owner, 1, nullptr};
    EXPECT_EQ(view->ExecuteCommand(&object, 3), S_OK);
    EXPECT_TRUE(row_named(u"Alarm")->modified());
    EXPECT_EQ(view->ExecuteCommand(&object, 4), E_UNEXPECTED);
    const MENUCONTEXT context{MENU_KIND_CONTEXT, owner, 1, nullptr};
    EXPECT_EQ(view->ExecuteCommand(&context, 0), E_UNEXPECTED);
    // Dirty Selected without a selection fails, shown on the owner's window.
    view->rows().select(nullptr);
    EXPECT_EQ(view->ExecuteCommand(&object, 3), S_OK);
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].caption, u"Dirty Selection Failed");
    EXPECT_EQ(backend.boxes[0].owner, reinterpret_cast<HWND>(0x42));
}

TEST_F(parameter_view, the_change_event_rereads_the_rows_and_does_not_keep_the_view) {
    ASSERT_TRUE(configuration->events);
    alarm->current = 3;
    configuration->fire_changed();
    EXPECT_EQ(shown(view->rows()).back(), "Alarm=3");
    EXPECT_TRUE(row_named(u"Alarm")->alarmed());
    EXPECT_EQ(configuration->calls.front(), "Frequency.Reload");

    // The configuration's reference to the sink does not keep the view: releasing it unadvises.
    view.reset();
    EXPECT_FALSE(configuration->events);
    // Another object than a configuration is refused; null clears the rows.
    CComObject<CParameterView>* other = nullptr;
    ASSERT_EQ(CComObject<CParameterView>::CreateInstance(&other), S_OK);
    com_ptr<CParameterView> held(other);
    auto stranger = krx_ctrls_testing::fake_ui::make(u"stranger");
    EXPECT_EQ(other->SetConfiguration(stranger->unknown()), E_NOINTERFACE);
    EXPECT_EQ(other->SetConfiguration(static_cast<ui::config::IConfiguration*>(configuration.get())), S_OK);
    EXPECT_EQ(other->rows().groups().size(), 3u);
    EXPECT_EQ(other->SetConfiguration(nullptr), S_OK);
    EXPECT_TRUE(other->rows().groups().empty());
    EXPECT_FALSE(configuration->events);
}

TEST_F(parameter_view, hit_tests_and_keyboard_movement) {
    parameter_model& rows = view->rows();
    using kind = parameter_model::hit_kind;
    const struct {
        int x;
        int y;
        kind expected;
        const char16_t* row;
    } cases[] = {
        {191, 30, kind::name_splitter, nullptr},
        {385, 30, kind::value_splitter, nullptr},
        {5, 6, kind::group_expander, nullptr},
        {50, 6, kind::group_header, nullptr},
        {5, 3 * 17 + 6, kind::expander, u"Carrier"},
        {5, 17 + 6, kind::margin, nullptr},
        {50, 17 + 6, kind::row, u"Frequency"},
        {250, 17 + 6, kind::value, u"Frequency"},
        {250, 3 * 17 + 6, kind::row, u"Carrier"}, // not editable
        {50, 500, kind::none, nullptr},
    };
    for (const auto& c : cases) {
        const auto hit = rows.hit_test(c.x, c.y);
        EXPECT_EQ(hit.kind, c.expected) << c.x << "," << c.y;
        EXPECT_EQ(hit.row ? hit.row->name : std::u16string(), c.row ? c.row : u"") << c.x << "," << c.y;
    }

    rows.move_selection(true);
    EXPECT_EQ(rows.selected()->name, u"Frequency");
    rows.move_selection(false);
    EXPECT_EQ(rows.selected()->name, u"Frequency");
    for (int i = 0; i < 5; ++i)
        rows.move_selection(true);
    EXPECT_EQ(rows.selected()->name, u"Alarm"); // past the empty group, and no further
    EXPECT_EQ(std::count_if(rows.groups()[0]->rows.begin(), rows.groups()[0]->rows.end(),
                            [](const auto& row) { return row->selected; }),
              0);
}

TEST_F(parameter_view, the_groups_stream) {
    const auto saved = [&] {
        com_ptr<IStream> stream;
        EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
        EXPECT_EQ(view->Save(stream.get(), FALSE), S_OK);
        std::vector<unsigned char> bytes;
        EXPECT_EQ(krx::testing::bytes_written(stream.get(), bytes), S_OK);
        return bytes;
    };
    const auto load = [&](const std::vector<unsigned char>& bytes) {
        com_ptr<IStream> stream;
        EXPECT_EQ(krx::testing::stream_of_bytes(bytes, stream), S_OK);
        return view->Load(stream.get());
    };
    EXPECT_EQ(view->IsDirty(), S_OK);
    view->rows().toggle(view->rows().groups()[1].get());
    EXPECT_EQ(saved(), (std::vector<unsigned char>{3, 0, 1, 0, 1}));
    EXPECT_EQ(view->IsDirty(), S_OK);

    EXPECT_EQ(load({3, 0, 0, 1, 1}), S_OK);
    EXPECT_EQ(view->IsDirty(), S_FALSE);
    EXPECT_FALSE(view->rows().groups()[0]->expanded);
    EXPECT_EQ(view->rows().content_height(), 3 * 17 + 17);
    // Another number of groups is read past and changes nothing; a short stream is incomplete.
    EXPECT_EQ(load({2, 0, 1, 1}), S_OK);
    EXPECT_EQ(saved(), (std::vector<unsigned char>{3, 0, 0, 1, 1}));
    EXPECT_EQ(load({3, 0, 1}), STG_E_INCOMPLETE);
    EXPECT_EQ(load({3}), STG_E_INCOMPLETE);
    EXPECT_EQ(saved(), (std::vector<unsigned char>{3, 0, 0, 1, 1}));
    ULARGE_INTEGER size{};
    EXPECT_EQ(view->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 256u);
}

} // namespace
