// The remote table's edits, its duplicate check, the entry checks and the GIR bandwidth arithmetic.
#include "tuneboard_testing.h"

#include <tuneboard/remote_table.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace tuneboard;
using namespace tuneboard::tidal;
using tuneboard_test::error_of;

// A gir of 0 matters to the bandwidth test: such an entry is charged the minimum allocation
// instead of a rate of its own.
struct remote {
    const char* name;
    ipv4 address;
    std::uint32_t gir = 0;
};

// Starts from an all-zero entry, so the fields not set here stay zero. The name can have at most
// 15 characters, because set_name refuses a sixteenth.
entry make(const remote& r) {
    entry e{};
    set_name(e, r.name);
    set_address(e, r.address);
    set_gir(e, r.gir);
    return e;
}

// A table image of the remotes, from slot 0; a name "" leaves the slot unused (a gap).
struct table_image {
    // Must stay declared before table: members are initialised in declaration order, and table is
    // constructed from these bytes.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(table_bytes, 0);
    remote_table table{bytes};

    // A remote goes to the slot of its own position, so an unnamed one leaves its slot all zero
    // without pulling the later ones forward: a, b, a gap and c fill slots 0, 1 and 3.
    explicit table_image(const std::vector<remote>& remotes) {
        for (std::size_t i = 0; i < remotes.size(); ++i)
            if (*remotes[i].name)
                table.put(i, make(remotes[i]));
    }
    // Every slot's name, "" for unused ones, as far as the last slot in use.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // One past the last slot in use, found in a pass of its own because gaps have to appear in
        // the result. With c, b, a gap and a it becomes 4, and the third name listed is "". An
        // empty table leaves it 0 and gives an empty list.
        std::size_t last = 0;
        for (std::size_t i = 0; i < max_entries; ++i)
            if (in_use(table.at(i)))
                last = i + 1;
        for (std::size_t i = 0; i < last; ++i)
            out.emplace_back(name(table.at(i)));
        return out;
    }
    // Looks at the raw bytes and not at in_use, so leftovers of a moved or removed entry show up
    // even in a slot that counts as unused. For slot max_entries nothing is left to look at and
    // the answer is true.
    bool zero_from(std::size_t slot) const {
        for (std::size_t i = slot * entry_size; i < table_bytes; ++i)
            if (bytes[i] != 0)
                return false;
        return true;
    }
};

// The last address bytes run 5, 3, 9, 1, 2 while the names run a to e, so sorting by address gives
// d, e, b, a, c, which differs both from the name order and from the starting order.
const remote a{"a", {10, 0, 0, 5}}, b{"b", {10, 0, 0, 3}}, c{"c", {10, 0, 0, 9}}, d{"d", {10, 0, 0, 1}},
    e5{"e", {10, 0, 0, 2}};
const std::vector<remote> five{a, b, c, d, e5};

