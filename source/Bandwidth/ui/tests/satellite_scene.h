// A satellite's state written by hand for the satellite view's tests: objects of two interfaces (any of
// them finds the same item), transponders with their pools and slots, carriers.
#pragma once

#include <panekit/testing/plugin_kit.h>

#include <Bandwidth/bandwidth.h>
#include <Bandwidth/testing/bandwidth_notimpl.h>
#include <Bandwidth/bandwidth_shared.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <krx/com/ptr.h>
#include <win/atlcom.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace satellite_view_testing {

using krx::com::com_ptr;

// An object of two interfaces: any of them must find the same item.
class thing : public CComObjectRootEx<CComSingleThreadModel>,
              public krx::testing::notimpl<IKrxAllocator>,
              public krx::testing::notimpl<IModulatorSite> {
public:
    BEGIN_COM_MAP(thing)
    COM_INTERFACE_ENTRY(IKrxAllocator)
    COM_INTERFACE_ENTRY(IModulatorSite)
    END_COM_MAP()
};

inline com_ptr<thing> make_thing() {
    return panekit::testing::make_object<thing>();
}

inline IUnknown* unknown(const com_ptr<thing>& object) {
    return static_cast<IKrxAllocator*>(object.get());
}

// A satellite state written by hand; the records point into the scene, which outlives the model's build.
struct scene {
    com_ptr<thing> satellite = make_thing();
    std::deque<com_ptr<thing>> objects;
    std::deque<std::vector<SLOTSTATE>> slot_lists;
    std::deque<std::vector<POOLSTATE>> pool_lists;
    std::vector<TRANSPONDERSTATE> transponders;
    std::vector<CARRIERSTATE> carriers;
    std::deque<std::u16string> names;

    IUnknown* fresh() { return unknown(objects.emplace_back(make_thing())); }

    IUnknown* transponder(std::int64_t base, std::int64_t top, std::u16string name = u"T") {
        TRANSPONDERSTATE t{};
        t.Object = fresh();
        t.Data.Name = names.emplace_back(std::move(name)).data();
        t.Data.RANGE = {base, top};
        transponders.push_back(t);
        pool_lists.emplace_back();
        return t.Object;
    }
    // A pool of the last transponder.
    IUnknown* pool(std::int64_t base, std::int64_t top) {
        POOLSTATE p{};
        p.Object = fresh();
        p.Data.RANGE = {base, top};
        pool_lists.back().push_back(p);
        slot_lists.emplace_back();
        return p.Object;
    }
    // A slot of the last pool.
    IUnknown* slot(std::int64_t base, std::int64_t top, IKrxAllocator* allocator = nullptr) {
        SLOTSTATE s{};
        s.Object = fresh();
        s.Data.RANGE = {base, top};
        s.Data.Allocator = allocator;
        slot_lists.back().push_back(s);
        return s.Object;
    }
    IUnknown* carrier(std::int64_t center, std::int64_t bandwidth, SHORT min, SHORT avg, SHORT max) {
        CARRIERSTATE c{};
        c.Object = fresh();
        c.Data = {center, bandwidth, min, avg, max};
        carriers.push_back(c);
        return c.Object;
    }

    SATELLITESTATE state() {
        std::size_t next_slots = 0;
        for (std::size_t t = 0; t < transponders.size(); ++t) {
            auto& pools = pool_lists[t];
            for (auto& p : pools) {
                p.Slots = {static_cast<UINT>(slot_lists[next_slots].size()), slot_lists[next_slots].data()};
                ++next_slots;
            }
            transponders[t].Pools = {static_cast<UINT>(pools.size()), pools.data()};
        }
        SATELLITESTATE s{};
        s.Object = unknown(satellite);
        s.Transponders = {static_cast<UINT>(transponders.size()), transponders.data()};
        s.Carriers = {static_cast<UINT>(carriers.size()), carriers.data()};
        return s;
    }
};

} // namespace satellite_view_testing
