// The billing engine over event records written by hand from the switch event's layout: little-endian,
// packed; stage, channel count, 52 bytes per channel (address, mask, old type, bandwidth, frequency, bit
// rate, power, then the same of the new state), then the first error entry (E_FAIL ...) or the end mark 0.
#include <zeph/engine.h>

#include <foundation/io/errors.h>
#include <win/atlcom.h>
#include <win/objbase.h>
#include <win/text.h>
#include <system/testing/krx_notimpl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <map>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;

// Drives the billing engine with hand-made event records and compares the billed lines, the error
// text and the next session number with expected values. Payload builders make the bytes,
// fake_enum hands them over in batches, table_engine names the groups from a map, and two text
// writers and a line sink collect the output as UTF-8. The fixture joins these parts, and its
// run() loads events, runs the engine and returns a snapshot. Tests that loop over engine cases
// build a new fixture for each one, because the engine's session state and the captured text
// outlast a run.
struct captured : zeph::text_writer {
    // Appends without separators and is not cleared by the fixture, so a second run's text follows
    // that of the first.
    void write(std::u16string_view text) override { all += krx::platform::to_utf8(text); }
    std::string all;
};

struct line_sink : zeph::output_sink {
    // Keeps one entry per call, so the expected vectors also fix how the engine splits its output:
    // a billing line with its id prefix and newline is one write, a group break another.
    line_sink& write(std::u16string_view text) override {
        lines.push_back(krx::platform::to_utf8(text));
        return *this;
    }
    std::vector<std::string> lines;
};

// Payload bytes, field by field.
struct bytes {
    std::vector<BYTE> data;
    bytes& u32(std::uint32_t v) { return put(v, 4); }
    bytes& u16(std::uint16_t v) { return put(v, 2); }
    bytes& u64(std::uint64_t v) { return put(v, 8); }
    // Appends the low size bytes of v, lowest first: put(0x0A010200, 4) adds 00 02 01 0A. The size
    // may be at most 8, the width of v. Returning the object lets a payload be written as one
    // chain in field order.
    bytes& put(std::uint64_t v, int size) {
        for (int i = 0; i < size; ++i)
            data.push_back(static_cast<BYTE>(v >> (8 * i)));
        return *this;
    }
};

// The tests fill this by position, as in {sat_b, 0xFFFFFF00, 2}, so the member order must stay.
// Trailing members left out take the defaults, which are also the rates that line() expects.
struct channel {
    std::uint32_t address = 0x0A010200;
    std::uint32_t mask = 0xFFFFFF00;
    std::int32_t type = 2;
    std::int32_t bandwidth = 2000000;
    std::int32_t bit_rate = 512000;
};

// Adds exactly 52 bytes: 8 for address and mask, then 22 for each state (4 + 4 + 8 + 4 + 2). The
// old state is fixed and its rates differ from the default new ones, so a line billed from the
// wrong half would not match.
bytes& put_channel(bytes& b, const channel& c) {
    b.u32(c.address).u32(c.mask);
    b.u32(1).u32(1000000).u64(70000000).u32(256000).u16(0xFFF6); // old state
    // The casts keep the bit pattern of negative values, so a bandwidth of -5 is stored as FB FF
    // FF FF and must be printed as -5Hz again.
    b.u32(static_cast<std::uint32_t>(c.type)).u32(static_cast<std::uint32_t>(c.bandwidth)).u64(71000000);
    b.u32(static_cast<std::uint32_t>(c.bit_rate)).u16(0xFFF0);
    return b;
}

// A complete switch record: stage 3, the channels, then the end mark (ok) or an error entry.
std::vector<BYTE> record(std::vector<channel> channels, bool ok = true, std::uint32_t stage = 3) {
    bytes b;
    // The count is taken from the vector and so agrees with the channels stored. Tests that need a
    // wrong count, or a count of 0 followed by data, build their bytes by hand.
    b.u32(stage).u32(static_cast<std::uint32_t>(channels.size()));
    for (const channel& c : channels)
        put_channel(b, c);
    // Success or failure shows only in what follows the last channel, at byte 8 + 52 * count,
    // which is 112 for two channels. One test gives its second channel the address 0x80000001,
    // which looks like an error code, to check that the result is not read too early.
    if (ok) {
        b.u32(0);
    } else {
        // One error entry of 10 bytes: the code, the text length in UTF-16 units, and the two
        // units of "No". The closing 0 is the end mark after the last entry.
        b.u32(0x80004005).u16(2).u16(u'N').u16(u'o').u32(0);
    }
    return b.data;
}

