// Slots as their owners use them: reservation, commit, purge through other owners' Free, free by anyone,
// the slot's state and gain, and the refusals that leave the pool as it was.
#include "inventory_fixture.h"
#include "pool.h"
#include "satellite.h"
#include "slot.h"
#include "transponder.h"

#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <naming/bandwidth_moniker.h>
#include <win/objbase.h>

#include <gtest/gtest.h>

#include <bandwidth/slot_allocator.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using bandwidth_test::com_ptr;
using krx::modulekit::testing::error_description;
using krx::modulekit::testing::make_object;

using bandwidth_test::test_allocator;

// Each test starts with one satellite, a lower transponder 0-1000 with a pool 100-900, and "t2" at
// 1000-2000 with no pool yet. The two transponders share the border 1000, which the gain and
// refusal tests rely on.
class slot_test : public bandwidth_test::inventory {
protected:
    void SetUp() override {
        inventory::SetUp();
        satellite = make_satellite(u"S");
        low = make_transponder(satellite.get(), RANGE{0, 1000});
        pool = make_pool(low.get(), RANGE{100, 900});
        // The last field, 200, is the gain in hundredths of a dBm: the gain test sets it against
        // the lower transponder's -350. The range starts exactly where the lower one ends.
        TRANSPONDERDATA high_data{const_cast<LPWSTR>(u"t2"), RANGE{1000, 2000}, 0, 200};
        ASSERT_EQ(satellite->CreateTransponder(&high_data, high.put()), S_OK);
        for (std::uint32_t i = 0; i < 3; ++i) {
            owners.push_back(make_object<test_allocator>());
            // The number ends up in the owner's moniker, so owner 0 is stored with its slots as
            // "bw:pool,40000".
            owners.back()->number = 40000 + i;
        }
    }

    IKrxAllocator* owner(std::size_t i) { return owners[i].get(); }

    // A non-void function cannot use ASSERT, so a refused reservation is recorded and an empty
    // pointer comes back. Tests that go on to use the slot check it with ASSERT_TRUE where a crash
    // would hide the cause.
    com_ptr<ISlot> reserve(std::size_t i, RANGE range) {
        com_ptr<ISlot> slot;
        EXPECT_EQ(satellite->ReserveSpecificSlot(owner(i), &range, slot.put()), S_OK)
            << krx::platform::to_utf8(error_description());
        return slot;
    }
    // The slot made here is committed at once, with no Commit call, unlike the one from reserve.
    com_ptr<ISlot> allocate(std::size_t i, RANGE range) {
        com_ptr<ISlot> slot;
        EXPECT_EQ(satellite->AllocateSpecificSlot(owner(i), &range, 1, slot.put()), S_OK)
            << krx::platform::to_utf8(error_description());
        return slot;
    }
    // Reads the pool object's own list, so reserved and committed slots count alike.
    std::size_t slots_in_pool() { return static_cast<bandwidth::CPool*>(pool.get())->slots().size(); }
    // Reads what the slot has stored under its registry key, so a test can compare the stored
    // state with what the interfaces answer.
    std::u16string slot_value(ISlot* slot, const char16_t* name) {
        auto* object = bandwidth::CSlot::from(slot);
        krx::registry::_key key;
        key.open(HKEY_LOCAL_MACHINE,
                 (u"Software\\Tarnwick\\KRX\\3.0\\Bandwidth\\" + object->key_path()).c_str(), GENERIC_READ);
        std::u16string value;
        key.query_value(name, value);
        return value;
    }

    com_ptr<ISatellite> satellite;
    com_ptr<ITransponder> low;
    // Has no pool until a test makes one, so a slot asked for here is refused before that.
    com_ptr<ITransponder> high;
    com_ptr<IPool> pool;
    // Held as the concrete test class, since tests switch named and behaviour on it and read
    // free_calls back.
    std::vector<com_ptr<test_allocator>> owners;
};