TEST(TuneboardRemoteTable, Edits) {
    struct row {
        const char* name;
        std::vector<remote> start;
        // Runs on a fresh table that holds start. It may carry expectations of its own, which is
        // how the return values of the edits are checked.
        std::function<void(remote_table&)> edit;
        std::vector<std::string> names;
        std::size_t zero_from; // every byte from this slot on is zero
    };
    // The same remote in all the slots. put does not look for duplicates, and the refusal row only
    // needs a table without a free slot, where even index 0 is turned down.
    const std::vector<remote> hundred = [] {
        std::vector<remote> out(max_entries, a);
        return out;
    }();
    // insert takes an index from 0 to the number of used entries, the latter meaning append: with
    // one entry, index 2 is refused because it would leave a gap. Sorting by name is
    // case-sensitive, so "Zulu" comes before "alpha". It ignores trailing blanks and keeps equal
    // names in their order: "alpha " stays ahead of "alpha", whereas a plain comparison would swap
    // them.
    const row rows[] = {
        {"insert at the selected index shifts the later ones up",
         {a, b, c},
         [](remote_table& t) { EXPECT_TRUE(t.insert(2, make(d))); },
         {"a", "b", "d", "c"},
         4},
        {"insert without a selection appends",
         {a, b},
         [](remote_table& t) { t.insert(2, make(d)); },
         {"a", "b", "d"},
         3},
        {"insert into an empty table", {}, [](remote_table& t) { t.insert(0, make(d)); }, {"d"}, 1},
        {"insert past the used entries is refused",
         {a},
         [](remote_table& t) { EXPECT_FALSE(t.insert(2, make(d))); },
         {"a"},
         1},
        {"a full table refuses an insert", hundred,
         [](remote_table& t) { EXPECT_FALSE(t.insert(0, make(d))); },
         std::vector<std::string>(max_entries, "a"), max_entries},
        {"removing 1 and 3 of five packs 0, 2, 4 and clears slots 3 and 4",
         five,
         [](remote_table& t) {
             // Both indexes refer to the table as it was before the call. Taking out b first and
             // then applying 3 to the shortened table would remove e instead of d.
             const std::size_t gone[] = {1, 3};
             t.remove(gone);
         },
         {"a", "c", "e"},
         3},
        {"removing every entry",
         {a, b},
         [](remote_table& t) {
             const std::size_t gone[] = {0, 1};
             t.remove(gone);
         },
         {},
         0},
        {"clear zeroes all 100 entries", {a, b, {"", {}}, c}, [](remote_table& t) { t.clear(); }, {}, 0},
        {"sort by address",
         five,
         [](remote_table& t) { t.sort(sort_key::address); },
         {"d", "e", "b", "a", "c"},
         5},
        {"sort by name",
         {{"kilo", {10, 0, 0, 1}},
          {"alpha ", {10, 0, 0, 2}},
          {"Zulu", {10, 0, 0, 3}},
          {"alpha", {10, 0, 0, 4}}},
         [](remote_table& t) { t.sort(sort_key::name); },
         {"Zulu", "alpha ", "alpha", "kilo"},
         4},
        {"sort stops at the first unused entry",
         {c, b, {"", {}}, a},
         [](remote_table& t) { t.sort(sort_key::name); },
         {"b", "c", "", "a"},
         4},
        {"move up: each selected entry swaps with the one above",
         five,
         [](remote_table& t) {
             // The result holds the new positions of the chosen entries, so a caller can keep them
             // selected: c goes from 2 to 1 and e from 4 to 3.
             const std::size_t chosen[] = {2, 4};
             EXPECT_EQ(t.move_up(chosen), (std::vector<std::size_t>{1, 3}));
         },
         {"a", "c", "b", "e", "d"},
         5},
        {"move up: a selected block at the top stays as it is",
         five,
         [](remote_table& t) {
             // Entry 0 cannot move, and entry 1 must not swap with it, since that would reorder
             // the selection itself. Only d, with an unselected entry above it, goes from 3 to 2.
             const std::size_t chosen[] = {0, 1, 3};
             EXPECT_EQ(t.move_up(chosen), (std::vector<std::size_t>{0, 1, 2}));
         },
         {"a", "b", "d", "c", "e"},
         5},
        {"move down: never into the unused slot",
         five,
         [](remote_table& t) {
             // Entry 4 is the last one used, so it stays although the table has free slots below
             // it. A swap with slot 5 would open a gap and hide the entry from used().
             const std::size_t chosen[] = {1, 4};
             EXPECT_EQ(t.move_down(chosen), (std::vector<std::size_t>{2, 4}));
         },
         {"a", "c", "b", "d", "e"},
         5},
        {"move down: a selected block at the bottom stays as it is",
         five,
         [](remote_table& t) {
             // The mirror of the block at the top: e has nowhere to go, d is held by e and c by d,
             // so the same indexes come back.
             const std::size_t chosen[] = {2, 3, 4};
             EXPECT_EQ(t.move_down(chosen), (std::vector<std::size_t>{2, 3, 4}));
         },
         {"a", "b", "c", "d", "e"},
         5},
    };
    for (const row& r : rows) {
        table_image t(r.start);
        r.edit(t.table);
        EXPECT_EQ(t.names(), r.names) << r.name;
        // Checked apart from the names, because names() stops at the last slot in use and would
        // not see stale bytes behind it.
        EXPECT_TRUE(t.zero_from(r.zero_from)) << r.name;
    }
}