std::vector<BYTE> switch_of(std::uint32_t address, std::int32_t type, bool ok = true) {
    channel c;
    c.address = address;
    c.type = type;
    return record({c}, ok);
}

struct logged {
    std::vector<BYTE> data;
    GUID kind = zeph::switch_event_kind;
    // SYSTEMTIME holds the day of the week before the day of the month, so this is Monday, 28 June
    // 2010, 13:05:09.042. line() has the same stamp written out, and the two must change together.
    SYSTEMTIME time = {2010, 6, 1, 28, 13, 5, 9, 42};
};

// Stands in for the event log's enumerator. Next is the one enumeration method given a body here;
// the others come from the notimpl base.
class fake_enum : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IEnumEvent> {
public:
    BEGIN_COM_MAP(fake_enum)
    COM_INTERFACE_ENTRY(IEnumEvent)
    END_COM_MAP()

    HRESULT Next(ULONG count, _EVENT* rows, ULONG* fetched) override {
        // Noted before any row is filled, so the size of this vector is the number of the current
        // call, counted from 1, which fail_after is compared with.
        asked.push_back(count);
        ULONG n = 0;
        // The position lives in the object, so each call goes on where the last one stopped; the
        // fixture's run() sets it back to 0.
        while (n < count && position < events.size()) {
            const logged& e = events[position++];
            _EVENT& row = rows[n++];
            row = _EVENT{};
            row.Kind = e.kind;
            row.Time = e.time;
            row.Size = static_cast<ULONG>(e.data.size());
            // Under COM's rules for returned data the caller takes over this block, and nothing
            // here frees it. The extra byte keeps the request above zero for an empty payload,
            // whose Size is still 0.
            row.Data = static_cast<BYTE*>(CoTaskMemAlloc(e.data.size() + 1));
            if (!e.data.empty())
                std::memcpy(row.Data, e.data.data(), e.data.size());
            // Counts from 1 over the whole enumeration, not within a batch. The tests expect it
            // back as the transaction id, "[1], " for the first event.
            row.Instance = static_cast<ULONG>(position);
        }
        if (fetched)
            *fetched = n;
        // Checked after the rows and their count are set, so the failing call still delivers its
        // records. With >=, any further call would fail too.
        if (fail_after && asked.size() >= fail_after)
            return E_FAIL;
        // The usual enumerator contract: S_OK for a full batch, S_FALSE for a short or empty one.
        // A log that ends exactly on a batch boundary therefore takes one more call, which returns
        // no rows.
        return n == count ? S_OK : S_FALSE;
    }

    std::vector<logged> events;
    std::size_t position = 0;
    std::vector<ULONG> asked;
    std::size_t fail_after = 0; // the call that fails, counted from 1; 0 none
};

struct names {
    std::u16string satellite;
    std::u16string antenna;
};

// The engine with the names of its groups from a table instead of the server's services.
class table_engine : public zeph::billing_engine {
public:
    using billing_engine::billing_engine;
    std::map<std::uint32_t, names> known;

protected:
    // Looks a group up by address alone. For an address missing from the table it fails and leaves
    // both names as they were, which leads to the "Unknown" lines with the subnet text in place of
    // the antenna.
    HRESULT resolve_antenna_name(zeph::subnet_group& group) override {
        auto found = known.find(group.address);
        if (found == known.end())
            return E_FAIL;
        group.satellite_name = found->second.satellite;
        group.antenna_name = found->second.antenna;
        return S_OK;
    }
};

struct run_result {
    std::vector<std::string> lines;
    std::string out;
    std::string err;
    std::uint32_t next = 0;
    std::vector<ULONG> asked;
};

struct fixture {
    captured out;
    captured err;
    line_sink sink;
    // Must stay below out and err: members are initialised in declaration order, and the
    // constructor is given both writers.
    table_engine engine{out, err};
    com_ptr<fake_enum> enumerator;