TEST_F(slot_test, a_reservation_is_committed_by_the_stored_allocator_pointer_only) {
    com_ptr<ISlot> slot = reserve(0, RANGE{200, 300});
    com_ptr<IKrxAllocated> allocated;
    ASSERT_EQ(slot->QueryInterface(IID_IKrxAllocated, allocated.put_void()), S_OK);
    // S_FALSE is a success code too, so a reserved slot differs from a committed one only by the
    // exact value; SUCCEEDED would not tell them apart.
    EXPECT_EQ(allocated->IsAllocated(), S_FALSE);
    EXPECT_EQ(slot_value(slot.get(), u"Range"), u"200Hz-300Hz");
    EXPECT_EQ(slot_value(slot.get(), u"Allocator"), u"bw:pool,40000");
    EXPECT_EQ(slot_value(slot.get(), u"Allocation"), u"Reserved");

    // Another pointer, also one of the same object (its IUnknown), is not the stored one.
    EXPECT_EQ(slot->Commit(owner(1)), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"Only original allocator can commit a reserved slot.");
    // The cast keeps the IUnknown address as it is, where QueryInterface would give back the
    // allocator pointer. If both addresses coincide, this is the stored pointer and the commit
    // would succeed, so the check below is skipped then.
    IKrxAllocator* same_object_other_pointer = reinterpret_cast<IKrxAllocator*>(owners[0]->GetUnknown());
    if (static_cast<void*>(same_object_other_pointer) != static_cast<void*>(owner(0))) {
        EXPECT_EQ(slot->Commit(same_object_other_pointer), DISP_E_EXCEPTION);
    }
    com_ptr<IKwsSlot> kws;
    ASSERT_EQ(slot->QueryInterface(IID_IKwsSlot, kws.put_void()), S_OK);
    // The null is refused without touching the reservation: the commit that follows still
    // succeeds.
    EXPECT_EQ(kws->Commit(nullptr), E_POINTER);
    // Committing through IKwsSlot changes the same slot that the other interfaces and the registry
    // value show.
    ASSERT_EQ(kws->Commit(owner(0)), S_OK);
    EXPECT_EQ(allocated->IsAllocated(), S_OK);
    EXPECT_EQ(slot_value(slot.get(), u"Allocation"), u"Committed");
    EXPECT_EQ(slot->Commit(owner(0)), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"A non reserved slot cannot be committed.");
}

TEST_F(slot_test, a_commit_waits_until_nothing_overlaps) {
    com_ptr<ISlot> taken = allocate(1, RANGE{250, 400});
    // Shares only the end point 200 with the reservation. It is never freed, and the last commit
    // still succeeds, so touching ranges do not count as overlapping.
    com_ptr<ISlot> touching = allocate(1, RANGE{100, 200});
    // A reservation may lie over a committed slot, here on 250-300; the conflict counts only at
    // commit.
    com_ptr<ISlot> slot = reserve(0, RANGE{200, 300});
    EXPECT_EQ(slot->Commit(owner(0)), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"Cannot commit reserved slot at this time.");
    ASSERT_EQ(taken->Free(nullptr), S_OK);
    EXPECT_EQ(slot->Commit(owner(0)), S_OK);
}

