// The fake modems the bandwidth tests place: their monikers parse and bind back, a state they are given
// reaches their sinks, and the allocator frees only when it is not told to refuse.
#include <test_modems/fake_modems.h>

#include <krx/com/ptr.h>
#include <modulekit/testing/module_testing.h>

#include <win/moniker.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace bandwidth::testing;
using krx::modulekit::testing::make_object;

// Keeps what the sink was told, in order, so a test can check both the values and how often each
// event came.
class state_sink : public CComObjectRootEx<CComMultiThreadModel>, public IKwsModulatorEvents {
public:
    BEGIN_COM_MAP(state_sink)
    COM_INTERFACE_ENTRY(IKwsModulatorEvents)
    END_COM_MAP()

    HRESULT OnKwsModStateChanged(KWS_MOD_STATE* state) override {
        // The frequency is copied during the call; the state pointer is not kept.
        frequencies.push_back(state->Frequency);
        return S_OK;
    }
    HRESULT OnKwsModDestroyed() override {
        ++destroyed;
        return S_OK;
    }

    std::vector<LONGLONG> frequencies;
    int destroyed = 0;
};

// A moniker that cannot give its name yields "(failed)", which equals no expected name, so the
// caller's comparison reports it and the test goes on.
std::u16string display_name(IMoniker* moniker) {
    LPOLESTR name = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)))
        return u"(failed)";
    // Copied before the next line frees it: GetDisplayName hands the caller a string from the COM
    // task allocator.
    std::u16string text(name);
    CoTaskMemFree(name);
    return text;
}

class test_modems : public ::testing::Test {
protected:
    // A failed ASSERT only leaves the test body, and gtest still runs TearDown, so the fakes are
    // forgotten after a failed test too.
    void TearDown() override { forget_all_fakes(); }
};

TEST_F(test_modems, monikers_name_kind_and_number_and_parse_back_to_the_same_object) {
    const com_ptr<fake_modulator> modulator = make_fake_modulator(3);
    const com_ptr<fake_demodulator> demodulator = make_fake_demodulator(3);
    const com_ptr<fake_allocator> allocator = make_fake_allocator(7);
    // Modulator and demodulator share the number 3 on purpose: a lookup by number alone would bind
    // one of the two names to the wrong object.
    const struct {
        fake_kind kind;
        unsigned number;
        const char16_t* name;
        IUnknown* object;
    } cases[] = {
        {fake_kind::modulator, 3, u"bwtest:mod,3", static_cast<IKwsModulator*>(modulator.get())},
        {fake_kind::demodulator, 3, u"bwtest:demod,3", static_cast<IKwsDemodulator*>(demodulator.get())},
        {fake_kind::allocator, 7, u"bwtest:alloc,7", static_cast<IKrxAllocator*>(allocator.get())},
    };
    com_ptr<IParseDisplayName> parser;
    ASSERT_EQ(fake_moniker_class_entry(nullptr).get_class_object(IID_IParseDisplayName, parser.put_void()),
              S_OK);
    for (const auto& c : cases) {
        // Narrowing each UTF-16 unit to a char is enough here, as the names are plain ASCII.
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        com_ptr<IMoniker> named = fake_moniker(c.kind, c.number);
        EXPECT_EQ(display_name(named.get()), c.name);
        ULONG eaten = 0;
        com_ptr<IMoniker> parsed;
        ASSERT_EQ(parser->ParseDisplayName(nullptr, c.name, &eaten, parsed.put()), S_OK);
        // The whole name must be consumed: for "bwtest:mod,3" that is 12 characters.
        EXPECT_EQ(eaten, std::char_traits<char16_t>::length(c.name));
        EXPECT_EQ(parsed->IsEqual(named.get()), S_OK);
        com_ptr<IUnknown> bound;
        ASSERT_EQ(parsed->BindToObject(nullptr, nullptr, IID_IUnknown, bound.put_void()), S_OK);
        // COM promises one pointer per object only for IUnknown obtained through QueryInterface,
        // so the table's interface pointer is converted first and then compared.
        com_ptr<IUnknown> identity;
        c.object->QueryInterface(IID_IUnknown, identity.put_void());
        EXPECT_EQ(bound.get(), identity.get());
    }
    // No modulator 4 was made. Its moniker can still be created; the missing object shows only
    // when it is bound.
    com_ptr<IUnknown> none;
    EXPECT_EQ(
        fake_moniker(fake_kind::modulator, 4)->BindToObject(nullptr, nullptr, IID_IUnknown, none.put_void()),
        MK_E_NOOBJECT);
}

TEST_F(test_modems, a_state_set_reaches_the_sinks_and_the_next_read) {
    const com_ptr<fake_modulator> modulator = make_fake_modulator(0);
    const com_ptr<state_sink> sink = make_object<state_sink>();
    com_ptr<IConnectionPointContainer> container;
    ASSERT_EQ(modulator->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IKwsModulatorEvents, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IKwsModulatorEvents*>(sink.get()), &cookie), S_OK);

    KWS_MOD_STATE state{};
    state.Validity = 0x11;
    state.Frequency = 70000000;
    state.Bandwidth = 2000000;
    state.Enable = 1;
    // The sink is checked straight after these two calls, without waiting or pumping messages, so
    // the fake has to call its sinks before set_state and destroy return.
    modulator->set_state(state);
    modulator->destroy();
    // One entry exactly: the set is announced once, and destroy adds no further state change.
    EXPECT_EQ(sink->frequencies, std::vector<LONGLONG>{70000000});
    EXPECT_EQ(sink->destroyed, 1);
    // Read after destroy: the last state set must still be answered.
    KWS_MOD_STATE read{};
    ASSERT_EQ(modulator->GetKwsModState(&read), S_OK);
    EXPECT_EQ(read.Validity, 0x11);
    EXPECT_EQ(read.Bandwidth, 2000000);

    // Failing applies to the state read, while taking the sink off must still succeed.
    modulator->set_failing(true);
    EXPECT_TRUE(FAILED(modulator->GetKwsModState(&read)));
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

// Something for the allocator to hold: it answers IsAllocated itself and takes the rest of
// IKrxAllocated from notimpl.
class allocated : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IKrxAllocated> {
public:
    BEGIN_COM_MAP(allocated)
    COM_INTERFACE_ENTRY(IKrxAllocated)
    END_COM_MAP()

    HRESULT IsAllocated() override { return S_OK; }
};

TEST_F(test_modems, the_allocator_lets_go_of_what_it_frees_unless_it_refuses) {
    const com_ptr<fake_allocator> allocator = make_fake_allocator(0);
    const com_ptr<allocated> object = make_object<allocated>();
    allocator->hold(object.get());
    // A refused Free must leave the object held, so the count stays 1; the same call succeeds once
    // refusing is switched off and brings it to 0.
    allocator->set_refusing(true);
    EXPECT_EQ(allocator->Free(object.get()), E_ACCESSDENIED);
    EXPECT_EQ(allocator->held(), 1u);
    allocator->set_refusing(false);
    EXPECT_EQ(allocator->Free(object.get()), S_OK);
    EXPECT_EQ(allocator->held(), 0u);
}

} // namespace
