// The property bag of a network, group or site: the module kit's bag, whose object properties' failures
// end the life-cycle walks, with the module's backup form of it. Every call runs under the module-wide
// lock.
#pragma once

#include <modulekit/property_bag.h>
#include <win/objidl.h>

namespace network {

using krx::guid_text;
using krx::link_property;
using krx::object_property;
using krx::property;
using krx::value_property;

class property_bag : public krx::property_bag {
public:
    explicit property_bag(krx::property_owner& owner)
        : krx::property_bag(owner, krx::object_results::raised) {}

    // The bag in the backup stream, in key order: a u32 count, then per property its GUID, its kind byte
    // and the bytes (u32 size first), the link's display name, or the object's class id and what the
    // object writes itself.
    void backup(IStream* stream, bool system) const;
    // Each property enters the bag once it has read whole; a kind outside 1 to 3 fails the restore.
    void restore(IStream* stream, bool system);
};

} // namespace network
