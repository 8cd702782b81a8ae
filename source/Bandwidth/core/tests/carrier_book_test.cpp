// Carriers and links of one satellite as modems are placed, retuned and removed: membership, figures and the
// order of the events.
#include <bandwidth/carrier_book.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using bandwidth::carrier_book;
using bandwidth::site_kind;
using kind = carrier_book::event_kind;

// Two transmit frequencies 10 MHz apart, enough to land in different carriers. A transmit
// frequency of 0 stands for no place at all, as the "modulator disabled" step shows.
constexpr std::int64_t f1 = 14000000000, f2 = 14010000000;
constexpr carrier_book::id antenna_a = 100, antenna_b = 200;

// GoogleTest builds a new fixture for each test, so each one starts with its own empty book and
// site numbers can be reused between tests.
struct book_fixture : ::testing::Test {
    carrier_book book;

    std::vector<kind> modulator(carrier_book::id site, carrier_book::id antenna, std::int64_t tx_rf,
                                std::int32_t bandwidth = 1000) {
        return place(site, site_kind::modulator, antenna, tx_rf, {.bandwidth = bandwidth});
    }
    std::vector<kind> demodulator(carrier_book::id site, carrier_book::id antenna, std::int64_t tx_rf,
                                  std::int16_t ebno = 500) {
        return place(site, site_kind::demodulator, antenna, tx_rf, {.bandwidth = 1000, .ebno = ebno});
    }
    // The event list is new on each call, so the kinds returned belong to this one update and not
    // to earlier ones.
    std::vector<kind> place(carrier_book::id site, site_kind k, carrier_book::id antenna, std::int64_t tx_rf,
                            const bandwidth::member_state& state) {
        std::vector<carrier_book::event> events;
        book.update(site, k, antenna, tx_rf, state, events);
        return kinds(events);
    }
    std::vector<kind> leave(carrier_book::id site) {
        std::vector<carrier_book::event> events;
        book.leave(site, events);
        return kinds(events);
    }
    // Drops the object numbers and figures, which leaves the comparison to kinds and their order.
    static std::vector<kind> kinds(const std::vector<carrier_book::event>& events) {
        std::vector<kind> out;
        for (const carrier_book::event& e : events)
            out.push_back(e.kind);
        return out;
    }
    // Modem links are held inside their antenna link, so the total is a sum over the antenna
    // links.
    std::size_t modem_links() const {
        std::size_t n = 0;
        for (const carrier_book::antenna_link& link : book.antenna_links())
            n += link.modem_links.size();
        return n;
    }
};

// The steps share one book and run in table order. Each expectation depends on the state the steps
// before it left, so a step can't be moved or inserted without working out the later ones again.
TEST_F(book_fixture, EventsComeInTheirOrder) {
    struct step {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the fixture is
        // handed in as the argument.
        std::vector<kind> (*run)(book_fixture&);
        std::vector<kind> expected;
    };
    // Links are created from the outside in (antenna, com, modem) and destroyed from the inside
    // out. carrier_changed comes only when figures differ: the first modulator moves the bandwidth
    // from 0 to 1000, while the last step, with bandwidth 0, yields carrier_created alone.
    const step steps[] = {
        {"first modulator",
         [](book_fixture& f) { return f.modulator(1, antenna_a, f1); },
         {kind::carrier_created, kind::carrier_changed}},
        {"same state again", [](book_fixture& f) { return f.modulator(1, antenna_a, f1); }, {}},
        {"demodulator joins",
         [](book_fixture& f) { return f.demodulator(2, antenna_b, f1); },
         {kind::carrier_changed, kind::antenna_link_created, kind::com_link_created,
          kind::modem_link_created}},
        {"modulator retunes where no carrier is",
         [](book_fixture& f) { return f.modulator(1, antenna_a, f2); },
         // the old carrier keeps its figures (the demodulator's), the new one gets the modulator's
         {kind::carrier_created, kind::modem_link_destroyed, kind::com_link_destroyed,
          kind::antenna_link_destroyed, kind::carrier_changed}},
        {"modulator disabled",
         [](book_fixture& f) { return f.modulator(1, antenna_a, 0); },
         {kind::carrier_destroyed}},
        {"last demodulator leaves", [](book_fixture& f) { return f.leave(2); }, {kind::carrier_destroyed}},
        {"unknown site leaves", [](book_fixture& f) { return f.leave(77); }, {}},
        {"modulator with no bandwidth",
         [](book_fixture& f) { return f.modulator(3, antenna_a, f1, 0); },
         {kind::carrier_created}},
    };
    for (const step& s : steps)
        EXPECT_EQ(s.run(*this), s.expected) << s.name;
}