TEST(TuneboardRemoteTable, UsedEntriesEndAtTheFirstUnusedOne) {
    // c sits in slot 3, behind the gap, and is therefore not counted: used() is the length of the
    // unbroken run from slot 0, not the number of filled slots.
    table_image t({a, b, {"", {}}, c});
    EXPECT_EQ(t.table.used(), 2u);
    EXPECT_EQ(table_image(std::vector<remote>{}).table.used(), 0u);
    // One byte short of a whole table is enough for the constructor to refuse the buffer.
    std::vector<std::uint8_t> short_table(table_bytes - 1);
    EXPECT_THROW(remote_table{short_table}, std::invalid_argument);
    EXPECT_THROW(t.table.at(max_entries), std::out_of_range);
}

TEST(TuneboardRemoteTable, DuplicateCheck) {
    const std::vector<remote> start{a, b, c, {"delta", {10, 0, 0, 7}}, {"echo", {20, 1, 2, 3}}};
    struct row {
        const char* name;
        remote candidate;
        // The slot the candidate itself occupies, which the search passes over so that saving an
        // unchanged entry raises nothing. The value 5, one past the five entries, stands for a new
        // entry without a slot.
        std::size_t own;
        std::string message; // "" for none
    };
    const row rows[] = {
        {"name and address of entry 3", {"delta", {10, 0, 0, 7}}, 5, "This entry already exists at index 3"},
        {"entry 3 itself, unchanged", {"delta", {10, 0, 0, 7}}, 3, ""},
        {"trailing spaces do not count",
         {"delta   ", {10, 0, 0, 7}},
         5,
         "This entry already exists at index 3"},
        {"case counts", {"Delta", {10, 0, 0, 8}}, 5, ""},
        {"the name alone",
         {"echo", {30, 0, 0, 1}},
         5,
         "The name echo is already in the remote list at index 4"},
        {"the address alone",
         {"fox", {20, 1, 2, 3}},
         5,
         "The address 20.1.2.3 is already in the remote list at index 4"},
        {"the first hit counts",
         {"a", {10, 0, 0, 3}},
         5,
         "The name a is already in the remote list at index 0"},
        {"a 15-character name", {"abcdefghijklmno", {10, 9, 9, 9}}, 5, ""},
    };
    for (const row& r : rows) {
        table_image t(start);
        auto hit = t.table.duplicate(make(r.candidate), r.own);
        EXPECT_EQ(hit.value_or(""), r.message) << r.name;
    }
    // 15 characters are the longest name an entry holds, so this shows that the whole name is
    // compared and printed.
    table_image t({{"abcdefghijklmno", {10, 1, 1, 1}}});
    EXPECT_EQ(t.table.duplicate(make({"abcdefghijklmno", {10, 1, 1, 2}}), 1).value_or(""),
              "The name abcdefghijklmno is already in the remote list at index 0");
}