// The reservation 200-300 meets 150-260 and 280-320, which belong to other owners. The slot at
// 500-600 lies outside it, and 200-250 has the same owner as the reservation, so neither is asked
// for.
TEST_F(slot_test, purge_asks_each_other_owner_to_free_its_overlapping_committed_slots) {
    com_ptr<ISlot> mine = allocate(0, RANGE{200, 250});
    com_ptr<ISlot> first = allocate(1, RANGE{150, 260});
    com_ptr<ISlot> second = allocate(2, RANGE{280, 320});
    com_ptr<ISlot> elsewhere = allocate(2, RANGE{500, 600});
    com_ptr<ISlot> slot = reserve(0, RANGE{200, 300});
    ASSERT_TRUE(slot);

    ASSERT_EQ(slot->Purge(), S_OK);
    EXPECT_EQ(owners[1]->free_calls, 1);
    // Owner 2 holds two slots but is called once, for the overlapping one only.
    EXPECT_EQ(owners[2]->free_calls, 1);
    com_ptr<IPool> parent;
    // GetParent serves as the probe for a live slot: a freed one is out of the tree and refuses,
    // naming its old range.
    EXPECT_EQ(first->GetParent(parent.put()), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"The Slot, '150Hz-260Hz' was invalid.");
    EXPECT_EQ(mine->GetParent(parent.put()), S_OK);
    EXPECT_EQ(elsewhere->GetParent(parent.put()), S_OK);
    // The owner's own overlapping slot stays, and still keeps the reservation from being committed.
    EXPECT_EQ(slot->Commit(owner(0)), DISP_E_EXCEPTION);
    ASSERT_EQ(mine->Free(nullptr), S_OK);
    EXPECT_EQ(slot->Commit(owner(0)), S_OK);
}

// The owners are called with no lock of this module held: an owner that frees from another thread is not
// kept waiting by the purge that called it.
TEST_F(slot_test, purge_lets_an_owner_free_its_slot_from_another_thread) {
    com_ptr<ISlot> first = allocate(1, RANGE{150, 260});
    com_ptr<ISlot> second = allocate(2, RANGE{280, 320});
    com_ptr<ISlot> slot = reserve(0, RANGE{200, 300});
    ASSERT_TRUE(slot);
    // Has to be set before Purge, which calls the owners while it runs.
    for (std::size_t i : {1u, 2u})
        owners[i]->behaviour = test_allocator::on_free::lets_go_from_its_thread;

    EXPECT_EQ(slot->Purge(), S_OK);
    EXPECT_EQ(owners[1]->free_calls, 1);
    EXPECT_EQ(owners[2]->free_calls, 1);
    // Only the reservation is left, so both slots were really gone by the time Purge returned.
    EXPECT_EQ(slots_in_pool(), 1u);
    EXPECT_EQ(slot->Commit(owner(0)), S_OK);
}

// Two ways to stop a purge: an owner that reports an error, which gives E_ACCESSDENIED here, and
// one that leaves its slot in place, which gives DISP_E_EXCEPTION.
TEST_F(slot_test, purge_stops_at_an_owner_that_fails_or_keeps_its_slot) {
    com_ptr<ISlot> held = allocate(1, RANGE{200, 300});
    com_ptr<ISlot> slot = reserve(0, RANGE{200, 300});
    ASSERT_TRUE(slot);
    owners[1]->behaviour = test_allocator::on_free::fails;
    EXPECT_EQ(slot->Purge(), E_ACCESSDENIED);
    owners[1]->behaviour = test_allocator::on_free::keeps;
    EXPECT_EQ(slot->Purge(), DISP_E_EXCEPTION);
    // The second purge asks the owner again, so a failed purge can be repeated after the owner
    // changes its mind.
    EXPECT_EQ(owners[1]->free_calls, 2);
    // The held slot and the reservation both survive the two failures.
    EXPECT_EQ(slots_in_pool(), 2u);
}

TEST_F(slot_test, anyone_frees_a_slot_through_islot_while_ikwsslot_needs_an_allocator) {
    com_ptr<ISlot> slot = allocate(0, RANGE{200, 300});
    com_ptr<IKwsSlot> kws;
    ASSERT_EQ(slot->QueryInterface(IID_IKwsSlot, kws.put_void()), S_OK);
    // The slot is still there after this refusal, as the Free through ISlot then succeeds with the
    // same null.
    EXPECT_EQ(kws->Free(nullptr), E_POINTER);
    ASSERT_EQ(slot->Free(nullptr), S_OK);
    EXPECT_EQ(slots_in_pool(), 0u);
    // A second free is refused even for the slot's own owner, so being freed is final.
    EXPECT_EQ(slot->Free(owner(0)), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"The Slot, '200Hz-300Hz' was invalid.");
    // The stored data still answers.
    KWS_SLOT_STATE state{};
    ASSERT_EQ(kws->GetKwsSlotState(&state), S_OK);
    // The centre of 200-300, answered from data the slot object keeps after it has left the pool.
    EXPECT_EQ(state.Frequency, 250);
    // The state carries a reference to the allocator, which the caller has to release.
    state.Allocator->Release();
}