    fixture() {
        // In ATL, CreateInstance leaves the reference count at zero, so the raw pointer owns
        // nothing until the com_ptr takes the first reference.
        CComObject<fake_enum>* made = nullptr;
        CComObject<fake_enum>::CreateInstance(&made);
        enumerator = made;
        engine.sink = &sink;
        // Off by default here, so the expected stamps do not depend on the time zone of the
        // machine; the time zone test turns it on.
        engine.settings.localize = false;
        // Two groups share the name Sat-A so that sorting with equal names can be checked. The
        // address of unmanaged is left out on purpose, so its lookup fails.
        engine.known = {{0x0A010200, {u"Sat-B", u"Dish-2"}},
                        {0x0A010300, {u"Sat-A", u"Dish-1"}},
                        {0x0A010400, {u"Sat-A", u"Dish-3"}}};
    }

    // Sets up the enumerator, runs the engine and copies the results. Settings and known names
    // must be in place before the call. An exception from the engine passes straight through, and
    // no result is returned.
    run_result run(std::vector<logged> events) {
        enumerator->events = std::move(events);
        enumerator->position = 0;
        engine.use_enumerator(enumerator.get());
        engine.run();
        run_result r;
        r.next = engine.next_session(1);
        engine.release();
        r.lines = sink.lines;
        // Cleared so that a second run returns its own lines; out, err and asked keep growing over
        // the life of the fixture.
        sink.lines.clear();
        r.out = out.all;
        r.err = err.all;
        r.asked = enumerator->asked;
        return r;
    }
};

constexpr std::uint32_t sat_b = 0x0A010200;
constexpr std::uint32_t sat_a1 = 0x0A010300;
constexpr std::uint32_t sat_a3 = 0x0A010400;
constexpr std::uint32_t unmanaged = 0x0A010900;

// The space after "bps" belongs to the line format, and the newline follows it. The default rates
// are those of a default channel.
std::string line(const char* satellite, const char* antenna, int session, const char* type,
                 const char* rates = "2000000Hz, 512000bps ") {
    return std::string("\"") + satellite + "\", \"" + antenna + "\", 06/28/2010, 13:05:09:042, " +
           std::to_string(session) + ", " + type + ", " + rates + "\n";
}

