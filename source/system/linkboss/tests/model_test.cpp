// The tray monitor's headless model: the display name rule, the tooltip, the transition table, the
// balloon lines, the alarm rule, the menu by state and the server list.
#include <linkboss/model.h>

#include <win/text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace linkboss;

// Lets results be compared with plain literals. u8 is a string prefix only when it stands directly
// before a quote, so u8(...) is an ordinary call.
std::string u8(const std::u16string& text) {
    return krx::platform::to_utf8(text);
}

std::u16string u16(const std::string& text) {
    return krx::platform::to_utf16(text);
}

// The highest byte is the first octet: 0xC0A80107 splits into C0, A8, 01, 07 and reads
// 192.168.1.7. The expected texts below rely on this order.
constexpr std::uint32_t peer_a = 0x0A000002; // 10.0.0.2
constexpr std::uint32_t peer_b = 0xC0A80107; // 192.168.1.7

TEST(LinkbossModel, DisplayNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"myhost", "ryn:\\\\myhost"},
        {"\\\\myhost", "ryn:\\\\myhost"},
        {"ryn:\\\\myhost", "ryn:\\\\myhost"},
        {"host:1234", "host:1234"},
        {"", "ryn:\\\\"},
    };
    for (const auto& [text, name] : cases)
        EXPECT_EQ(u8(display_name(u16(text))), name) << text;
}

TEST(LinkbossModel, StatusNamesAndTransitions) {
    // 5 and -1 lie just outside the named range 1 to 4 and must fall back to the same text as 0.
    const std::vector<std::pair<server_status, std::string>> names = {
        {0, "unknown"}, {1, "disconnected"}, {2, "contention"}, {3, "standby"},
        {4, "active"},  {5, "unknown"},      {-1, "unknown"}};
    for (const auto& [status, name] : names)
        EXPECT_EQ(u8(status_name(status)), name) << status;
    struct row {
        server_status from, to;
        const char* text;
    };
    // The text depends on the pair, not on the new status alone: reaching 4 reads differently from
    // 1, from 3 and from 0. A new status of 1 reads "disconnected" even when the old one was 1
    // too, and an out-of-range 9 is worded like 0.
    const std::vector<row> rows = {
        {4, 1, "disconnected"},
        {1, 1, "disconnected"},
        {1, 3, "connected in standby mode"},
        {1, 4, "connected in active mode"},
        {1, 2, "connected in contention mode"},
        {3, 4, "activated"},
        {3, 2, "disabled due to contention"},
        {4, 3, "deactivated"},
        {4, 2, "deactivated due to contention"},
        {0, 2, "deactivated due to contention"},
        {2, 3, "went to standby state"},
        {0, 4, "went into activate state"},
        {4, 0, "went to an unknown state"},
        {3, 9, "went to an unknown state"},
    };
    for (const row& r : rows)
        EXPECT_EQ(u8(transition_text(r.from, r.to)), r.text) << r.from << " to " << r.to;
}