// The centre is the sum of both ends halved toward zero: 100+103 gives 101.5, so 101, and -103-100
// gives -101.5, so -101. Base plus half the width would give -103+1 = -102, so the negative rows
// tell the two formulas apart.
TEST_F(slot_test, the_slot_state_gives_the_centre_truncated_toward_zero) {
    struct row {
        RANGE range;
        std::int64_t frequency;
        INT bandwidth;
    };
    // The fixture's transponders start at 0, so the negative rows need a transponder and pool of
    // their own below it.
    com_ptr<ITransponder> below = make_transponder(satellite.get(), RANGE{-2000, 0});
    com_ptr<IPool> negative = make_pool(below.get(), RANGE{-1000, 0});
    for (const row& r : {row{{100, 103}, 101, 3}, row{{-103, -100}, -101, 3}, row{{-3, 0}, -1, 3},
                         row{{500, 500}, 500, 0}}) {
        RANGE range = r.range;
        com_ptr<ISlot> slot;
        // A slot may be made without an allocator; its state then gives null and there is nothing
        // to release.
        ASSERT_EQ(satellite->AllocateSpecificSlot(nullptr, &range, 1, slot.put()), S_OK);
        com_ptr<IKwsSlot> kws;
        ASSERT_EQ(slot->QueryInterface(IID_IKwsSlot, kws.put_void()), S_OK);
        KWS_SLOT_STATE state{};
        ASSERT_EQ(kws->GetKwsSlotState(&state), S_OK);
        EXPECT_EQ(state.Frequency, r.frequency);
        EXPECT_EQ(state.Bandwidth, r.bandwidth);
        EXPECT_EQ(state.Allocator, nullptr);
        EXPECT_EQ(slot->Free(nullptr), S_OK);
    }
}

// The result is the gain at the given frequency minus the gain of the slot's transponder. A
// transponder's range includes its base but not its top: 1000 counts as "t2" and gives 550, 999
// gives 0, and 2000 belongs to no transponder.
TEST_F(slot_test, gain_difference_uses_the_slots_own_transponder_then_the_satellites) {
    com_ptr<ISlot> slot = allocate(0, RANGE{200, 300}); // in "t1", -3.5 dBm
    struct row {
        std::int64_t from;
        HRESULT result;
        SHORT power;
    };
    for (const row& r : {row{1500, S_OK, 200 - (-350)}, row{999, S_OK, 0}, row{1000, S_OK, 550},
                         row{2000, DISP_E_EXCEPTION, 0}}) {
        SHORT power = 0;
        EXPECT_EQ(slot->CalcGainAttenuation(r.from, &power), r.result) << r.from;
        if (r.result == S_OK)
            EXPECT_EQ(power, r.power) << r.from;
        else
            EXPECT_EQ(error_description(), u"No transponder exists at the specified frequency");
    }
}

