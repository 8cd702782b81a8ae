// The commands of the transponder, pool, slot and converter UIs with the fake backend playing the user:
// their menus by kind, the questions before each server call (No calls nothing), the failure boxes with
// the server's text, "Remove" only for exactly one selected modem, and the transponder's columns.
#include "ui_fakes.h"

#include <bandwidth/class_ids.h>
#include <krx/testing/build_file.h>

#include <panekit/rows.h>
#include <panekit/ui.h>

#include <krx/platform/test_clock.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace bandwidth_console_testing;
namespace ids = bandwidth::class_ids;
using box = krx::ui::testing::fake_backend::box;

// Runs menu commands of the transponder, pool, slot and converter parts against fake server
// objects and reads the results from the boxes shown and the counters the fakes keep. menu_of
// lists what QueryMenu adds for a menu kind, and run executes a command by its offset from the
// first id. Answers to questions are queued in ui.box_answers before the command runs, because the
// box is answered inside the call. Boxes pile up in ui.boxes until a test clears them, so their
// order and number show which question or failure came when.
class bandwidth_console_commands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(plugin::get().module, nullptr) << KRX_BANDWIDTH_CONSOLE; }

    // The items a menu kind adds, "-" for a separator, each with its id.
    std::vector<std::pair<std::u16string, UINT>> menu_of(ui::IMenu2* menu, DWORD kind,
                                                         HRESULT expected = S_OK) {
        HMENU popup = CreatePopupMenu();
        UINT position = 0;
        MENUCONTEXT context{kind, window.get(), 1, nullptr};
        // 40 is the first id on offer, so an item's id is 40 plus its offset: 41 is offset 1, and
        // 140 is offset 100.
        EXPECT_EQ(menu->QueryMenu(&context, popup, &position, 40, 240), expected) << kind;
        std::vector<std::pair<std::u16string, UINT>> items;
        for (int i = 0; i < GetMenuItemCount(popup); ++i) {
            WCHAR text[64] = {};
            GetMenuStringW(popup, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            // A separator has no text, so it is listed as "-"; the expected tables give it id 0.
            items.emplace_back(text[0] ? std::u16string(text) : u"-", GetMenuItemID(popup, i));
        }
        EXPECT_EQ(position, items.size()) << "the position advanced by every item";
        DestroyMenu(popup);
        return items;
    }

    // The selection is passed as a count and a pointer to the first element, null when there is
    // none. No references are added, so the caller's objects must live through the call.
    HRESULT run(ui::IMenu2* menu, DWORD kind, UINT offset, std::vector<IUnknown*> selection = {}) {
        MENUCONTEXT context{kind, window.get(), static_cast<DWORD>(selection.size()),
                            selection.empty() ? nullptr : selection.data()};
        return menu->ExecuteCommand(&context, offset);
    }

    // Lets a test move time forward without waiting; the columns test uses it to make a value that
    // was read earlier go stale.
    krx::platform::test_clock clock;
    krx::ui::testing::fake_backend ui;
    com_ptr<owner_window> window = make_object<owner_window>();
};

using items = std::vector<std::pair<std::u16string, UINT>>;

