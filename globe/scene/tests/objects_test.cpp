// Counted objects, event sources and the resource registry, with a fake resource.
#include <tarn3d/events.h>
#include <tarn3d/resource.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The destructor counts through a pointer held outside the object, so a test can still read the
// result once the object is gone. The int must outlive the object.
struct counted : hlmr::referenced_impl<> {
    explicit counted(int* deleted) : deleted(deleted) {}
    ~counted() override { ++*deleted; }
    int* deleted;
};

TEST(GlobeCounted, ReleaseOfTheLastReferenceDestroys) {
    int deleted = 0;
    auto* c = new counted(&deleted);
    // The first add_ref gives 1, so a new object starts with no references and new itself does not
    // count as one.
    EXPECT_EQ(c->add_ref(), 1);
    EXPECT_EQ(c->add_ref(), 2);
    EXPECT_EQ(c->release(), 1);
    EXPECT_EQ(deleted, 0);
    // At 0 the object has already been deleted inside release, so c must not be touched after this
    // line.
    EXPECT_EQ(c->release(), 0);
    EXPECT_EQ(deleted, 1);
}

TEST(GlobeCounted, PointerHoldsOneReferenceAndSelfAssignmentChangesNothing) {
    int deleted = 0;
    auto* c = new counted(&deleted);
    {
        hlmr::ref_ptr<counted> a(c);
        EXPECT_EQ(c->count(), 1);
        // Assigning the object already held must not pass through zero: with one reference, a
        // release before the matching add_ref would delete it under the pointer.
        a = c;
        EXPECT_EQ(c->count(), 1);
        hlmr::ref_ptr<counted> b = a;
        EXPECT_EQ(c->count(), 2);
        b = nullptr;
        EXPECT_EQ(c->count(), 1);
        a = a;
        EXPECT_EQ(c->count(), 1);
    }
    // b was emptied inside the block, so the end of a's scope drops the last reference.
    EXPECT_EQ(deleted, 1);
}

TEST(GlobeCounted, EmptyPointerRaisesOnUse) {
    hlmr::ref_ptr<counted> empty;
    try {
        (void)*empty;
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "attempt to use NULL referenced pointer");
    }
    // Member access goes through the same null check as dereferencing, so the address of deleted
    // is never formed from a null object.
    EXPECT_THROW((void)empty->deleted, std::runtime_error);
}

// ignored must stay first: its value is zero, which is what a source without a subscriber returns.
enum class answer { ignored, handled, capture };

// Stands in for a subscriber. last shows that the arguments arrived and calls shows how often.
struct listener {
    int calls = 0, last = 0;
    void changed() { ++calls; }
    void clicked(int v) { last = v, ++calls; }
    answer ray(int v) { return last = v, ++calls, answer::handled; }
    // Storing the sum shows that both arguments got through: 2 and 3 leave 5.
    bool drop(int a, int b) { return last = a + b, ++calls, true; }
};

// A source that was never connected must be harmless to fire. The two with a result give the zero
// value of their type, ignored and false.
TEST(GlobeSources, WithoutSubscriberFireReturnsTheZeroValue) {
    hlmr::source_v0p v0;
    hlmr::source_v1p<int> v1;
    hlmr::source_r1p<answer, int> r1;
    hlmr::source_r2p<bool, int, int> r2;
    v0.fire();
    v1.fire(3);
    EXPECT_EQ(r1.fire(3), answer::ignored);
    EXPECT_FALSE(r2.fire(1, 2));
}