TEST_F(slot_test, free_additional_slots_leaves_the_allocator_its_one_named_slot) {
    com_ptr<ISlot> a = allocate(0, RANGE{100, 200});
    com_ptr<ISlot> b = allocate(0, RANGE{300, 400});
    com_ptr<ISlot> c = allocate(0, RANGE{500, 600});
    com_ptr<ISlot> other = allocate(1, RANGE{700, 800});
    com_ptr<IKwsSlotProvider> provider;
    ASSERT_EQ(satellite->QueryInterface(IID_IKwsSlotProvider, provider.put_void()), S_OK);
    com_ptr<IKwsSlot> keep;
    ASSERT_EQ(b->QueryInterface(IID_IKwsSlot, keep.put_void()), S_OK);
    EXPECT_EQ(provider->FreeAdditionalSlots(nullptr, keep.get()), E_POINTER);
    // Frees a and c, the owner's slots other than the one named; the slot of owner 1 is not
    // touched.
    ASSERT_EQ(provider->FreeAdditionalSlots(owner(0), keep.get()), S_OK);
    std::vector<RANGE> left;
    for (bandwidth::CSlot* s : static_cast<bandwidth::CPool*>(pool.get())->slots())
        left.push_back(s->range());
    // What remains is b at 300 and the other owner's slot at 700, in the order they were
    // allocated, which is also the order of their ranges.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].Base, 300);
    EXPECT_EQ(left[1].Base, 700);
}

TEST_F(slot_test, refused_slots_leave_the_pool_its_table_and_the_registry_as_they_were) {
    // The table is one shared instance, so its size is compared with the size before and not with
    // zero.
    const std::size_t bound = bandwidth::binding_table<bandwidth::CSlot>::instance().size();
    owners[0]->named = false;
    RANGE range{200, 300};
    com_ptr<ISlot> slot;
    EXPECT_EQ(satellite->ReserveSpecificSlot(owner(0), &range, slot.put()), E_FAIL);
    // Switched back so that the rows below fail for their ranges and not for the owner.
    owners[0]->named = true;

    struct row {
        RANGE range;
        const char16_t* message;
    };
    // Each row fails at a different check: 300-200 is reversed; 50-150 lies in the lower
    // transponder but begins below the pool's 100; 900-1100 crosses the border at 1000, so no
    // single transponder contains it.
    for (const row& r :
         {row{{300, 200}, u"Attempted to allocate a slot that has invalid range. range: 300Hz-200Hz"},
          row{{50, 150}, u"The specified slot is not within one of the defined pools"},
          row{{900, 1100}, u"The specified slot is not within one of the defined transponders"}}) {
        RANGE asked = r.range;
        EXPECT_EQ(satellite->ReserveSpecificSlot(owner(0), &asked, slot.put()), DISP_E_EXCEPTION);
        EXPECT_EQ(error_description(), r.message);
    }
    EXPECT_EQ(satellite->ReserveSpecificSlot(owner(0), nullptr, slot.put()), E_POINTER);
    // The same pointer went through all the refused calls, so none of them handed out a slot.
    EXPECT_EQ(slot.get(), nullptr);
    EXPECT_EQ(slots_in_pool(), 0u);
    EXPECT_EQ(bandwidth::binding_table<bandwidth::CSlot>::instance().size(), bound);
}

// A reservation alone is enough to block removal, at each level from the pool up to the satellite.
TEST_F(slot_test, removal_is_refused_while_a_pool_below_holds_a_slot) {
    com_ptr<ISlot> slot = reserve(0, RANGE{200, 300});
    for (IUnknown* item : {static_cast<IUnknown*>(pool.get()), static_cast<IUnknown*>(low.get()),
                           static_cast<IUnknown*>(satellite.get())}) {
        com_ptr<IPool> as_pool;
        com_ptr<ITransponder> as_transponder;
        com_ptr<ISatellite> as_satellite;
        // Each item is asked for its interfaces in turn and destroyed through the one it has. An
        // item with none of the three gives E_FAIL, which the check below would report.
        HRESULT hr = SUCCEEDED(item->QueryInterface(IID_IPool, as_pool.put_void())) ? as_pool->Destroy()
                     : SUCCEEDED(item->QueryInterface(IID_ITransponder, as_transponder.put_void()))
                         ? as_transponder->Destroy()
                     : SUCCEEDED(item->QueryInterface(IID_ISatellite, as_satellite.put_void()))
                         ? as_satellite->Destroy()
                         : E_FAIL;
        EXPECT_EQ(hr, DISP_E_EXCEPTION);
        EXPECT_EQ(error_description(), u"Cannot delete item when active slots exists.");
    }
    // The pool still has its parent, so the refused calls took nothing out of the tree.
    com_ptr<ITransponder> parent;
    EXPECT_EQ(pool->GetParent(parent.put()), S_OK);
    ASSERT_EQ(slot->Free(nullptr), S_OK);
    EXPECT_EQ(pool->Destroy(), S_OK);
    // The satellite goes although its two transponders were never destroyed: slots block removal,
    // children do not.
    EXPECT_EQ(satellite->Destroy(), S_OK);
}

