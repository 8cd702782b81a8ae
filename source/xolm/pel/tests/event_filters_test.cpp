/*
 * Exercises the two event filters through their COM interfaces: what FilterEvent answers for an
 * event kind and payload, how the address list is stored, padded and duplicated, and how creation,
 * persistence and aggregation behave. Helpers build a payload and a filter loaded with a list; the
 * tests then ask through IEventFilter, or go back to IAddressFilter for the list. One test holds
 * the module-wide critical section while a second thread asks, so it leaves that section before it
 * collects the answer.
 */
#include "event_filters.h"

#include <krx/com/ptr.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <utility>
#include <vector>

namespace {

using krx::com::com_ptr;
using pel::CAddressFilter;
using pel::CFaultStatusFilter;

// A kind that both filters leave alone; the address filter answers it with E_FAIL even when its
// list takes every address.
constexpr GUID other_event = {0x06B6C5CF, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};

constexpr ULONG ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return ULONG{a} << 24 | ULONG{b} << 16 | ULONG{c} << 8 | d;
}

// A payload with the address as a little-endian word at offset, padded to size.
std::vector<BYTE> payload(std::size_t offset, ULONG address, std::size_t size) {
    // The buffer first has room for the whole address, so the loop stays in bounds for short
    // payloads too; the resize then cuts it. payload(2, ip(10, 1, 2, 3), 5) builds EE EE 03 02 01
    // 0A and loses the 0A, one byte short of a full address.
    std::vector<BYTE> bytes(std::max(size, offset + 4), 0xEE);
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<BYTE>(address >> (8 * i));
    bytes.resize(size);
    return bytes;
}

template <class T, class I>
com_ptr<I> create() {
    com_ptr<I> object;
    // EXPECT rather than ASSERT, because ASSERT's plain return does not compile in a function that
    // returns a value.
    EXPECT_EQ(T::template CreateInstance<I>(object.put()), S_OK);
    return object;
}

// Builds an address filter holding the entries and returns its IEventFilter side. For an empty
// list the pointer goes to an unused entry, since data() of an empty vector may be null;
// SetAddresses then sees a count of zero with a valid pointer.
com_ptr<IEventFilter> address_filter(std::vector<IPADDRESSMASK> entries) {
    auto filter = create<CAddressFilter, IAddressFilter>();
    IPADDRESSMASK unused{};
    EXPECT_EQ(
        filter->SetAddresses(static_cast<ULONG>(entries.size()), entries.empty() ? &unused : entries.data()),
        S_OK);
    com_ptr<IEventFilter> events;
    EXPECT_EQ(filter->QueryInterface(IID_IEventFilter, events.put_void()), S_OK);
    return events;
}

// One question to a fresh filter. The entries matter only when fault_filter is false.
struct filter_case {
    const char* name;
    bool fault_filter;
    std::vector<IPADDRESSMASK> entries;
    GUID kind;
    std::vector<BYTE> data;
    HRESULT expected;
};

const IPADDRESSMASK net_10_1 = {ip(10, 1, 0, 0), ip(255, 255, 0, 0)};

TEST(event_filters, answer_each_event_as_their_kinds_and_lists_say) {
    const filter_case cases[] = {
        {"fault status kind, no payload", true, {}, pel::fault_status_event, {}, S_OK},
        {"fault status kind, any payload", true, {}, pel::fault_status_event, {1, 2, 3}, S_OK},
        {"fault filter, address kind",
         true,
         {},
         pel::address_event_at_0,
         payload(0, ip(10, 1, 2, 3), 4),
         E_FAIL},
        {"address at 0 inside the subnet",
         false,
         {net_10_1},
         pel::address_event_at_0,
         payload(0, ip(10, 1, 2, 3), 8),
         S_OK},
        {"address at 0 outside the subnet",
         false,
         {net_10_1},
         pel::address_event_at_0,
         payload(0, ip(10, 2, 0, 1), 8),
         S_FALSE},
        {"address at 2 inside the subnet",
         false,
         {net_10_1},
         pel::address_event_at_2,
         payload(2, ip(10, 1, 200, 7), 6),
         S_OK},
        {"address kind at 2 read at 2, not 0",
         false,
         {net_10_1},
         pel::address_event_at_2,
         payload(0, ip(10, 1, 2, 3), 8),
         S_FALSE},
        {"payload one byte short at 0",
         false,
         {net_10_1},
         pel::address_event_at_0,
         payload(0, ip(10, 1, 2, 3), 3),
         S_FALSE},
        {"payload one byte short at 2",
         false,
         {net_10_1},
         pel::address_event_at_2,
         payload(2, ip(10, 1, 2, 3), 5),
         S_FALSE},
        {"empty list", false, {}, pel::address_event_at_0, payload(0, ip(10, 1, 2, 3), 4), S_FALSE},
        {"zero entry takes every address",
         false,
         {{0, 0}},
         pel::address_event_at_2,
         payload(2, ip(192, 168, 7, 9), 6),
         S_OK},
        {"second entry matches",
         false,
         {{ip(172, 16, 0, 0), ip(255, 240, 0, 0)}, net_10_1},
         pel::address_event_at_0,
         payload(0, ip(10, 1, 0, 0), 4),
         S_OK},
        {"address filter, other kind", false, {{0, 0}}, other_event, payload(0, 0, 4), E_FAIL},
        {"address filter, fault status kind",
         false,
         {{0, 0}},
         pel::fault_status_event,
         payload(0, 0, 4),
         E_FAIL},
    };
    for (const filter_case& c : cases) {
        SCOPED_TRACE(c.name);
        com_ptr<IEventFilter> filter =
            c.fault_filter ? create<CFaultStatusFilter, IEventFilter>() : address_filter(c.entries);
        // The case is const, so the copy supplies a writable buffer; an empty payload goes in as a
        // null pointer with size zero.
        std::vector<BYTE> data = c.data;
        EXPECT_EQ(
            filter->FilterEvent(c.kind, static_cast<UINT>(data.size()), data.empty() ? nullptr : data.data()),
            c.expected);
    }
}