TEST(BillingEngine, LinesOfAMixedLog) {
    struct step {
        const char* name;
        // A plain function pointer, so the lambdas that change the settings cannot capture
        // anything.
        void (*set)(zeph::billing_settings&);
        std::vector<logged> events;
        std::vector<std::string> lines;
        std::uint32_t next;
    };
    auto none = [](zeph::billing_settings&) {};
    // The session numbers follow from two steps: a switch other than home right after a home
    // switch adds one, and so does the end of each group. The previous type passes from group to
    // group. From 5: MANUAL 5, HOME 5, AUTOMATIC 6, HOME 6; the group's end makes 7, and Sat-B's
    // MANUAL after that HOME makes 8, so the next session is 9. A group without any line still
    // adds its one, as the case with item count 0 shows.
    const std::vector<step> steps = {
        {"a line of each group, sorted by satellite name, equal names in order of arrival",
         none,
         {{switch_of(unmanaged, 2)}, {switch_of(sat_b, 3)}, {switch_of(sat_a3, 4)}, {switch_of(sat_a1, 2)}},
         {line("Sat-A", "Dish-3", 0, "SCHEDULE"), line("Sat-A", "Dish-1", 1, "MANUAL"),
          line("Sat-B", "Dish-2", 2, "AUTOMATIC"), line("Unknown", "10.1.9.0/24", 3, "MANUAL")},
         4},
        {"the session rule within and across groups, from session 5",
         [](zeph::billing_settings& s) { s.session = 5; },
         {{switch_of(sat_a1, 2)},
          {switch_of(sat_a1, 1)},
          {switch_of(sat_a1, 3)},
          {switch_of(sat_a1, 1)},
          {switch_of(sat_b, 2)}},
         {line("Sat-A", "Dish-1", 5, "MANUAL"), line("Sat-A", "Dish-1", 5, "HOME"),
          line("Sat-A", "Dish-1", 6, "AUTOMATIC"), line("Sat-A", "Dish-1", 6, "HOME"),
          line("Sat-B", "Dish-2", 8, "MANUAL")},
         9},
        {"filter home drops a home switch after a home switch of the group",
         [](zeph::billing_settings& s) { s.filter_home = true; },
         {{switch_of(sat_a1, 1)},
          {switch_of(sat_a1, 1)},
          {switch_of(sat_a1, 2)},
          {switch_of(sat_a1, 1)},
          {switch_of(sat_a1, 1)}},
         {line("Sat-A", "Dish-1", 0, "HOME"), line("Sat-A", "Dish-1", 1, "MANUAL"),
          line("Sat-A", "Dish-1", 1, "HOME")},
         2},
        {"one group by address whatever the mask; the subnet text of the first",
         none,
         {{record({{unmanaged, 0xFFFFFF00, 2}})}, {record({{unmanaged, 0xFFFF0000, 3}})}},
         {line("Unknown", "10.1.9.0/24", 0, "MANUAL"), line("Unknown", "10.1.9.0/24", 0, "AUTOMATIC")},
         1},
        {"stage 0 ignored, item count 0 grouped without a line or a session",
         none,
         {{record({{sat_b, 0xFFFFFF00, 2}}, true, 0)},
          {bytes{}.u32(3).u32(0).u32(sat_a1).u32(0xFFFFFF00).u32(0).data},
          {switch_of(sat_b, 2)}},
         {line("Sat-B", "Dish-2", 1, "MANUAL")},
         2},
        {"a failed switch bills nothing but moves the session",
         none,
         {{switch_of(sat_a1, 1)}, {switch_of(sat_a1, 2, false)}, {switch_of(sat_a1, 1)}},
         {line("Sat-A", "Dish-1", 0, "HOME"), line("Sat-A", "Dish-1", 1, "HOME")},
         2},
        {"the result of a multi-channel switch follows its last channel; its first channel bills",
         none,
         {{record({{sat_a1, 0xFFFFFF00, 2}, {0x80000001, 0xFFFFFF00, 3}}, true)},
          {record({{sat_a1, 0xFFFFFF00, 3}, {0x0A010500, 0xFFFFFF00, 3}}, false)}},
         {line("Sat-A", "Dish-1", 0, "MANUAL")},
         1},
        {"switch types outside the five names",
         none,
         {{switch_of(sat_a1, 5)}, {switch_of(sat_a1, 0)}, {switch_of(sat_a1, 9)}, {switch_of(sat_a1, -1)}},
         {line("Sat-A", "Dish-1", 0, "SATELLITE"), line("Sat-A", "Dish-1", 0, "UNKNOWN"),
          line("Sat-A", "Dish-1", 0, "9"), line("Sat-A", "Dish-1", 0, "-1")},
         1},
        {"negative rates, transaction ids and a break after each group",
         [](zeph::billing_settings& s) {
             s.transaction_id = true;
             // The break comes after every group, the last one included, and reaches the sink as a
             // separate "\n".
             s.group_break = true;
         },
         {{record({{sat_a1, 0xFFFFFF00, 2, -5, -7}})}, {switch_of(sat_b, 2)}},
         {"[1], " + line("Sat-A", "Dish-1", 0, "MANUAL", "-5Hz, -7bps "), "\n",
          "[2], " + line("Sat-B", "Dish-2", 1, "MANUAL"), "\n"},
         2},
        {"events of another kind are ignored",
         none,
         {{switch_of(sat_a1, 2), GUID{}}, {switch_of(sat_b, 2)}},
         {line("Sat-B", "Dish-2", 0, "MANUAL")},
         1},
        {"no event: no line, the counter stays", none, {}, {}, 0},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.name);
        fixture f;
        s.set(f.engine.settings);
        const run_result r = f.run(s.events);
        EXPECT_EQ(r.lines, s.lines);
        EXPECT_EQ(r.next, s.next);
        EXPECT_EQ(r.out, "") << "no trace unless asked";
    }
}