// The number from binding() is the slot's key in both directions: BindToSlot finds the slot by it,
// and the slot's moniker prints it after "bw:slot,".
TEST_F(slot_test, slots_and_their_numbers_bind_through_the_manager) {
    com_ptr<ISlot> slot = allocate(0, RANGE{200, 300});
    const std::uint32_t number = bandwidth::CSlot::from(slot.get())->binding();
    com_ptr<IKwsSlot> found;
    ASSERT_EQ(manager->BindToSlot(number, IID_IKwsSlot, found.put_void()), S_OK);
    com_ptr<IMoniker> moniker;
    ASSERT_EQ(bandwidth::CSlot::from(slot.get())->GetMoniker(moniker.put()), S_OK);
    com_ptr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    LPOLESTR name = nullptr;
    ASSERT_EQ(moniker->GetDisplayName(context.get(), nullptr, &name), S_OK);
    EXPECT_EQ(std::u16string(name), u"bw:slot," + krx::platform::to_utf16(std::to_string(number)));
    // GetDisplayName allocates the string with the COM task allocator, and the caller frees it.
    CoTaskMemFree(name);
}

TEST_F(slot_test, a_slot_whose_owner_does_not_bind_again_is_set_aside_by_the_bind_step) {
    com_ptr<ISlot> slot = allocate(0, RANGE{200, 300});
    // Nothing serves bw:pool,40000 here: the owner cannot be bound again.
    ASSERT_EQ(manager->Bind(nullptr), S_OK);
    // Bind succeeds as a whole even though this slot failed: the slot leaves the pool and is kept
    // in the manager's set_aside list.
    EXPECT_EQ(slots_in_pool(), 0u);
    ASSERT_EQ(manager->set_aside().size(), 1u);
    EXPECT_EQ(manager->set_aside()[0].object.get(), static_cast<IUnknown*>(slot.get()));
    EXPECT_EQ(manager->Unbind(), S_OK);
    // Unload lets it go: unbound, out of the tree.
    const std::uint32_t number = bandwidth::CSlot::from(slot.get())->binding();
    ASSERT_EQ(manager->Unload(), S_OK);
    EXPECT_TRUE(manager->set_aside().empty());
    com_ptr<IUnknown> found;
    // The test's own pointer keeps the object alive, so the number can be shown to bind no more
    // and the slot still be asked for its parent.
    EXPECT_EQ(manager->BindToSlot(number, IID_IUnknown, found.put_void()), DISP_E_EXCEPTION);
    com_ptr<IPool> parent;
    EXPECT_EQ(slot->GetParent(parent.put()), DISP_E_EXCEPTION);
}

// The satellite's lists as the allocator reads them, built afresh: what every best fit rebuilt before the
// pools kept their free ranges.
bandwidth::allocation::allocation_space rebuilt_space(ISatellite* satellite) {
    namespace allocation = bandwidth::allocation;
    // Transponders and pools are added in the order of the live lists, so a position in this space
    // is also the position in the satellite's lists. The best-fit test uses that to find the pool
    // a placement names.
    allocation::allocation_space space;
    for (const bandwidth::CTransponder* t : bandwidth::CSatellite::from(satellite)->transponders()) {
        space.transponders.push_back({{t->data().range.Base, t->data().range.Top}, {}});
        for (const bandwidth::CPool* p : t->pools()) {
            allocation::pool_space pool{{p->range().Base, p->range().Top}, {}};
            // The CSlot address goes along as the slot's key, by which best_fit recognises the old
            // slot of a request.
            for (const bandwidth::CSlot* slot : p->slots())
                pool.slots.push_back({{slot->range().Base, slot->range().Top},
                                      static_cast<allocation::slot_state>(slot->state()),
                                      slot});
            space.transponders.back().pools.push_back(std::move(pool));
        }
    }
    return space;
}