TEST(event_filters, address_list_is_read_back_padded_with_zero_entries) {
    auto filter = create<CAddressFilter, IAddressFilter>();
    // Starts away from zero, so the zero read back must have been written by the call.
    ULONG count = 99;
    ASSERT_EQ(filter->GetAddressCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    IPADDRESSMASK entries[] = {net_10_1, {ip(192, 168, 0, 0), ip(255, 255, 255, 0)}};
    ASSERT_EQ(filter->SetAddresses(2, entries), S_OK);
    ASSERT_EQ(filter->GetAddressCount(&count), S_OK);
    EXPECT_EQ(count, 2u);

    IPADDRESSMASK out[4];
    // Nonzero filler shows that GetAddresses itself clears the slots past the two stored entries.
    std::fill(std::begin(out), std::end(out), IPADDRESSMASK{7, 7});
    ASSERT_EQ(filter->GetAddresses(4, out), S_OK);
    EXPECT_EQ(out[0].Address, entries[0].Address);
    EXPECT_EQ(out[0].Mask, entries[0].Mask);
    EXPECT_EQ(out[1].Address, entries[1].Address);
    EXPECT_EQ(out[1].Mask, entries[1].Mask);
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(out[i].Address, 0u);
        EXPECT_EQ(out[i].Mask, 0u);
    }

    // A buffer smaller than the list is no error: it gets the first entry and S_OK.
    IPADDRESSMASK one[1] = {};
    ASSERT_EQ(filter->GetAddresses(1, one), S_OK);
    EXPECT_EQ(one[0].Address, entries[0].Address);

    EXPECT_EQ(filter->GetAddressCount(nullptr), E_POINTER);
    EXPECT_EQ(filter->GetAddresses(1, nullptr), E_POINTER);
    EXPECT_EQ(filter->SetAddresses(1, nullptr), E_POINTER);
}

TEST(event_filters, duplicate_of_an_address_filter_has_its_own_copy_of_the_list) {
    com_ptr<IEventFilter> original = address_filter({net_10_1});
    com_ptr<IAddressFilter> copy;
    ASSERT_EQ(original->Duplicate(IID_IAddressFilter, copy.put_void()), S_OK);

    ULONG count = 0;
    ASSERT_EQ(copy->GetAddressCount(&count), S_OK);
    ASSERT_EQ(count, 1u);
    IPADDRESSMASK entry{};
    ASSERT_EQ(copy->GetAddresses(1, &entry), S_OK);
    EXPECT_EQ(entry.Address, net_10_1.Address);
    EXPECT_EQ(entry.Mask, net_10_1.Mask);

    IPADDRESSMASK all = {0, 0};
    ASSERT_EQ(copy->SetAddresses(1, &all), S_OK);
    std::vector<BYTE> outside = payload(0, ip(10, 2, 0, 1), 4);
    EXPECT_EQ(original->FilterEvent(pel::address_event_at_0, 4, outside.data()), S_FALSE);
}

// The event log asks a filter under its own lock, and the module's objects log events under the
// module-wide lock: the address filter must answer while another thread holds the module-wide lock.
TEST(event_filters, address_filter_answers_while_the_module_lock_is_held) {
    com_ptr<IEventFilter> filter = address_filter({net_10_1});
    std::vector<BYTE> inside = payload(0, ip(10, 1, 2, 3), 4);
    EnterCriticalSection(&krx::com::module_critical_section);
    // The question needs a second thread, because a critical section lets its owner enter again
    // and would hide the dependency. The copy is also released in there, with the section still
    // held by the test's thread.
    auto answer = std::async(std::launch::async, [&] {
        com_ptr<IAddressFilter> copy;
        const HRESULT duplicated = filter->Duplicate(IID_IAddressFilter, copy.put_void());
        return std::make_pair(filter->FilterEvent(pel::address_event_at_0, 4, inside.data()), duplicated);
    });
    // The wait is bounded, and the section is left before anything is checked. If the worker did
    // need the section, it can then finish; otherwise get() would block for good.
    const bool answered = answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    LeaveCriticalSection(&krx::com::module_critical_section);
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer.get(), std::make_pair(S_OK, S_OK));
}