TEST(GlobeSources, FireReachesTheOneSubscriberAndReconnectReplacesIt) {
    listener first, second;
    hlmr::source_v0p v0;
    hlmr::source_v1p<int> v1;
    hlmr::source_r1p<answer, int> r1;
    hlmr::source_r2p<bool, int, int> r2;
    v0.connect(&first, &listener::changed);
    v1.connect(&first, &listener::clicked);
    r1.connect(&first, &listener::ray);
    r2.connect(&first, &listener::drop);
    v0.fire();
    v1.fire(7);
    EXPECT_EQ(first.last, 7);
    EXPECT_EQ(r1.fire(9), answer::handled);
    EXPECT_EQ(first.last, 9);
    EXPECT_TRUE(r2.fire(2, 3));
    EXPECT_EQ(first.last, 5);
    // Four sources fired once each at the same listener, so the shared counter stands at 4.
    EXPECT_EQ(first.calls, 4);

    // A source keeps one subscriber. After this connect the 11 goes to second alone, and first
    // stays at 5 and 4 calls.
    v1.connect(&second, &listener::clicked);
    v1.fire(11);
    EXPECT_EQ(second.last, 11);
    EXPECT_EQ(first.last, 5);
    EXPECT_EQ(first.calls, 4);
}

// Records what the registry does to it; a name with "fail" in it fails to restore.
struct fake : tarn3d::resource {
    fake(tarn3d::resource_registry& r, const std::string& name) : resource(r), name(name) {}
    ~fake() override { journal().push_back("delete " + name); }
    // The journal line is written before the throw, so a failed attempt is recorded too, and
    // restored stays false.
    void restore(tarn3d::device*) override {
        journal().push_back("restore " + name);
        if (name.find("fail") != std::string::npos)
            throw std::runtime_error("cannot make " + name);
        restored = true;
    }
    void invalidate(tarn3d::device*) override {
        journal().push_back("invalidate " + name);
        restored = false;
    }
    // Static, so entries written by a destructor can be read after the object is gone. It is
    // shared by all fakes and carries over between tests unless cleared.
    static std::vector<std::string>& journal() {
        static std::vector<std::string> j;
        return j;
    }
    std::string name;
    bool restored = false;
};

// A second resource type, used to ask for a name that a fake already holds.
struct other : tarn3d::resource {
    explicit other(tarn3d::resource_registry& r) : resource(r) {}
    void restore(tarn3d::device*) override {}
    void invalidate(tarn3d::device*) override {}
};

class GlobeRegistry : public ::testing::Test {
protected:
    void SetUp() override { fake::journal().clear(); }
    tarn3d::resource_registry registry;
    // A made-up address that is only passed on and compared. The resources here ignore their
    // device argument, so it must not be given to one that uses it.
    tarn3d::device* const dev = reinterpret_cast<tarn3d::device*>(0x1000);
};

TEST_F(GlobeRegistry, OneObjectPerNameWhileSomeoneHoldsIt) {
    auto a = registry.find_or_create<fake>("mesh");
    auto b = registry.find_or_create<fake>("mesh");
    EXPECT_EQ(a.get(), b.get());
    // Two handles give a count of 2, so the registry's own entry holds no reference. That is why
    // dropping the handles is enough to remove it.
    EXPECT_EQ(a->count(), 2);
    // The whole string is the key: the text after the bar makes this a different entry from the
    // plain name.
    auto c = registry.find_or_create<fake>("r:FX_EARTH|medium");
    auto d = registry.find_or_create<fake>("r:FX_EARTH");
    EXPECT_NE(c.get(), d.get());
    EXPECT_EQ(registry.size(), 3u);
    a = nullptr;
    b = nullptr;
    EXPECT_EQ(registry.size(), 2u);
    // Not restored: nothing is invalidated on the way out.
    EXPECT_EQ(fake::journal(), (std::vector<std::string>{"delete mesh"}));
    auto again = registry.find_or_create<fake>("mesh");
    EXPECT_EQ(again->count(), 1);
    EXPECT_FALSE(again->restored);
}

// A type mismatch yields an empty pointer rather than an exception, and takes no reference on the
// object found.
TEST_F(GlobeRegistry, AnotherTypeUnderTheNameGivesNothing) {
    auto a = registry.find_or_create<fake>("ring");
    auto b = registry.find_or_create<other>("ring");
    EXPECT_FALSE(b);
    EXPECT_EQ(a->count(), 1);
}