TEST(BillingEngine, SessionsAndPreviousTypeCarryOverBetweenRuns) {
    // One fixture serves both runs, since the engine object carries the previous type. The session
    // number does not carry over by itself in this test: it is fed back through the settings.
    fixture f;
    f.engine.settings.session = 7;
    run_result first = f.run({{switch_of(sat_a1, 2)}});
    EXPECT_EQ(first.lines, (std::vector<std::string>{line("Sat-A", "Dish-1", 7, "MANUAL")}));
    EXPECT_EQ(first.next, 8u);
    // The next run of one engine: its home switch keeps the number, the first other switch opens one.
    f.engine.settings.session = first.next;
    f.enumerator->asked.clear();
    run_result second = f.run({{switch_of(sat_a1, 1)}, {switch_of(sat_a1, 2)}});
    EXPECT_EQ(second.lines, (std::vector<std::string>{line("Sat-A", "Dish-1", 8, "HOME"),
                                                      line("Sat-A", "Dish-1", 9, "MANUAL")}));
}

TEST(BillingEngine, BadPayloadsWhileLoadingAreReportedAndTheRunGoesOn) {
    struct bad {
        const char* name;
        std::vector<BYTE> data;
        std::string err;
    };
    // Remaining counts what is left after the fields already read. In the second case the stage
    // uses 4 of 6 bytes and leaves 2; in the third, stage, count and address use 12 of 14.
    const std::vector<bad> cases = {
        {"too short for the stage", {1, 0}, "!! Underflow Error -- Requested: 4, Remaining: 2\n"},
        {"too short for the count", bytes{}.u32(3).u16(1).data,
         "!! Underflow Error -- Requested: 4, Remaining: 2\n"},
        {"too short for the mask", bytes{}.u32(3).u32(1).u32(sat_b).u16(0).data,
         "!! Underflow Error -- Requested: 4, Remaining: 2\n"},
        {"empty", {}, "!! Underflow Error -- Requested: 4, Remaining: 0\n"},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.name);
        fixture f;
        const run_result r = f.run({{c.data}, {switch_of(sat_a1, 2)}});
        // Compares the beginning only, because the engine writes further notices to err later in
        // the run, such as those for its groups.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        // The good record gets session 0, so a dropped record uses up no number.
        EXPECT_EQ(r.lines, (std::vector<std::string>{line("Sat-A", "Dish-1", 0, "MANUAL")}));
        EXPECT_EQ(f.engine.skipped_records(), 1u);
    }
}

// A record whose head loads but whose channel or result is cut is dropped while loading with the notice of
// the loading step; the lines of the window's other records, of its group too, are written.
TEST(BillingEngine, RecordsCutAfterTheirHeadAreSkippedWithTheirNoticeAndTheOthersBilled) {
    struct bad {
        const char* name;
        std::vector<BYTE> data;
        std::string err;
    };
    bytes no_result;
    no_result.u32(3).u32(1);
    put_channel(no_result, {sat_b, 0xFFFFFF00, 2});
    // Copied before the two bytes are added, so no_result itself still ends right after its
    // channel.
    bytes short_result = no_result;
    short_result.u16(0);
    bytes counted_five;
    counted_five.u32(3).u32(5);
    put_channel(counted_five, {sat_b, 0xFFFFFF00, 2}).u32(0);
    // The requested sizes can be checked against the layout. 30 is address and mask (8) plus one
    // state (22), and Remaining still counts the 8 bytes of address and mask. 212 is the four
    // channels that are counted but not stored, 4 * 52, plus a 4-byte result, while only the
    // 4-byte end mark is left.
    const std::vector<bad> cases = {
        {"the head only", bytes{}.u32(3).u32(1).u32(sat_b).u32(0xFFFFFF00).data,
         "!! Underflow Error -- Requested: 30, Remaining: 8\n"},
        {"a channel cut short", bytes{}.u32(3).u32(1).u32(sat_b).u32(0xFFFFFF00).u32(2).data,
         "!! Underflow Error -- Requested: 30, Remaining: 12\n"},
        {"a payload that ends before its result", no_result.data,
         "!! Underflow Error -- Requested: 4, Remaining: 0\n"},
        {"a result cut short", short_result.data, "!! Underflow Error -- Requested: 4, Remaining: 2\n"},
        {"more channels counted than stored", counted_five.data,
         "!! Underflow Error -- Requested: 212, Remaining: 4\n"},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.name);
        fixture f;
        const run_result r =
            f.run({{switch_of(sat_b, 2)}, {c.data}, {switch_of(sat_a1, 2)}, {switch_of(sat_b, 3)}});
        // Sat-A arrived third but sorts first. Both Sat-B lines share session 1 because no home
        // switch lies between them, and the damaged record between them changes nothing.
        EXPECT_EQ(r.lines, (std::vector<std::string>{line("Sat-A", "Dish-1", 0, "MANUAL"),
                                                     line("Sat-B", "Dish-2", 1, "MANUAL"),
                                                     line("Sat-B", "Dish-2", 1, "AUTOMATIC")}));
        // Equal first and last positions mean that the notice appears once at most. They are also
        // equal when it is absent, so the next check is needed as well.
        EXPECT_EQ(r.err.find(c.err), r.err.rfind(c.err)) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // The size is 2, not 3: the damaged record of this group was dropped before the group was
        // counted.
        EXPECT_NE(r.err.find("!!!! Sat-B, Dish-2, size = 2\n"), std::string::npos) << r.err;
        EXPECT_EQ(f.engine.skipped_records(), 1u);
    }
    // A clean load counts none.
    fixture f;
    f.run({{switch_of(sat_a1, 2)}});
    EXPECT_EQ(f.engine.skipped_records(), 0u);
}

