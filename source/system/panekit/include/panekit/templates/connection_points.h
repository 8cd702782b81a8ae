// The connection points of the ui events, counting their clients or plain.
#pragma once

#include <panekit/templates/detail.h>

// ---------------------------------------------------------------------------------------------------------
// Connection points

// The connection counter of all counting points of one T, and the hooks that run when it goes from 0 to
// 1 (before it is raised) and from 1 to 0 (after it is lowered), and at no other change.
template <class T>
class ProxyIConnectionPointBase {
public:
    LONG connection_count() const noexcept { return m_connections; }

    void on_first_connection() {}
    void on_last_connection() {}

    LONG m_connections = 0;
};

// A connection point that counts its clients in T's ProxyIConnectionPointBase. A hook's error is dropped
// with a trace: the client is connected all the same.
template <class T, const IID* piid, class CDV = CComDynamicUnkArray>
class ProxyIConnectionPointImpl : public IConnectionPointImpl<T, piid, CDV> {
    using base = IConnectionPointImpl<T, piid, CDV>;

public:
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
        return com::guarded([&]() -> HRESULT {
            if (cookie)
                *cookie = 0;
            if (!sink || !cookie)
                return E_POINTER;
            HRESULT hr = base::Advise(sink, cookie);
            if (FAILED(hr))
                return hr;
            T* owner = static_cast<T*>(this);
            ProxyIConnectionPointBase<T>& counter = *owner;
            if (counter.m_connections == 0)
                com::ignore_errors([&] { owner->on_first_connection(); });
            ++counter.m_connections;
            return S_OK;
        });
    }

    HRESULT Unadvise(DWORD cookie) override {
        return com::guarded([&]() -> HRESULT {
            HRESULT hr = base::Unadvise(cookie);
            if (FAILED(hr))
                return hr;
            T* owner = static_cast<T*>(this);
            ProxyIConnectionPointBase<T>& counter = *owner;
            if (--counter.m_connections == 0)
                com::ignore_errors([&] { owner->on_last_connection(); });
            return S_OK;
        });
    }
};

// The firing operations of the ui events over a connection point TPoint of T: counting
// (ProxyIConnectionPointImpl, the CProxy... names) or plain (IConnectionPointImpl).
template <class T, class TPoint>
class CItemStatusEventsImpl : public TPoint {
public:
    void fire_StatusChanged(IUnknown* source, LONG status) {
        panekit::templates_detail::fire_each<ui::IItemStatusEvents>(
            *this, ui::IID_IItemStatusEvents,
            [&](ui::IItemStatusEvents* s) { s->StatusChanged(source, status); });
    }
    void fire_ColumnChanged(IUnknown* source, ULONG column) {
        panekit::templates_detail::fire_each<ui::IItemStatusEvents>(
            *this, ui::IID_IItemStatusEvents,
            [&](ui::IItemStatusEvents* s) { s->ColumnChanged(source, column); });
    }
};

template <class T, class TPoint>
class CInformationEventsImpl : public TPoint {
public:
    void fire_NameChanged(IUnknown* source, DWORD kind) {
        panekit::templates_detail::fire_each<ui::IInformationEvents>(
            *this, ui::IID_IInformationEvents,
            [&](ui::IInformationEvents* s) { s->NameChanged(source, kind); });
    }
    void fire_IconChanged(IUnknown* source, DWORD flags) {
        panekit::templates_detail::fire_each<ui::IInformationEvents>(
            *this, ui::IID_IInformationEvents,
            [&](ui::IInformationEvents* s) { s->IconChanged(source, flags); });
    }
};

template <class T, class TPoint>
class CNodeEvents2Impl : public TPoint {
public:
    void fire_Inserted(IUnknown* child) {
        panekit::templates_detail::fire_each<ui::INodeEvents2>(
            *this, ui::IID_INodeEvents2, [&](ui::INodeEvents2* s) { s->Inserted(child); });
    }
    void fire_Removed(IUnknown* child) {
        panekit::templates_detail::fire_each<ui::INodeEvents2>(
            *this, ui::IID_INodeEvents2, [&](ui::INodeEvents2* s) { s->Removed(child); });
    }
};

template <class T, class CDV = CComDynamicUnkArray>
using CProxyItemStatusEvents =
    CItemStatusEventsImpl<T, ProxyIConnectionPointImpl<T, &ui::IID_IItemStatusEvents, CDV>>;
template <class T, class CDV = CComDynamicUnkArray>
using CProxyInformationEvents =
    CInformationEventsImpl<T, ProxyIConnectionPointImpl<T, &ui::IID_IInformationEvents, CDV>>;
template <class T, class CDV = CComDynamicUnkArray>
using CProxyNodeEvents2 = CNodeEvents2Impl<T, ProxyIConnectionPointImpl<T, &ui::IID_INodeEvents2, CDV>>;
// The plain form: no counter, no hooks.
template <class T, class CDV = CComDynamicUnkArray>
using CItemStatusEvents = CItemStatusEventsImpl<T, IConnectionPointImpl<T, &ui::IID_IItemStatusEvents, CDV>>;