TEST_F(GlobeRegistry, RestoreAllGoesInNameOrderAndLaterRequestsAreRestoredAtOnce) {
    // Created as z, a, m and restored as a, m, z, so creation order has no effect.
    auto z = registry.find_or_create<fake>("z");
    auto a = registry.find_or_create<fake>("a");
    auto m = registry.find_or_create<fake>("m");
    registry.restore_all(dev);
    EXPECT_TRUE(registry.restored());
    EXPECT_EQ(registry.current_device(), dev);
    EXPECT_EQ(fake::journal(), (std::vector<std::string>{"restore a", "restore m", "restore z"}));
    fake::journal().clear();
    auto late = registry.find_or_create<fake>("late");
    EXPECT_TRUE(late->restored);
    // Finding an existing entry does not restore it again; the journal keeps its single line.
    auto shared = registry.find_or_create<fake>("late");
    EXPECT_EQ(fake::journal(), (std::vector<std::string>{"restore late"}));
    fake::journal().clear();
    // The first release changes nothing because shared still holds the object. The second
    // invalidates it while it is still whole, then deletes it.
    late = nullptr;
    shared = nullptr;
    EXPECT_EQ(fake::journal(), (std::vector<std::string>{"invalidate late", "delete late"}));
}

TEST_F(GlobeRegistry, FirstFailureNamesTheResourceAndStopsThere) {
    auto a = registry.find_or_create<fake>("a");
    auto f = registry.find_or_create<fake>("b fail");
    auto c = registry.find_or_create<fake>("c");
    try {
        registry.restore_all(dev);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Restore of 'b fail' failed.\ncannot make b fail");
    }
    EXPECT_FALSE(registry.restored());
    // The device is kept after a failed restore, although restored() is false.
    EXPECT_EQ(registry.current_device(), dev);
    EXPECT_TRUE(a->restored);
    EXPECT_FALSE(c->restored);
    EXPECT_EQ(fake::journal(), (std::vector<std::string>{"restore a", "restore b fail"}));
    // A retry goes through every entry again.
    fake::journal().clear();
    // Released while the registry is not restored, so it is deleted without an invalidate. The
    // retry then restores "a" a second time with no invalidate between, which restore must
    // tolerate.
    f = nullptr;
    registry.restore_all(dev);
    EXPECT_TRUE(registry.restored());
    EXPECT_EQ(fake::journal(), (std::vector<std::string>{"delete b fail", "restore a", "restore c"}));
}

// With a device already set, creation restores at once. On failure the object is invalidated and
// deleted before the exception reaches the caller.
TEST_F(GlobeRegistry, ARequestThatFailsToRestoreLeavesNoEntry) {
    registry.restore_all(dev);
    EXPECT_THROW(registry.find_or_create<fake>("fail late"), std::runtime_error);
    EXPECT_EQ(registry.size(), 0u);
    EXPECT_EQ(fake::journal(),
              (std::vector<std::string>{"restore fail late", "invalidate fail late", "delete fail late"}));
}

} // namespace

namespace {

TEST_F(GlobeRegistry, ResourcesHeldPastTheRegistryAreDetached) {
    hlmr::ref_ptr<fake> kept;
    {
        tarn3d::resource_registry short_lived;
        kept = short_lived.find_or_create<fake>("kept");
        short_lived.restore_all(dev);
    }
    fake::journal().clear();
    // The registry is already destroyed here, so the last release must delete the object without
    // reaching back to it.
    kept = nullptr;
    EXPECT_EQ(fake::journal(), (std::vector<std::string>{"delete kept"}));
}

TEST_F(GlobeRegistry, InvalidateAllDropsEveryDeviceObjectAndTheDevice) {
    auto a = registry.find_or_create<fake>("a");
    auto f = registry.find_or_create<fake>("b fail");
    EXPECT_THROW(registry.restore_all(dev), std::runtime_error);
    fake::journal().clear();
    registry.invalidate_all(); // after a failed restore too: "a" holds its objects
    // The resource whose restore threw is invalidated as well, so invalidate must cope with one
    // that was never fully made.
    EXPECT_EQ(fake::journal(), (std::vector<std::string>{"invalidate a", "invalidate b fail"}));
    EXPECT_EQ(registry.current_device(), nullptr);
    EXPECT_FALSE(registry.restored());
}

} // namespace