// A seeded run of best fits (with and without an old slot), specific slots and reservations, frees of the
// first, last or any slot, a pool's new range and a new pool: every best fit lands where the rebuild from
// the lists puts it, in the pool it names.
TEST_F(slot_test, best_fit_lands_where_the_rebuild_of_the_lists_puts_it) {
    namespace allocation = bandwidth::allocation;
    SATELLITEDATA data{};
    // Read first so that writing back changes only the two fit settings and keeps the rest.
    ASSERT_EQ(satellite->ReadData(&data), S_OK);
    data.OptimalFitThreshold = 5;
    data.MinimumFragmentSize = 20;
    EXPECT_EQ(satellite->WriteData(&data), S_OK);
    // ReadData hands these strings to the caller. They are freed only after WriteData, which still
    // reads them through data; later steps use only its numbers.
    for (LPWSTR text : {data.Name, data.Operator, data.Contact})
        CoTaskMemFree(text);
    com_ptr<IPool> second = make_pool(high.get(), RANGE{1000, 1400});
    std::vector<com_ptr<IPool>> pools{pool, second};
    com_ptr<IKwsSlotProvider> provider;
    ASSERT_EQ(satellite->QueryInterface(IID_IKwsSlotProvider, provider.put_void()), S_OK);

    // The fixed seed makes a failing step come back on the next run with the same standard
    // library.
    std::mt19937 random(4711);
    // Both ends are included, so pick(0, n - 1) can serve as an index only when n is at least 1.
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
    };
    std::vector<com_ptr<ISlot>> held;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // Of 20 equally likely values, 0-8 ask for a best fit (0-2 with an old slot), 9 reserves,
        // 10 allocates, 11-16 free, 17 changes a pool's range and 18 adds a pool. 19 does nothing,
        // nor does a free with no slot held or an 18 once there are four pools.
        const std::int64_t action = pick(0, 19);
        if (action < 9) {
            const std::int64_t minimum = pick(1, 40);
            const std::int64_t maximum = minimum + pick(0, 30);
            // The same three windows are spelled out for each of the three types in use and have
            // to stay equal. They leave gaps at 600-650 and 1300-1320, and the middle one spans
            // the transponder border at 1000.
            RANGE seen[] = {{0, 600}, {650, 1300}, {1320, 2000}};
            KWS_FREQ_RANGE kws_seen[] = {{0, 600}, {650, 1300}, {1320, 2000}};
            const bool with_old = action < 3 && !held.empty();
            com_ptr<ISlot> old =
                with_old ? held[static_cast<std::size_t>(pick(0, int(held.size()) - 1))] : com_ptr<ISlot>{};
            // Taken before the call, because the allocation itself changes the lists it is checked
            // against.
            const allocation::allocation_space space = rebuilt_space(satellite.get());
            const std::vector<allocation::frequency_range> visible{{0, 600}, {650, 1300}, {1320, 2000}};
            // Must be the CSlot pointer that the rebuild stores, since an interface pointer to the
            // same slot may have another address.
            const void* old_key = old ? static_cast<const void*>(bandwidth::CSlot::from(old.get())) : nullptr;
            const allocation::placement want =
                allocation::best_fit(space, {minimum, maximum, visible, old_key},
                                     {data.OptimalFitThreshold, data.MinimumFragmentSize});
            com_ptr<ISlot> made;
            HRESULT hr = E_FAIL;
            if (with_old) {
                com_ptr<IKwsSlot> old_kws, kws;
                ASSERT_EQ(old->QueryInterface(IID_IKwsSlot, old_kws.put_void()), S_OK);
                KWS_SLOT_REQUEST request{static_cast<INT>(minimum), static_cast<INT>(maximum), owner(1),
                                         KWS_FREQ_MAP{3, kws_seen}};
                // The old slot stays in held whatever happens here, and a later step must still be
                // able to free it.
                hr = provider->AllocateSlot(&request, old_kws.get(), kws.put());
                if (kws) {
                    ASSERT_EQ(kws->QueryInterface(IID_ISlot, made.put_void()), S_OK);
                }
            } else {
                RANGEARRAY visibility{3, seen};
                hr = satellite->AllocateVariableSlot(owner(0), minimum, maximum, &visibility, made.put());
            }
            // When the rebuild finds no place, the server must refuse too, and there is no slot to
            // hold.
            if (want.error != allocation::allocation_error::none) {
                EXPECT_EQ(hr, DISP_E_EXCEPTION);
                continue;
            }
            ASSERT_EQ(hr, S_OK) << krx::platform::to_utf8(error_description());
            SLOTDATA placed{};
            ASSERT_EQ(made->ReadData(&placed), S_OK);
            if (placed.Allocator)
                placed.Allocator->Release();
            EXPECT_EQ(placed.RANGE.Base, want.range.base);
            EXPECT_EQ(placed.RANGE.Top, want.range.top);
            com_ptr<IPool> parent;
            ASSERT_EQ(made->GetParent(parent.put()), S_OK);
            // The indexes from the rebuild still fit, as placing a slot adds no transponder or
            // pool.
            EXPECT_EQ(parent.get(), static_cast<IPool*>(bandwidth::CSatellite::from(satellite.get())
                                                            ->transponders()[want.pool.transponder]
                                                            ->pools()[want.pool.pool]));
            held.push_back(made);
        } else if (action < 11) {
            const std::size_t p = static_cast<std::size_t>(pick(0, 1));
            // The highest base plus the greatest width just reaches the pool's top: 890+10 = 900
            // and 1390+10 = 1400. Widths of 0 occur too.
            const std::int64_t base = p ? pick(1000, 1390) : pick(100, 890);
            RANGE range{base, base + pick(0, 10)};
            com_ptr<ISlot> made;
            // Refusals are expected here, for instance when the pool's range has shrunk, so only
            // successes are held.
            if (action == 9 ? SUCCEEDED(satellite->ReserveSpecificSlot(owner(2), &range, made.put()))
                            : SUCCEEDED(satellite->AllocateSpecificSlot(owner(2), &range, 1, made.put())))
                held.push_back(made);
        } else if (action < 17 && !held.empty()) {
            // First and last are drawn as often as a random slot, so the oldest and newest slots
            // are freed often.
            const std::int64_t which = pick(0, 2);
            const std::size_t index = which == 0   ? 0
                                      : which == 1 ? held.size() - 1
                                                   : static_cast<std::size_t>(pick(0, int(held.size()) - 1));
            ASSERT_EQ(held[index]->Free(nullptr), S_OK);
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(index));
        } else if (action == 17) {
            // The new range always covers 200-800, but it may leave out slots already placed: one
            // at 100-110 lies outside a base of 200. The change must succeed even then.
            POOLDATA range{RANGE{pick(100, 200), pick(800, 900)}};
            EXPECT_EQ(pool->WriteData(&range), S_OK);
        } else if (action == 18 && pools.size() < 4) {
            // Each new pool reaches 1500 and may overlap the one at 1000-1400. The braces evaluate
            // the two picks from left to right, which keeps the random sequence fixed.
            pools.push_back(make_pool(high.get(), RANGE{pick(1000, 1500), pick(1500, 2000)}));
        }
    }
}

} // namespace
