/*
 * Checks the rules by which a modem is reserved for, allocated to and freed by an allocator, and
 * how a link to an allocator survives as a moniker. The fixture supplies allocators, twins that
 * share an allocator's identity, and a parser for their display names. The first tests drive the
 * pair of links with live allocators; the later ones follow a single link through naming, loading,
 * binding and unbinding.
 */
#include <xolm/devices/allocation_link.h>

#include "allocator_fixture.h"

#include <foundation/error.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace devices_test;
using pel::rt3180::allocation_links;

namespace {

using allocation = allocator_monikers;

// One links object runs through the whole table, so a row starts from the state its predecessor
// left. Moving or removing a row changes what the rows after it should expect.
TEST_F(allocation, the_state_machine_keeps_its_preconditions) {
    const auto a = allocator::make(u"a");
    const auto b = allocator::make(u"b");
    allocation_links links;
    struct step {
        const char* name;
        std::function<void()> call;
        bool succeeds;
        IUnknown* allocated;
        IUnknown* reserved;
    };
    // A refused row repeats the two owners of the row before it, which shows that a refusal
    // changes nothing. The last rows show that a reservation may stand beside another's
    // allocation, but cannot be turned into one until that is freed.
    const step steps[] = {
        {"reserve a", [&] { links.reserve(a.get()); }, true, nullptr, a.get()},
        {"reserve a again", [&] { links.reserve(a.get()); }, true, nullptr, a.get()},
        {"reserve b", [&] { links.reserve(b.get()); }, false, nullptr, a.get()},
        {"allocate a while reserved", [&] { links.allocate(a.get()); }, false, nullptr, a.get()},
        {"allocate_reserved b", [&] { links.allocate_reserved(b.get()); }, false, nullptr, a.get()},
        {"allocate_reserved a", [&] { links.allocate_reserved(a.get()); }, true, a.get(), nullptr},
        {"allocate_reserved a again", [&] { links.allocate_reserved(a.get()); }, false, a.get(), nullptr},
        {"free b", [&] { links.free(b.get()); }, false, a.get(), nullptr},
        {"allocate b", [&] { links.allocate(b.get()); }, false, a.get(), nullptr},
        {"allocate a again", [&] { links.allocate(a.get()); }, true, a.get(), nullptr},
        {"free a", [&] { links.free(a.get()); }, true, nullptr, nullptr},
        {"free a again", [&] { links.free(a.get()); }, false, nullptr, nullptr},
        {"allocate b", [&] { links.allocate(b.get()); }, true, b.get(), nullptr},
        {"reserve a while b holds it", [&] { links.reserve(a.get()); }, true, b.get(), a.get()},
        {"allocate_reserved a while b holds it", [&] { links.allocate_reserved(a.get()); }, false, b.get(),
         a.get()},
    };
    for (const step& s : steps) {
        // Puts the row's name into failure messages, as the checks below are the same for all
        // rows.
        SCOPED_TRACE(s.name);
        if (s.succeeds)
            EXPECT_NO_THROW(s.call());
        else
            EXPECT_THROW(s.call(), not_expected);
        EXPECT_EQ(links.allocated_to.allocator(), s.allocated);
        EXPECT_EQ(links.reserved_for.allocator(), s.reserved);
    }
}

TEST_F(allocation, can_allocate_needs_allocatable_no_reservation_and_no_other_owner) {
    const auto a = allocator::make(u"a");
    const auto b = allocator::make(u"b");
    allocation_links links;
    EXPECT_TRUE(links.can_allocate(a.get(), true));
    EXPECT_FALSE(links.can_allocate(a.get(), false));
    links.allocate(a.get());
    // The present owner may allocate again; b may not.
    EXPECT_TRUE(links.can_allocate(a.get(), true));
    EXPECT_FALSE(links.can_allocate(b.get(), true));
    links.free(a.get());
    links.reserve(b.get());
    // Even the allocator with the reservation gets false here, since its way in is
    // allocate_reserved.
    EXPECT_FALSE(links.can_allocate(b.get(), true));
}

TEST_F(allocation, this_allocator_is_the_same_com_object_through_another_pointer) {
    const auto a = allocator::make(u"a");
    const auto same = twin::make(a.get());
    // The twin keeps a reference to b's allocator, which therefore outlives the temporary pointer
    // in this line.
    const auto other = twin::make(allocator::make(u"b").get());
    // Without different addresses the test would also pass with a plain pointer comparison and
    // prove nothing about identity.
    ASSERT_NE(static_cast<void*>(same.get()), static_cast<void*>(a.get()));

    allocation_links links;
    links.reserve(a.get());
    EXPECT_THROW(links.allocate_reserved(other.get()), not_expected);
    // Reserved through one pointer and allocated through the other; the free further down goes
    // back to the first.
    links.allocate_reserved(same.get());
    EXPECT_TRUE(links.can_allocate(a.get(), true));
    EXPECT_THROW(links.free(other.get()), not_expected);
    links.free(a.get());
    EXPECT_TRUE(links.allocated_to.empty());
}

TEST_F(allocation, a_link_names_its_allocator_once_and_forgets_the_name_when_it_changes) {
    const auto a = allocator::make(u"a");
    // The way down leads through allocator_face, the base whose pointer make() returned. The
    // pointer is needed to read the request counter and is good while a lives.
    auto* source = static_cast<allocator*>(static_cast<allocator_face*>(a.get()));
    pel::rt3180::allocation_link link;
    EXPECT_EQ(link.display_name(), u"");
    link.set(a.get());
    EXPECT_EQ(link.display_name(), u"alloc:a");
    EXPECT_EQ(link.display_name(), u"alloc:a");
    // Two names were read but one moniker was asked for, so the second came from the link's own
    // copy.
    EXPECT_EQ(source->moniker_requests, 1);
    // Setting the same allocator still drops the stored name, hence the second request below.
    link.set(a.get());
    EXPECT_EQ(link.display_name(), u"alloc:a");
    EXPECT_EQ(source->moniker_requests, 2);
}

TEST_F(allocation, a_stale_link_stays_a_moniker_and_the_others_bind) {
    bound_allocators[u"live"] = allocator::make(u"live");
    pel::rt3180::allocation_link stale;
    pel::rt3180::allocation_link live;
    pel::rt3180::allocation_link none;
    stale.load(u"alloc:gone");
    live.load(u"alloc:live");
    none.load(u"");
    com_ptr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);