TEST(BillingEngine, ErrorsWhileWritingReachTheCallerAfterTheLinesBeforeThem) {
    struct bad {
        const char* name;
        std::vector<BYTE> data;
        names long_names;
    };
    const std::u16string long_name(200, u'x');
    const std::vector<bad> cases = {
        {"a line longer than its buffer", switch_of(sat_b, 2), {u"Sat-B", long_name}},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.name);
        fixture f;
        // Replaces the table entry before the run, so every line of the Sat-B group would carry
        // the 200-character antenna name.
        f.engine.known[sat_b] = c.long_names;
        // Sets up the enumerator by hand instead of calling the fixture's run(), so that
        // EXPECT_THROW wraps the engine's run() alone and the sink can be examined afterwards.
        f.enumerator->events = {{switch_of(sat_a1, 2)}, {c.data}, {switch_of(sat_b, 3)}};
        f.engine.use_enumerator(f.enumerator.get());
        EXPECT_THROW(f.engine.run(), error);
        // Sat-A sorts first and is already written when the Sat-B line fails; the second Sat-B
        // record is not written either.
        EXPECT_EQ(f.sink.lines, (std::vector<std::string>{line("Sat-A", "Dish-1", 0, "MANUAL")}));
    }
}

TEST(BillingEngine, EnumeratesInBatchesOf256UntilAShortOrFailedBatch) {
    struct batches {
        const char* name;
        std::size_t events;
        std::size_t fail_after;
        std::vector<ULONG> asked;
        std::size_t billed;
    };
    // 600 events arrive as 256, 256 and 88, and the short batch ends the loop. 512 fill two
    // batches, so a third, empty call is needed to see the end. When the second call fails, its
    // 256 rows still count, which gives 512 lines.
    const std::vector<batches> cases = {
        {"a short last batch", 600, 0, {256, 256, 256}, 600},
        {"a full last batch, then an empty one", 512, 0, {256, 256, 256}, 512},
        {"a failed call ends the loop after storing its records", 600, 2, {256, 256}, 512},
    };
    for (const batches& c : cases) {
        SCOPED_TRACE(c.name);
        fixture f;
        f.enumerator->fail_after = c.fail_after;
        std::vector<logged> events;
        // Spreads the events over three addresses, 0x0A010300, 0x0A010400 and 0x0A010500. The last
        // is not in the name table, and its events must be billed all the same.
        for (std::size_t i = 0; i < c.events; ++i)
            events.push_back({switch_of(sat_a1 + static_cast<std::uint32_t>(i % 3) * 0x100, 2)});
        const run_result r = f.run(events);
        EXPECT_EQ(r.asked, c.asked);
        EXPECT_EQ(r.lines.size(), c.billed);
    }
}

TEST(BillingEngine, ALoadWithoutEnumerationReportsAndWritesNothing) {
    fixture f;
    f.engine.run();
    // rfind with position 0 tests whether the text starts with this string; what follows the colon
    // is left open.
    EXPECT_EQ(f.err.all.rfind("!! load_tallog_events() Error: ", 0), 0u) << f.err.all;
    EXPECT_TRUE(f.sink.lines.empty());
}