TEST(LinkbossModel, Tooltips) {
    struct row {
        const char* name;
        bool connected;
        std::string server;
        redundancy r;
        std::string tip;
    };
    const std::string long_name(130, 'n');
    // In the third row the statuses are 4, 1, 2 but there are only two addresses, so the third
    // peer gets no line. In the last row "KRX: " and 130 letters make 135 characters; the cut at
    // 127 leaves 122 letters and no room for the Local line.
    const std::vector<row> rows = {
        {"not connected", false, "ryn:\\\\hub", {}, "KRX\nDisconnected"},
        {"local only", true, "ryn:\\\\hub", {4, {}, {}}, "KRX: ryn:\\\\hub\nLocal: active"},
        {"peers below both counts",
         true,
         "ryn:\\\\hub",
         {3, {4, 1, 2}, {peer_a, peer_b}},
         "KRX: ryn:\\\\hub\nLocal: standby\n10.0.0.2: active\n192.168.1.7: disconnected"},
        {"cut at 127 characters", true, long_name, {4, {}, {}}, ("KRX: " + long_name).substr(0, 127)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(u8(tooltip(r.connected, u16(r.server), r.r)), r.tip);
    }
}

TEST(LinkbossModel, StatusChangeLines) {
    struct row {
        const char* name;
        redundancy held, now;
        std::vector<std::string> lines;
    };
    const std::vector<row> rows = {
        {"only a peer activated",
         {3, {3, 4}, {peer_a, peer_b}},
         {3, {4, 4}, {peer_a, peer_b}},
         {"Remote server '10.0.0.2' activated."}},
        {"the local server and a peer",
         {4, {4}, {peer_a}},
         {3, {1}, {peer_a}},
         {"Local server deactivated.", "Remote server '10.0.0.2' disconnected."}},
        {"a changed peer count gives no peer lines", {4, {4}, {peer_a}}, {4, {1, 3}, {peer_a, peer_b}}, {}},
        {"peers beyond the addresses are left out",
         {4, {3, 3}, {peer_a}},
         {4, {4, 4}, {peer_a}},
         {"Remote server '10.0.0.2' activated."}},
        {"nothing changed", {4, {3}, {peer_a}}, {4, {3}, {peer_a}}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> lines;
        for (const auto& l : status_change_lines(r.held, r.now))
            lines.push_back(u8(l));
        EXPECT_EQ(lines, r.lines);
    }
    EXPECT_EQ(u8(sync_failure_line(true, peer_b, u"The RPC server is unavailable.")),
              "Synchronization from '192.168.1.7' failed.\nThe RPC server is unavailable.");
    // Of the 300 letters 203 remain: with the 38 characters of the first line, its line break
    // included, that makes 241, which fits the 255 a balloon text may hold.
    EXPECT_EQ(u8(sync_failure_line(false, peer_a, std::u16string(300, u'e'))),
              "Synchronization to '10.0.0.2' failed.\n" + std::string(203, 'e'));
}

TEST(LinkbossModel, BalloonTextsDropWholeLinesThatDoNotFit) {
    const std::u16string line100(100, u'a');
    const std::u16string line53(53, u'b');
    struct row {
        const char* name;
        std::vector<std::u16string> lines;
        std::u16string text;
    };
    // Line breaks count: 100 + 1 + 100 + 1 + 53 is exactly 255. One more letter makes 256 and
    // drops the whole third line, and "d" goes with it although it would have fitted. Only a first
    // line is cut instead of dropped, so that some text remains.
    const std::vector<row> rows = {
        {"lines joined", {u"one", u"two"}, u"one\ntwo"},
        {"exactly 255 characters", {line100, line100, line53}, line100 + u"\n" + line100 + u"\n" + line53},
        {"the line that would pass 255 and those after it dropped",
         {line100, line100, line53 + u"c", u"d"},
         line100 + u"\n" + line100},
        {"a first line too long is cut", {std::u16string(300, u'x')}, std::u16string(255, u'x')},
        {"no lines", {}, u""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(balloon_text(r.lines), r.text);
    }
}

TEST(LinkbossModel, AlarmRule) {
    struct step {
        std::int32_t count;
        bool enabled;
        bool sounds;
        bool ringing;
    };
    struct row {
        const char* name;
        std::vector<step> steps;
    };
    // The comparison is with the last count, not the highest: after 3 falls to 2, a return to 3
    // sounds again. The fall itself sounds nothing but leaves the alarm ringing. -1 after 0 must
    // sound, which a plain signed "greater than" would not give.
    const std::vector<row> rows = {
        {"held 3: 2 and 3 raise nothing, 4 raises",
         {{3, true, true, true}, {2, true, false, true}, {3, true, true, true}, {4, true, true, true}}},
        {"0 raises nothing, a negative count raises", {{0, true, false, false}, {-1, true, true, true}}},
        {"disabled: nothing sounds and it does not ring",
         {{5, false, false, false}, {6, false, false, false}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // One state lives through all steps of a row, so the order of the steps matters.
        alarm_state a;
        for (const step& s : r.steps) {
            EXPECT_EQ(a.update(s.count, s.enabled), s.sounds) << s.count;
            EXPECT_EQ(a.ringing(), s.ringing) << s.count;
            // The count is stored even when the step is silent or the alarm is disabled.
            EXPECT_EQ(a.count(), s.count);
        }
    }
    alarm_state a;
    a.update(1, true);
    a.acknowledge();
    EXPECT_FALSE(a.ringing());
    EXPECT_EQ(a.count(), 1) << "acknowledging keeps the count";
    // The acknowledged count of 1 is still the base, so the same count again is no rise; the 2
    // that follows is one and rings anew, which the settings checks below need.
    EXPECT_FALSE(a.update(1, true));
    a.update(2, true);
    EXPECT_TRUE(a.settings_changed(true)) << "still ringing, with the new period";
    // Switching the alarm off ends a ringing alarm, not just later ones.
    EXPECT_FALSE(a.settings_changed(false));
    EXPECT_FALSE(a.ringing());
}

TEST(LinkbossModel, MenuByState) {
    using items = std::vector<menu_item>;
    // Entries with command 0 and no text are the separators. This tail follows in every state.
    const items tail = {{0, u""}, {104, u"&Properties"}, {0, u""}, {105, u"E&xit"}};
    auto with = [&](items head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The first argument chooses between Connect and Disconnect; the second puts Acknowledge and a
    // separator on top.
    EXPECT_EQ(tray_menu(false, false), with({{102, u"&Connect"}}));
    EXPECT_EQ(tray_menu(true, false), with({{103, u"&Disconnect"}}));
    EXPECT_EQ(tray_menu(true, true), with({{101, u"&Acknowledge"}, {0, u""}, {103, u"&Disconnect"}}));
}

TEST(LinkbossModel, ServerList) {
    struct row {
        const char* name;
        std::string stored;
        std::vector<std::string> entries;
    };
    const std::vector<row> rows = {
        {"empty pieces skipped", ",hub,,10.0.0.2,", {"hub", "10.0.0.2"}},
        {"nothing", "", {}},
        {"only commas", ",,,", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> entries;
        const server_list list = server_list::parse(u16(r.stored));
        for (const auto& e : list.entries())
            entries.push_back(u8(e));
        EXPECT_EQ(entries, r.entries);
    }
    server_list list = server_list::parse(u"hub,spare,localhost");
    // Matching ignores case, and the newly typed spelling replaces the old one at the front
    // instead of standing beside it.
    list.choose(u"SPARE");
    EXPECT_EQ(u8(list.stored()), "SPARE,hub,localhost") << "the chosen text first, its old entry gone";
    list.choose(u"new");
    EXPECT_EQ(u8(list.stored()), "new,SPARE,hub,localhost");

    // Over 2047 characters: the oldest entries are dropped.
    server_list full;
    // Entries 0 to 9 have 200 characters and 10 to 19 have 201. The ten newest take 10 * 201 + 9
    // commas = 2019 characters; an eleventh would bring 2220, over the limit.
    for (int i = 0; i < 20; ++i)
        full.choose(u16(std::to_string(i) + std::string(199, 'h')));
    const std::string stored = u8(full.stored());
    EXPECT_LE(stored.size(), 2047u);
    // rfind from position 0 is a "starts with" test: the last chosen entry leads the list.
    EXPECT_EQ(stored.rfind("19", 0), 0u);
    EXPECT_EQ(server_list::parse(full.stored()).entries().size(), 10u);
}

} // namespace