    // Nothing is registered under this name, so the moniker fails to bind. An empty link has
    // nothing to bind and reports success.
    EXPECT_FALSE(stale.bind(context.get()));
    EXPECT_TRUE(live.bind(context.get()));
    EXPECT_TRUE(none.bind(context.get()));

    EXPECT_FALSE(stale.empty());
    EXPECT_EQ(stale.allocator(), nullptr);
    EXPECT_EQ(stale.display_name(), u"alloc:gone");
    EXPECT_TRUE(live.holds(bound_allocators[u"live"].get()));
    EXPECT_EQ(live.display_name(), u"alloc:live");
    EXPECT_TRUE(none.empty());

    // A stale reservation holds the modem for nobody: it refuses others until cleared.
    allocation_links links;
    links.reserved_for.load(u"alloc:gone");
    links.reserved_for.bind(context.get());
    EXPECT_FALSE(links.can_allocate(bound_allocators[u"live"].get(), true));

    // Unbinding lets go of the object but keeps the moniker, so the name stays readable and the
    // link can bind again.
    live.unbind();
    EXPECT_EQ(live.allocator(), nullptr);
    EXPECT_EQ(live.display_name(), u"alloc:live");
    EXPECT_TRUE(live.bind(context.get()));

    // A text that does not parse leaves the link empty.
    pel::rt3180::allocation_link unreadable;
    unreadable.load(u"nothing here");
    EXPECT_TRUE(unreadable.empty());
}

} // namespace
