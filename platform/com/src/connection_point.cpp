#include <krx/com/detail/advising_scope.h>
#include <win/ocidl.h>
#include <win/threadpool.h>

#include <utility>

namespace krx::com {

namespace {

DWORD run_delivery(LPVOID context) {
    auto* item = static_cast<delivery*>(context);
    item->run();
    delete item;
    return 0;
}

thread_local const advising* t_advising = nullptr;

} // namespace

advising::advising(IUnknown* sink, const IID& events) : m_sink(sink), m_events(events), m_outer(t_advising) {
    t_advising = this;
}

advising::~advising() {
    t_advising = m_outer;
}

const advising* advising::current() {
    return t_advising;
}

namespace detail {

const advising* exchange_advising(const advising* scope) {
    return std::exchange(t_advising, scope);
}

} // namespace detail

bool queue_delivery(delivery* item) {
    if (QueueUserWorkItem(run_delivery, item, WT_EXECUTEDEFAULT))
        return true;
    delete item;
    return false;
}

} // namespace krx::com

namespace {

HRESULT find_connection_point(IUnknown* object, const IID& iid, krx::com::com_ptr<IConnectionPoint>& point) {
    krx::com::com_ptr<IConnectionPointContainer> container;
    HRESULT hr = object->QueryInterface(IID_IConnectionPointContainer, container.put_void());
    if (FAILED(hr))
        return hr;
    return container->FindConnectionPoint(iid, point.put());
}

} // namespace

HRESULT AtlAdvise(IUnknown* pUnkCP, IUnknown* pUnk, const IID& iid, LPDWORD pdw) {
    if (!pUnkCP)
        return E_INVALIDARG;
    krx::com::com_ptr<IConnectionPoint> point;
    HRESULT hr = find_connection_point(pUnkCP, iid, point);
    if (FAILED(hr))
        return hr;
    krx::com::advising scope(pUnk, iid);
    return point->Advise(pUnk, pdw);
}

HRESULT AtlUnadvise(IUnknown* pUnkCP, const IID& iid, DWORD dw) {
    if (!pUnkCP)
        return E_INVALIDARG;
    krx::com::com_ptr<IConnectionPoint> point;
    HRESULT hr = find_connection_point(pUnkCP, iid, point);
    if (FAILED(hr))
        return hr;
    return point->Unadvise(dw);
}