// Kind 0 holds the object's own commands and kind 1 those for a selection inside it, which just
// the converters have.
TEST_F(bandwidth_console_commands, menus_by_kind_with_ids_from_the_first) {
    auto transponder = make_object<fake_transponder>();
    auto pool = make_object<fake_pool>();
    auto slot = make_object<fake_slot>();
    auto converters = make_object<fake_converters>();
    // own is the menu expected for kind 0, context the one for kind 1. One fake serves both
    // converter rows, cast to a different interface in each.
    const struct {
        const char* what;
        const CLSID* clsid;
        IUnknown* object;
        items own;
        items context;
    } cases[] = {
        {"transponder",
         &ids::transponder,
         static_cast<ITransponder*>(transponder.get()),
         {{u"Create Pool", 40}, {u"-", 0}, {u"Delete", 41}},
         {}},
        {"pool", &ids::pool, static_cast<IPool*>(pool.get()), {{u"Delete", 40}}, {}},
        {"slot", &ids::slot, static_cast<ISlot*>(slot.get()), {{u"Free", 40}}, {}},
        {"up-converter",
         &ids::up_converter,
         static_cast<IUpConverter*>(converters.get()),
         {{u"Delete", 40}},
         {{u"Remove", 140}}},
        {"down-converter",
         &ids::down_converter,
         static_cast<IDownConverter*>(converters.get()),
         {{u"Delete", 40}},
         {{u"Remove", 140}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        part ui_part(*c.clsid, c.object);
        ASSERT_EQ(ui_part.made, S_OK);
        auto menu = ui_part.as<ui::IMenu2>();
        EXPECT_EQ(menu_of(menu.get(), 0), c.own);
        EXPECT_EQ(menu_of(menu.get(), 1), c.context);
        // These kinds are accepted but empty: the query succeeds without items, and executing
        // answers E_NOTIMPL.
        for (DWORD kind : {4u, 5u, 6u}) {
            EXPECT_EQ(menu_of(menu.get(), kind), items{});
            EXPECT_EQ(run(menu.get(), kind, 0), E_NOTIMPL);
        }
        // These kinds are refused by both calls, and the popup must stay empty.
        for (DWORD kind : {2u, 3u, 7u}) {
            EXPECT_EQ(menu_of(menu.get(), kind, E_UNEXPECTED), items{});
            EXPECT_EQ(run(menu.get(), kind, 0), E_UNEXPECTED);
        }
        EXPECT_EQ(run(menu.get(), 0, 7), E_UNEXPECTED) << "an offset of no item";
        EXPECT_EQ(menu->QueryMenu(nullptr, nullptr, nullptr, 0, 0), E_POINTER);
        EXPECT_EQ(menu->ExecuteCommand(nullptr, 0), E_POINTER);
    }
    // A call with a wrong kind or offset has to be turned away before a question is asked or a
    // server object is touched.
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(transponder->destroyed + pool->destroyed + converters->destroyed, 0);
}

// Each part goes through No, Yes, and Yes with a server that refuses.
TEST_F(bandwidth_console_commands, delete_asks_first_and_shows_a_refusal) {
    auto transponder = make_object<fake_transponder>();
    auto pool = make_object<fake_pool>();
    auto converters = make_object<fake_converters>();
    // target is the same fake as object, seen through the base that counts Destroy calls. Delete
    // is offset 1 on the transponder, where "Create Pool" takes 0, and offset 0 on the others.
    const struct {
        const char* what;
        const CLSID* clsid;
        IUnknown* object;
        destroyable* target;
        UINT offset;
        const char16_t* question;
    } cases[] = {
        {"transponder", &ids::transponder, static_cast<ITransponder*>(transponder.get()), transponder.get(),
         1, u"Are you sure you want to delete this transponder?"},
        {"pool", &ids::pool, static_cast<IPool*>(pool.get()), pool.get(), 0,
         u"Are you sure you want to delete this pool?"},
        {"up-converter", &ids::up_converter, static_cast<IUpConverter*>(converters.get()), converters.get(),
         0, u"Are you sure you want to delete this up-converter?"},
        {"down-converter", &ids::down_converter, static_cast<IDownConverter*>(converters.get()),
         converters.get(), 0, u"Are you sure you want to delete this down-converter?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        part ui_part(*c.clsid, c.object);
        ASSERT_EQ(ui_part.made, S_OK);
        auto menu = ui_part.as<ui::IMenu2>();
        // Needed because the two converter rows share one fake, whose count would otherwise carry
        // over.
        c.target->destroyed = 0;
        ui.boxes.clear();

        ui.box_answers.push_back(IDNO);
        EXPECT_EQ(run(menu.get(), 0, c.offset), S_OK);
        EXPECT_EQ(c.target->destroyed, 0) << "No calls nothing";

        ui.box_answers.push_back(IDYES);
        EXPECT_EQ(run(menu.get(), 0, c.offset), S_OK);
        EXPECT_EQ(c.target->destroyed, 1);

        c.target->destroy_refusal = u"The Pool, '1Hz-2Hz' was invalid.";
        ui.box_answers.push_back(IDYES);
        EXPECT_EQ(run(menu.get(), 0, c.offset), S_OK) << "handled after its box";
        // Cleared for the same reason: the down-converter case must start with a server that
        // accepts.
        c.target->destroy_refusal = nullptr;
        // The refused call counts as well, so the number rises from 1 to 2.
        EXPECT_EQ(c.target->destroyed, 2);

        // Three questions, then one failure box with the server's text.
        ASSERT_EQ(ui.boxes.size(), 4u);
        for (std::size_t i : {0, 1, 2}) {
            EXPECT_EQ(ui.boxes[i].text, c.question);
            EXPECT_EQ(ui.boxes[i].caption, u"Confirm Delete");
            EXPECT_EQ(ui.boxes[i].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
            EXPECT_EQ(ui.boxes[i].owner, window->handle);
        }
        EXPECT_EQ(ui.boxes[3].text, u"The Pool, '1Hz-2Hz' was invalid.");
        EXPECT_EQ(ui.boxes[3].caption, u"Destroy Failed");
        EXPECT_EQ(ui.boxes[3].type, static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(ui.boxes[3].owner, window->handle);
    }
}

// Four runs: No, confirmed, refused by the allocator, and a slot that has no allocator.
TEST_F(bandwidth_console_commands, free_hands_the_slot_to_its_allocator) {
    auto allocator = make_object<fake_allocator>();
    auto slot = make_object<fake_slot>();
    slot->allocator = allocator.get();
    part ui_part(ids::slot, static_cast<ISlot*>(slot.get()));
    ASSERT_EQ(ui_part.made, S_OK);
    auto menu = ui_part.as<ui::IMenu2>();

    ui.box_answers.push_back(IDNO);
    EXPECT_EQ(run(menu.get(), 0, 0), S_OK);
    // The slot's record is read after the answer, so No costs no server call.
    EXPECT_EQ(slot->reads, 0);
    EXPECT_TRUE(allocator->freed.empty());

    // No answer is queued here or below; the freed slot shows that the backend's default confirms.
    EXPECT_EQ(run(menu.get(), 0, 0), S_OK);
    ASSERT_EQ(allocator->freed.size(), 1u);
    // The allocator gets the slot through its IKrxAllocated interface, so the expected pointer is
    // cast to that very base.
    EXPECT_EQ(allocator->freed[0], static_cast<IKrxAllocated*>(slot.get()));
    EXPECT_EQ(slot->reads, 1) << "the record read anew";
    // One reference is left, the test's own, so the one that came with the record has been
    // released.
    EXPECT_EQ(allocator->m_dwRef, 1) << "the allocator given back";

    allocator->answer = refuse(u"not mine");
    EXPECT_EQ(run(menu.get(), 0, 0), S_OK);
    slot->allocator = nullptr;
    EXPECT_EQ(run(menu.get(), 0, 0), S_OK);

    // No and the confirmed run show one box each, the two failing runs a question and a failure: 1
    // + 1 + 2 + 2 = 6. Questions are therefore at 0, 1, 2 and 4, failures at 3 and 5.
    ASSERT_EQ(ui.boxes.size(), 6u);
    for (std::size_t i : {0, 1, 2, 4}) {
        EXPECT_EQ(ui.boxes[i].text, u"Are you sure you want to free this slot?");
        EXPECT_EQ(ui.boxes[i].caption, u"Free Slot");
    }
    EXPECT_EQ(ui.boxes[3].caption, u"Free Failed");
    EXPECT_EQ(ui.boxes[3].text, u"not mine");
    EXPECT_EQ(ui.boxes[5].caption, u"Free Failed");
    EXPECT_EQ(ui.boxes[5].text, u"Bad pointer") << "a slot without its allocator";
}

// "Remove" with one modem, two objects, an object that is not a modem, and No.
TEST_F(bandwidth_console_commands, remove_takes_exactly_one_selected_modem) {
    auto converters = make_object<fake_converters>();
    auto modulator = make_object<fake_modulator>();
    auto demodulator = make_object<fake_demodulator>();
    auto pool = make_object<fake_pool>();
    // Cast once and reused, since the fake's list of removed objects is compared with these
    // pointers by address.
    IUnknown* mod = static_cast<IKwsModulator*>(modulator.get());
    IUnknown* demod = static_cast<IKwsDemodulator*>(demodulator.get());
    IUnknown* other = static_cast<IPool*>(pool.get());

    // The system's message text of E_NOINTERFACE.
    const std::u16string no_interface = u"No such interface supported";
    const std::u16string one_only = u"one and only one object must be selected to execute this command";

    // What differs between the two converters; the cases inside the loop are the same for both.
    struct side {
        const char* what;
        const CLSID* clsid;
        IUnknown* converter;
        IUnknown* modem;
        const char16_t* question;
        const char16_t* caption;
        const char16_t* failure;
    };
    const side sides[] = {
        {"up-converter", &ids::up_converter, static_cast<IUpConverter*>(converters.get()), mod,
         u"Are you sure you want to remove the selected modulator from this upconverter?",
         u"Remove Modulator", u"Remove Modulator Failed"},
        {"down-converter", &ids::down_converter, static_cast<IDownConverter*>(converters.get()), demod,
         u"Are you sure you want to remove the selected demodulator from this downconverter?",
         u"Remove Demodulator", u"Remove Demodulator Failed"},
    };
    for (const side& s : sides) {
        SCOPED_TRACE(s.what);
        part ui_part(*s.clsid, s.converter);
        ASSERT_EQ(ui_part.made, S_OK);
        auto menu = ui_part.as<ui::IMenu2>();
        // Built anew for each side, because the selections depend on which modem fits the
        // converter: the modulator is right for the up-converter and wrong for the down-converter.
        const struct {
            const char* what;
            std::vector<IUnknown*> selection;
            int answer;
            bool removed;
            std::u16string failure; // empty: no failure box
        } cases[] = {
            {"one modem", {s.modem}, IDYES, true, u""},
            {"one modem, No", {s.modem}, IDNO, false, u""},
            {"two objects", {s.modem, s.modem}, IDYES, false, one_only},
            {"nothing selected", {}, IDYES, false, one_only},
            {"not a modem", {other}, IDYES, false, no_interface},
            {"the other kind of modem", {s.modem == mod ? demod : mod}, IDYES, false, no_interface},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            converters->removed.clear();
            ui.boxes.clear();
            // Yes is queued for the failing cases too, because the selection is examined after the
            // question has been answered.
            ui.box_answers.push_back(c.answer);
            EXPECT_EQ(run(menu.get(), 1, 100, c.selection), S_OK);
            EXPECT_EQ(converters->removed,
                      c.removed ? std::vector<IUnknown*>{s.modem} : std::vector<IUnknown*>{});
            // The question makes one box; a failure adds a second.
            ASSERT_EQ(ui.boxes.size(), c.failure.empty() ? 1u : 2u);
            EXPECT_EQ(ui.boxes[0].text, s.question) << "the question comes first";
            EXPECT_EQ(ui.boxes[0].caption, s.caption);
            if (!c.failure.empty()) {
                EXPECT_EQ(ui.boxes[1].caption, s.failure);
                EXPECT_EQ(ui.boxes[1].text, c.failure);
            }
        }
        // The id belongs to the selection menu's own range, so offset 0, which is Delete in kind
        // 0, means nothing in kind 1.
        EXPECT_EQ(run(menu.get(), 1, 0, {s.modem}), E_UNEXPECTED) << "Remove is offset 100";
    }
    // After both sides have run, the test's own reference is the last one, so the interfaces asked
    // of the selection were given back on the failing paths as well.
    EXPECT_EQ(modulator->m_dwRef, 1);
    EXPECT_EQ(demodulator->m_dwRef, 1);
}

TEST_F(bandwidth_console_commands, transponder_columns_show_centre_and_width) {
    auto transponder = make_object<fake_transponder>();
    // The centre is (11.7 + 11.736) / 2 = 11.718 GHz, the width 36 MHz.
    transponder->range = RANGE{11700000000, 11736000000};
    part ui_part(ids::transponder, static_cast<ITransponder*>(transponder.get()));
    ASSERT_EQ(ui_part.made, S_OK);
    auto status = ui_part.as<ui::IItemStatus>();
    // A marker: calls that answer S_FALSE must leave it at 7.
    LONG value = 7;
    EXPECT_EQ(status->GetStatus(&value), S_FALSE);
    ULONG count = 0;
    EXPECT_EQ(status->GetColumnCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
    const struct {
        ULONG column;
        const char16_t* name;
        const char16_t* text;
    } columns[] = {{0, u"Center", u"11.718GHz"}, {1, u"Width", u"36MHz"}};
    for (const auto& c : columns) {
        WCHAR text[32] = {};
        EXPECT_EQ(status->GetColumnName(c.column, text, 32), S_OK);
        EXPECT_EQ(std::u16string(text), c.name);
        EXPECT_EQ(status->GetColumnText(c.column, text, 32), S_OK);
        EXPECT_EQ(std::u16string(text), c.text);
        EXPECT_EQ(status->GetColumnValue(c.column, &value), S_FALSE);
        EXPECT_EQ(value, 7) << "left unchanged";
    }
    WCHAR text[32] = {};
    // Columns are 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(status->GetColumnName(2, text, 32), E_INVALIDARG);
    // Both arguments are bad; E_POINTER shows that the buffer is tested before the column.
    EXPECT_EQ(status->GetColumnName(5, nullptr, 32), E_POINTER);
    EXPECT_EQ(status->GetColumnText(2, text, 32), E_INVALIDARG);
    EXPECT_EQ(status->GetColumnValue(2, &value), E_INVALIDARG);
    // "11.718GHz" needs nine characters and a terminator, and the buffer is said to hold five.
    EXPECT_EQ(status->GetColumnText(0, text, 5), DISP_E_EXCEPTION) << "a text that does not fit";
    EXPECT_EQ(transponder->reads, 1) << "the columns share the name's read";

    // A negative centre truncates toward zero.
    transponder->range = RANGE{-3, 0};
    // Without the advance the earlier read would still serve, and the column would show the old
    // range.
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(status->GetColumnText(0, text, 32), S_OK);
    EXPECT_EQ(std::u16string(text), u"-1Hz");
}

} // namespace
