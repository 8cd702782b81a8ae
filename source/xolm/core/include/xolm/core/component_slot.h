// The slot of a model object for the COM component that shows it to clients. Read and written under the
// model lock. The slot holds no reference: the component owns itself and empties the slot when it goes.
#pragma once

#include <win/unknwn.h>

namespace tarnwick {

class component_slot {
public:
    component_slot(const component_slot&) = delete;
    component_slot& operator=(const component_slot&) = delete;

    // Null when the object has no component.
    IUnknown* component() const noexcept { return m_component; }
    // Tells the object when the slot fills (component_attached) or empties (component_detached).
    void set_component(IUnknown* component) noexcept {
        IUnknown* before = m_component;
        m_component = component;
        if (!before && component)
            component_attached();
        else if (before && !component)
            component_detached();
    }

protected:
    component_slot() noexcept = default;
    ~component_slot() = default;

    virtual void component_attached() noexcept {}
    virtual void component_detached() noexcept {}

private:
    IUnknown* m_component = nullptr;
};

} // namespace tarnwick