TEST_F(book_fixture, RetuneCreatesTheNewCarrierBeforeTheOldGoes) {
    modulator(1, antenna_a, f1);
    // The number has to be taken before the retune, because afterwards no carrier is found at f1.
    const carrier_book::id old = book.find(f1)->number;
    std::vector<carrier_book::event> events;
    book.update(1, site_kind::modulator, antenna_a, f2, {.bandwidth = 1000}, events);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, kind::carrier_created);
    EXPECT_EQ(events[0].object, book.find(f2)->number);
    // The destroyed carrier is reported with the figures it last had, bandwidth 1000, and not with
    // figures reset to zero.
    EXPECT_EQ(events[1], (carrier_book::event{kind::carrier_destroyed, old, 0, {1000, 0, 0, 0}}));
    EXPECT_EQ(book.find(f1), nullptr);
}

TEST_F(book_fixture, MembershipIsByExactlyEqualTransmitRf) {
    modulator(1, antenna_a, f1);
    modulator(2, antenna_a, f1);
    // One hertz away is already another carrier; there is no tolerance.
    modulator(3, antenna_a, f1 + 1);
    ASSERT_EQ(book.carriers().size(), 2u);
    EXPECT_EQ(book.find(f1)->modulators, (std::vector<carrier_book::id>{1, 2}));
    EXPECT_EQ(book.carrier_of(3), book.find(f1 + 1));
}

TEST_F(book_fixture, FiguresFollowTheMembers) {
    modulator(1, antenna_a, f1, 3000);
    demodulator(2, antenna_b, f1, 10);
    demodulator(3, antenna_b, f1, 11);
    demodulator(4, antenna_b, f1, 12);
    // The figures after the bandwidth are the lowest, mean and highest Eb/No: 10, 33 / 3 = 11, and
    // 12.
    EXPECT_EQ(book.find(f1)->figures, (bandwidth::carrier_figures{3000, 10, 11, 12}));
    // A member without a measurement drops out of the Eb/No figures but stays in the carrier. The
    // mean is then 21 / 2, truncated to 10.
    demodulator(4, antenna_b, f1, bandwidth::no_ebno);
    EXPECT_EQ(book.find(f1)->figures, (bandwidth::carrier_figures{3000, 10, 10, 11}));
}

TEST_F(book_fixture, EveryModulatorIsLinkedToEveryDemodulator) {
    modulator(1, antenna_a, f1);
    modulator(2, antenna_b, f1);
    demodulator(3, antenna_a, f1);
    demodulator(4, antenna_b, f1);
    demodulator(5, antenna_b, f1);
    // Two modulators times three demodulators. The antenna links are fewer because links between
    // the same two antennas share one, whichever end transmits.
    EXPECT_EQ(modem_links(), 6u);
    EXPECT_EQ(book.antenna_links().size(), 3u); // A-A, B-A, B-B
    // The link from 1 to 3 was the only one on A-A, so its com link and antenna link go with it.
    // The links from 1 to 4 and 5 go alone, since modulator 2 on B still reaches demodulator 3 on
    // A over the shared A-B link.
    EXPECT_EQ(leave(1), (std::vector<kind>{kind::modem_link_destroyed, kind::com_link_destroyed,
                                           kind::antenna_link_destroyed, kind::modem_link_destroyed,
                                           kind::modem_link_destroyed}));
    EXPECT_EQ(modem_links(), 3u);
    EXPECT_NE(book.find(f1), nullptr);
}

TEST_F(book_fixture, OneAntennaLinkServesBothDirections) {
    modulator(1, antenna_a, f1);
    demodulator(2, antenna_b, f1);
    modulator(3, antenna_b, f2);
    demodulator(4, antenna_a, f2);
    // An assertion that ends the test, because front() on an empty list is undefined.
    ASSERT_EQ(book.antenna_links().size(), 1u);
    const carrier_book::antenna_link& link = book.antenna_links().front();
    // The ends keep the order of the first carrier, from A to B. The second carrier runs from B to
    // A and joins the same link without swapping them.
    EXPECT_EQ(link.antenna0, antenna_a);
    EXPECT_EQ(link.antenna1, antenna_b);
    EXPECT_EQ(link.modem_links.size(), 2u);
}

TEST_F(book_fixture, ModemLinkKeepsTheBandwidthOfItsCreation) {
    modulator(1, antenna_a, f1, 1000);
    demodulator(2, antenna_b, f1);
    // The update changes the bandwidth at the same frequency, so the carrier's figures move to
    // 5000 while the existing modem link is not rebuilt.
    modulator(1, antenna_a, f1, 5000);
    const carrier_book::modem_link& link = book.antenna_links().front().modem_links.front();
    EXPECT_EQ(link.bandwidth, 1000);
    EXPECT_EQ(link.center, f1);
    EXPECT_EQ(book.find(f1)->figures.bandwidth, 5000);
}

TEST_F(book_fixture, CarrierWithOnlyDemodulatorsStays) {
    modulator(1, antenna_a, f1);
    demodulator(2, antenna_b, f1);
    // With no modulator left there is nothing to link, so the links go, but the remaining
    // demodulator keeps the carrier alive.
    leave(1);
    ASSERT_NE(book.find(f1), nullptr);
    EXPECT_TRUE(book.antenna_links().empty());
    EXPECT_EQ(book.find(f1)->demodulators, (std::vector<carrier_book::id>{2}));
}

} // namespace