TEST(TuneboardRemoteTable, EntryChecks) {
    struct row {
        const char* name;
        std::function<void()> check;
        std::string message;
    };
    // In check_gir the minimum counts only for a GIR of 0: 250 of 250 passes even with a minimum
    // of 300, while 0 with that minimum is refused. The last argument picks the wording of the GIR
    // text. UINT32_MAX against -1 needs a signed comparison wider than 32 bits, because -1
    // converted to unsigned would equal the GIR and let it pass.
    const row rows[] = {
        {"10.0.0.1",
         [] {
             check_address({10, 0, 0, 1});
         },
         ""},
        {"0.0.0.5",
         [] {
             check_address({0, 0, 0, 5});
         },
         ""},
        {"223.1.1.1",
         [] {
             check_address({223, 1, 1, 1});
         },
         ""},
        {"9.1.1.1",
         [] {
             check_address({9, 1, 1, 1});
         },
         "Illegal IP address."},
        {"1.0.0.0",
         [] {
             check_address({1, 0, 0, 0});
         },
         "Illegal IP address."},
        {"127.0.0.1",
         [] {
             check_address({127, 0, 0, 1});
         },
         "Illegal IP address."},
        {"224.1.1.1",
         [] {
             check_address({224, 1, 1, 1});
         },
         "Illegal IP address."},
        {"255.255.255.255",
         [] {
             check_address({255, 255, 255, 255});
         },
         "Illegal IP address."},
        {"0.0.0.0", [] { check_address({}); }, "Illegal IP address."},
        {"empty name", [] { check_name(""); }, "Name cannot be empty."},
        {"a name", [] { check_name(" "); }, ""},
        {"switch type 0", [] { check_switch_type(0); }, ""},
        {"switch type 64", [] { check_switch_type(64); }, ""},
        {"switch type 254", [] { check_switch_type(254); }, ""},
        {"switch type 1", [] { check_switch_type(1); },
         "The Switch Type must be equal to 0 or within 64 and 254."},
        {"switch type 63", [] { check_switch_type(63); },
         "The Switch Type must be equal to 0 or within 64 and 254."},
        {"switch type 255", [] { check_switch_type(255); },
         "The Switch Type must be equal to 0 or within 64 and 254."},
        {"SCPC 10000", [] { check_scpc_rate(10000); }, ""},
        {"SCPC 10001", [] { check_scpc_rate(10001); },
         "The Entry Channel Mode SCPC Data Rate must be less than or equal to 10Mbps."},
        {"switch rate 10001", [] { check_gir_switch_rate(10001); },
         "The GIR Switch Rate must be less than or equal to 10Mbps."},
        {"GIR 10001", [] { check_gir_rate(10001); },
         "The Guaranteed Information Rate must be less than or equal to 10Mbps."},
        {"GIR 251 of 250", [] { check_gir(251, 250, 64, false); }, "GIR excceeds available bandwidth."},
        {"GIR 251 of 250, several", [] { check_gir(251, 250, 64, true); },
         "GIR exceeds available bandwidth."},
        {"GIR 250 of 250", [] { check_gir(250, 250, 300, false); }, ""},
        {"GIR 0, minimum 300 of 250", [] { check_gir(0, 250, 300, false); },
         "Minimum allocation exceeds available bandwidth."},
        {"GIR 0, minimum 200 of 250", [] { check_gir(0, 250, 200, true); }, ""},
        {"over-allocated: GIR 1", [] { check_gir(1, -5, 0, false); }, "GIR excceeds available bandwidth."},
        {"over-allocated: GIR 0", [] { check_gir(0, -5, 0, true); },
         "Minimum allocation exceeds available bandwidth."},
        {"the largest GIR against a negative figure", [] { check_gir(UINT32_MAX, -1, 0, true); },
         "GIR exceeds available bandwidth."},
    };
    for (const row& r : rows)
        EXPECT_EQ(error_of(r.check), r.message) << r.name;
    entry e{};
    // The text has 16 characters and the name field takes 15, hence the 1 in the message.
    EXPECT_EQ(error_of([&] { set_name(e, "sixteen chars ab"); }),
              "Text string exceeds maximum field width by 1 character(s).");
}

TEST(TuneboardRemoteTable, EntryFields) {
    entry e{};
    // Flag bits set beforehand, to show that the setters change only their own bits: 0x40 survives
    // in the 0x53 expected below, and 0x80 in the byte after it.
    e[20] = 0x40;
    e[21] = 0x80;
    set_name(e, "hub one  ");
    set_address(e, {10, 2, 3, 4});
    set_disabled(e, true);
    mark_edited(e);
    set_gir(e, 512);
    set_gir_switch_rate(e, 0x01020304);
    set_scpc_rate(e, 10000);
    set_switch_type(e, 64);
    // Numbers are stored with the high byte first, so 512 is 00000200 and 10000 is 00002710. The
    // switch type takes one byte, 0x40 for 64, and the last byte stays zero.
    EXPECT_EQ(tuneboard_test::hex(e),
              "687562206F6E65202000000000000000" // name, byte 15
              "0A020304"                         // address
              "5380"                             // flags: U, B, disabled, the others kept
              "00000200"
              "01020304"
              "00002710"
              "4000");
    EXPECT_EQ(trimmed_name(e), "hub one");
    EXPECT_EQ(name(e), "hub one  ");
    EXPECT_TRUE(disabled(e));
    set_disabled(e, false);
    // 0x53 without the disabled bit 0x02; the other flags are kept.
    EXPECT_EQ(e[20], 0x51);
    EXPECT_EQ(address_number(e), 0x0A020304u);
}

