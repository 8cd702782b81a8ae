// Base of objects that several owners share through an intrusive count. The count starts at 0, so the
// first owner adds its reference; the release that takes it back to 0 deletes the object through its
// virtual destructor. Owners on any threads may add and release at once.
#pragma once

#include <win/synch.h>
#include <win/types.h>

namespace krx {

class shared_object {
public:
    shared_object(const shared_object&) = delete;
    shared_object& operator=(const shared_object&) = delete;

    // Both return the new count.
    LONG add_ref() noexcept { return InterlockedIncrement(&m_references); }
    LONG release() noexcept {
        LONG count = InterlockedDecrement(&m_references);
        if (count == 0)
            delete this;
        return count;
    }

protected:
    shared_object() = default;
    virtual ~shared_object() = default;

private:
    LONG volatile m_references = 0;
};

} // namespace krx