TEST(BillingEngine, TraceLinesOnlyWhenAsked) {
    fixture f;
    f.engine.settings.trace = true;
    const run_result r = f.run({{switch_of(unmanaged, 2)}, {switch_of(unmanaged, 1)}});
    EXPECT_NE(r.out.find(">>> load_tallog_events(fetched = 2 events, type = "
                         "{570F18A0-0E4E-410F-9719-1A091D9180A0})\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\t>>> store_tallog_event(stage = 3,  source = 10.1.9.0/24)\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n>>> create_subnet() 10.1.9.0/24, 10.1.9.0/24, Unknown\n\n"), std::string::npos);
    EXPECT_NE(r.out.find("\t>>> event inserted into Subnet(10.1.9.0/24)\n"), std::string::npos);
    // This notice goes to err, not to out, and another test finds its like there with trace off.
    EXPECT_NE(r.err.find("!!!! Unknown, 10.1.9.0/24, size = 2\n"), std::string::npos) << r.err;
}

// A zone of a fixed offset, 5 hours 30 ahead of UTC, for the test's time; the zone before is restored.
class fixed_zone {
public:
    // In a POSIX TZ string the offset is what must be added to local time to get UTC, so -05:30
    // means ahead of UTC. The old value is copied into a string first, because setenv may
    // invalidate the pointer from getenv.
    fixed_zone() {
        const char* old = std::getenv("TZ");
        m_old = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TZ", "XST-05:30", 1);
        ::tzset();
    }
    ~fixed_zone() {
        // A variable that was absent is removed again rather than set to an empty text, and tzset
        // makes the C library read the restored zone.
        m_old ? ::setenv("TZ", m_old->c_str(), 1) : ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_old;
};

TEST(BillingEngine, LocalizedLinesShowTheZonesTime) {
    // Declared before the fixture, so it is destroyed after it and the zone holds for the engine's
    // whole life.
    fixed_zone zone;
    fixture f;
    f.engine.settings.localize = true;
    logged late{switch_of(sat_a1, 2)};
    // Chosen so that the shift changes day, month and year: 20:45 on 31 December 2010 plus 5:30 is
    // 02:15 on 1 January 2011. The other event keeps the default time, 13:05, and becomes 18:35 on
    // the same day.
    late.time = {2010, 12, 5, 31, 20, 45, 0, 7};
    const run_result r = f.run({{switch_of(sat_a1, 2)}, late});
    EXPECT_EQ(r.lines,
              (std::vector<std::string>{
                  "\"Sat-A\", \"Dish-1\", 06/28/2010, 18:35:09:042, 0, MANUAL, 2000000Hz, 512000bps \n",
                  "\"Sat-A\", \"Dish-1\", 01/01/2011, 02:15:00:007, 0, MANUAL, 2000000Hz, 512000bps \n"}));
}

TEST(BillingEngine, SubnetTextsAndTypeNames) {
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> subnets = {
        {0x0A010200, 0xFFFFFF00, "10.1.2.0/24"},
        {0xC0A80001, 0xFFFFFFFF, "192.168.0.1/32"},
        {0x7F000000, 0x80000000, "127.0.0.0/1"},
        {0x01020304, 0, "1.2.3.4/0"},
        {0xFFFFFFFF, 0xFFFF0000, "255.255.255.255/16"}};
    for (const auto& [address, mask, text] : subnets)
        EXPECT_EQ(krx::platform::to_utf8(zeph::format_subnet(address, mask)), text);
    // Values outside 0 to 5 are printed as signed numbers. The smallest one is written as a
    // subtraction because 2147483648 by itself does not fit a 32-bit int.
    const std::vector<std::pair<std::int32_t, std::string>> types = {
        {0, "UNKNOWN"},  {1, "HOME"},      {2, "MANUAL"}, {3, "AUTOMATIC"},
        {4, "SCHEDULE"}, {5, "SATELLITE"}, {6, "6"},      {-2147483647 - 1, "-2147483648"}};
    for (const auto& [type, name] : types)
        EXPECT_EQ(krx::platform::to_utf8(zeph::switch_type_name(type)), name);
}

} // namespace