TEST(event_filters, duplicate_for_a_missing_interface_leaves_no_object) {
    for (bool fault_filter : {true, false}) {
        com_ptr<IEventFilter> filter =
            fault_filter ? create<CFaultStatusFilter, IEventFilter>() : address_filter({});
        // Counted after the filter exists, so the count rises only if the failed Duplicate leaves
        // an object alive.
        const LONG locks = krx::com::module_lock_count.load();
        // A non-null start value proves that the failing call clears the pointer.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(filter->Duplicate(IID_ITransponderX, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(krx::com::module_lock_count.load(), locks);

        com_ptr<IEventFilter> copy;
        ASSERT_EQ(filter->Duplicate(IID_IEventFilter, copy.put_void()), S_OK);
        EXPECT_NE(copy.get(), filter.get());
        EXPECT_EQ(filter->Duplicate(IID_IEventFilter, nullptr), E_POINTER);
    }
}

TEST(event_filters, persist_stream_gives_the_class_id_only) {
    struct {
        com_ptr<IPersistStream> persist;
        CLSID clsid;
    } filters[] = {
        {create<CFaultStatusFilter, IPersistStream>(), pel::CLSID_FaultStatusFilter},
        {create<CAddressFilter, IPersistStream>(), pel::CLSID_AddressFilter},
    };
    for (auto& f : filters) {
        CLSID clsid{};
        EXPECT_EQ(f.persist->GetClassID(&clsid), S_OK);
        EXPECT_TRUE(IsEqualGUID(clsid, f.clsid));
        EXPECT_EQ(f.persist->GetClassID(nullptr), E_POINTER);
        EXPECT_EQ(f.persist->IsDirty(), E_NOTIMPL);
        EXPECT_EQ(f.persist->Load(nullptr), E_NOTIMPL);
        EXPECT_EQ(f.persist->Save(nullptr, TRUE), E_NOTIMPL);
        ULARGE_INTEGER size{};
        EXPECT_EQ(f.persist->GetSizeMax(&size), E_NOTIMPL);
        com_ptr<IEnumGUID> kinds;
        com_ptr<IEventFilter> filter;
        ASSERT_EQ(f.persist->QueryInterface(IID_IEventFilter, filter.put_void()), S_OK);
        EXPECT_EQ(filter->EnumerateSupportedEvents(kinds.put()), E_NOTIMPL);
    }
    // The fault-status filter answers IPersist with the same object; the address filter does not.
    auto fault = create<CFaultStatusFilter, IFaultStatusFilter>();
    com_ptr<IPersist> persist;
    EXPECT_EQ(fault->QueryInterface(IID_IPersist, persist.put_void()), S_OK);
    auto address = create<CAddressFilter, IAddressFilter>();
    com_ptr<IPersist> none;
    // Refused although the same class answers IPersistStream, which derives from IPersist.
    EXPECT_EQ(address->QueryInterface(IID_IPersist, none.put_void()), E_NOINTERFACE);
}

// An outer object that aggregates a filter and hands out the filter's interfaces as its own.
class outer_object : public IUnknown {
public:
    // Keeps IUnknown for itself, so the identity is the outer object's, and passes other
    // interfaces to inner. Until inner is set they are refused.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    // Deletes nothing at zero: the object lives on the test's stack, and the initial count of 1
    // stands for the test's own hold.
    ULONG Release() override { return --references; }

    IUnknown* inner = nullptr;
    ULONG references = 1;
};

TEST(event_filters, fault_status_filter_is_aggregated_under_an_outer_unknown) {
    outer_object outer;
    void* inner = nullptr;
    // Under an outer object the creator gives back the filter's own IUnknown, whose references
    // count on the filter and not on outer. It is the one pointer through which the filter can be
    // released.
    ASSERT_EQ(CFaultStatusFilter::_CreatorClass::CreateInstance(&outer, IID_IUnknown, &inner), S_OK);
    outer.inner = static_cast<IUnknown*>(inner);

    com_ptr<IEventFilter> filter;
    ASSERT_EQ(outer.QueryInterface(IID_IEventFilter, filter.put_void()), S_OK);
    EXPECT_EQ(filter->FilterEvent(pel::fault_status_event, 0, nullptr), S_OK);
    // The aggregated interfaces answer for the outer object.
    IUnknown* identity = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    // References taken through the filter's other interfaces count on outer, so this one must go
    // before the count can be back at 1.
    filter.reset();
    EXPECT_EQ(outer.references, 1u);
    // Drops the filter's last reference while outer is still there.
    outer.inner->Release();

    // Only IUnknown may be asked for under an outer object; the address filter takes none.
    void* refused = reinterpret_cast<void*>(1);
    // The refused calls must also clear the pointer, which starts non-null.
    EXPECT_EQ(CFaultStatusFilter::_CreatorClass::CreateInstance(&outer, IID_IEventFilter, &refused),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(CAddressFilter::_CreatorClass::CreateInstance(&outer, IID_IUnknown, &refused),
              CLASS_E_NOAGGREGATION);
}

} // namespace
