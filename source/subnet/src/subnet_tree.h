// The look-ups of the subnet tree over any node type N with
//     address_pair pair() const;
//     const std::vector<address_pair>& routes() const;
//     const List& children() const;   // elements p with &*p a N*
// and a top-level list of the same kind. Both take the first answer in list order.
#pragma once

#include "subnet_address.h"

namespace subnet {

// The subnet that holds the host: a subnet's routes first, then its children, then its own range.
template <class List>
auto* find_host(const List& list, std::uint32_t host) {
    using node = std::remove_reference_t<decltype(*std::begin(list))>;
    decltype(&*std::declval<node&>()) none = nullptr;
    for (const auto& element : list) {
        auto* s = &*element;
        for (const address_pair& route : s->routes()) {
            if (holds_host(route, host))
                return s;
        }
        if (auto* child = find_host(s->children(), host))
            return child;
        if (holds_host(s->pair(), host))
            return s;
    }
    return none;
}

// The subnet whose pair is exactly p, or else the deepest one that covers it; null when none covers it.
template <class List>
auto* find_pair(const List& list, address_pair p) {
    using node = std::remove_reference_t<decltype(*std::begin(list))>;
    decltype(&*std::declval<node&>()) none = nullptr;
    for (const auto& element : list) {
        auto* s = &*element;
        if (s->pair() == p)
            return s;
        if (!covers(s->pair(), p))
            continue;
        if (auto* child = find_pair(s->children(), p))
            return child;
        return s;
    }
    return none;
}

} // namespace subnet