TEST(TuneboardRemoteTable, GirBandwidth) {
    // R = 512 kbps and M = 125 ms x 0.512 = 64 kbps; O is set to 16 kbps for round figures.
    const bandwidth base = bandwidth::from(512000, 20, 11, 125);
    EXPECT_DOUBLE_EQ(base.rate, 512);
    EXPECT_DOUBLE_EQ(base.minimum, 64);
    bandwidth b = base;
    // Replaces the overhead that from worked out, so the row figures below can be followed by
    // hand.
    b.overhead = 16;
    struct row {
        const char* name;
        std::vector<remote> remotes;
        double in_use;
        bool add;
        std::int32_t for_new;
        std::size_t one;      // the entry Modify opens
        std::int32_t for_one; // what it offers
        std::vector<std::size_t> several;
        std::int32_t for_each;
    };
    std::vector<remote> thirty(30, {"r", {10, 0, 0, 1}, 1});
    // in_use is the overhead for one entry more than the table has, plus each GIR, or the minimum
    // of 64 where it is 0. For GIRs 100 and 0 that is 3 * 16 + 100 + 64 = 212, leaving 300 for a
    // new entry. Opening entry 0 gives back its own 16 and 100, so 416 is on offer. Several
    // entries share what the others leave: (512 - 2 * 16) / 2 = 240 each.
    const row rows[] = {
        {"GIRs 100 and 0",
         {{"x", {10, 0, 0, 1}, 100}, {"y", {10, 0, 0, 2}, 0}},
         212,
         true,
         300,
         0,
         416,
         {0, 1},
         (512 - 32) / 2},
        {"one of two several",
         {{"x", {10, 0, 0, 1}, 100}, {"y", {10, 0, 0, 2}, 0}},
         212,
         true,
         300,
         1,
         380,
         {1},
         512 - 32 - 100},
        {"empty", {}, 16, true, 496, 0, 0, {}, 512},
        {"over-allocated",
         {{"x", {10, 0, 0, 1}, 400}, {"y", {10, 0, 0, 2}, 200}},
         648,
         false,
         -136,
         1,
         80,
         {0},
         512 - 32 - 200},
        {"thirty rows", thirty, 31 * 16 + 30, false, 512 - 526, 0, 512 - (526 - 16 - 1), {}, 0},
    };
    for (const row& r : rows) {
        table_image t(r.remotes);
        EXPECT_DOUBLE_EQ(b.in_use(t.table), r.in_use) << r.name;
        EXPECT_EQ(b.can_add(t.table), r.add) << r.name;
        EXPECT_EQ(b.available_for_new(t.table), r.for_new) << r.name;
        // An empty table has no entry 0 to open.
        if (!r.remotes.empty()) {
            EXPECT_EQ(b.available_for_one(t.table, r.one), r.for_one) << r.name;
        }
        if (!r.several.empty()) {
            EXPECT_EQ(b.available_for_each(t.table, r.several), r.for_each) << r.name;
        }
    }
    // Cut toward zero, within the signed range.
    EXPECT_EQ(whole_kbps(299.9), 299);
    // Rounding down would give -1 here and -137 in the next case.
    EXPECT_EQ(whole_kbps(-0.9), 0);
    EXPECT_EQ(whole_kbps(-136.5), -136);
    // A plain cast of a double outside the integer's range is undefined in C++, so the value has
    // to be limited first.
    EXPECT_EQ(whole_kbps(1e12), INT32_MAX);
    // 3 ms at 128 kbps is 0.384 kbps, which is cut to 0.
    EXPECT_EQ(bandwidth::from(128000, 0, 0, 3).minimum_whole(), 0);
    // A channel rate of 0 never offers Add.
    table_image empty(std::vector<remote>{});
    EXPECT_FALSE(bandwidth::from(0, 20, 10, 100).can_add(empty.table));
}

} // namespace
