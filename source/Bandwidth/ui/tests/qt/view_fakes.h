// What the views' tests share: a view site that accepts everything and records nothing, the sinks a fake
// has connected, and a text in task memory as a server hands it out.
#pragma once

#include <panekit/ui.h>
#include <panekit/testing/ui_notimpl.h>
#include <panekit/testing/view_site.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/ocidl.h>

#include <cstring>
#include <string>
#include <vector>

namespace bandwidth_view_testing {

using fake_site = panekit::testing::null_view_site;

// The sinks connected now to object's connection point of iid (an IConnectionPointImpl base), each as I.
template <class I, const IID* iid, class T>
std::vector<krx::com::com_ptr<I>> advised_sinks(T& object) {
    std::vector<krx::com::com_ptr<I>> all;
    object.Lock();
    for (auto& c : static_cast<IConnectionPointImpl<T, iid>&>(object).connections()) {
        krx::com::com_ptr<I> sink;
        c.sink->QueryInterface(*iid, sink.put_void());
        all.push_back(sink);
    }
    object.Unlock();
    return all;
}

inline WCHAR* task_text(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

} // namespace bandwidth_view_testing
