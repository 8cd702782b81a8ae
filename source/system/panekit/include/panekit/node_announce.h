// A change in a container that its server announces with no event of its own (a unit the command made or
// removed), told by the command that made it to the views following the container's instance UI: each
// ui::INodeEvents2 sink of the UI's connection point is called, as the UI's own event would call it. Views
// take a child they show already only once. UI thread only; a container nobody follows tells nobody.
#pragma once

#include <panekit/panekit.h>

#include <krx/com/ptr.h>
#include <win/ocidl.h>

namespace panekit {

namespace announce_detail {

template <class Call>
void each_node_sink(IUnknown* container, Call&& call) noexcept {
    if (!container)
        return;
    // The instance UI's own connection points, not the server object's.
    krx::com::com_ptr<ui::INode2> node;
    if (FAILED(QueryInstanceUI(container, ui::IID_INode2, node.put_void())) || !node)
        return;
    krx::com::com_ptr<IConnectionPointContainer> points;
    krx::com::com_ptr<IConnectionPoint> point;
    krx::com::com_ptr<IEnumConnections> connections;
    if (FAILED(node->QueryInterface(IID_IConnectionPointContainer, points.put_void())) || !points ||
        FAILED(points->FindConnectionPoint(ui::IID_INodeEvents2, point.put())) || !point ||
        FAILED(point->EnumConnections(connections.put())) || !connections)
        return;
    for (;;) {
        CONNECTDATA data{};
        ULONG fetched = 0;
        if (connections->Next(1, &data, &fetched) != S_OK || fetched != 1)
            break;
        krx::com::com_ptr<IUnknown> held = krx::com::com_ptr<IUnknown>::attach(data.pUnk);
        krx::com::com_ptr<ui::INodeEvents2> sink;
        if (held && SUCCEEDED(held->QueryInterface(ui::IID_INodeEvents2, sink.put_void())) && sink)
            call(sink.get());
    }
}

} // namespace announce_detail

inline void announce_child_inserted(IUnknown* container, IUnknown* child) noexcept {
    announce_detail::each_node_sink(container, [&](ui::INodeEvents2* sink) { sink->Inserted(child); });
}

inline void announce_child_removed(IUnknown* container, IUnknown* child) noexcept {
    announce_detail::each_node_sink(container, [&](ui::INodeEvents2* sink) { sink->Removed(child); });
}

} // namespace panekit
