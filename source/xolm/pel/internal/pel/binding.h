// The ties between the COM components of the module and the model objects they show: a node (CXolm), a
// transponder (CTransponder), a demodulator (CDemodulator). Each model object is known by its binding (its
// key); CFromTarnwickImpl<T, Binding> finds the component of a model object, creates and attaches one, or
// asks one for an interface, and reports every failure as its _error, whose text names the component class
// and the binding.
#pragma once

#include <xolm/core/global_list.h>
#include <xolm/core/model_access.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/node_key.h>
#include <xolm/core/switching.h>
#include <xolm/core/transponder.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/text/write_range.h>
#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/text.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pel {

// The class names the binding errors give; T::component_name is one of them.
namespace component_names {
inline constexpr const char* xolm = "CXolm";
inline constexpr const char* transponder = "CTransponder";
inline constexpr const char* demodulator = "CDemodulator";
} // namespace component_names

// The internal interface of a component: the implementation object behind an interface pointer of this
// module, with a reference for the caller.
template <class I>
struct object_internal : IUnknown {
    virtual HRESULT GetImplementation(void** object) = 0;

protected:
    ~object_internal() = default;
};

// Answers I (an object_internal) with the object of class T itself.
template <class T, class I>
class object_internal_impl : public I {
public:
    HRESULT GetImplementation(void** object) override {
        if (!object)
            return E_POINTER;
        T* self = static_cast<T*>(this);
        self->GetUnknown()->AddRef();
        *object = self;
        return S_OK;
    }
};

// The text of a binding and the component slot of its model object.
template <class Binding>
struct binding_traits;

// A node: "qx410l-10.1.2.3".
template <>
struct binding_traits<tarnwick::node_key> {
    static void write(io::text::write_range& out, tarnwick::node_key key) noexcept {
        tarnwick::write_node_key(out, key);
    }
    // Under the model lock; the node list's not_found_error when there is no such node.
    static tarnwick::component_slot& slot(tarnwick::node_key key) {
        return *tarnwick::global_list<tarnwick::node::object, tarnwick::node::traits>::get(key);
    }
    static tarnwick::component_slot* find_slot(tarnwick::node_key key) noexcept {
        return tarnwick::global_list<tarnwick::node::object, tarnwick::node::traits>::find(key);
    }
};

// A transponder, by its network id: "7".
template <>
struct binding_traits<std::uint8_t> {
    static void write(io::text::write_range& out, std::uint8_t id) noexcept { out.write(std::uint32_t{id}); }
    static tarnwick::component_slot& slot(std::uint8_t id) {
        return *tarnwick::global_list<tarnwick::transponder::object, tarnwick::transponder::traits>::get(id);
    }
    static tarnwick::component_slot* find_slot(std::uint8_t id) noexcept {
        return tarnwick::global_list<tarnwick::transponder::object, tarnwick::transponder::traits>::find(id);
    }
};

// A device: "qx410l-192.168.0.5, 0, 2" (node, device address, device type). Its component is the device's
// bound object, which the demodulator objects give.
template <>
struct binding_traits<tarnwick::device_key> {
    static void write(io::text::write_range& out, const tarnwick::device_key& key) noexcept {
        tarnwick::write_device_key(out, key);
    }
};

// The longest message a binding error keeps, in characters of the cause's text and in UTF-8 bytes.
inline constexpr std::size_t binding_message_size = 260;

// The cause's text in UTF-8, cut to fewer than binding_message_size bytes on a character boundary.
std::string binding_message(const error& cause);

template <class T, class Binding>
class CFromTarnwickImpl {
public:
    struct _error : error {
        enum : std::uint32_t { no_component = 0, retrieval_failed = 1, construction_failed = 2 };

        _error(std::uint32_t why, Binding key, std::string text = {})
            : kind(why), message(std::move(text)), binding(key) {}

        void describe(WCHAR* buffer, std::size_t size) const override {
            io::text::write_range out(buffer, size);
            switch (kind) {
            case no_component:
                out.write("The ");
                write_subject(out);
                out.write(" does not have a component associated with it.");
                break;
            case retrieval_failed:
                out.write("Retrieval of the pointer for the ");
                write_subject(out);
                out.write(" failed with '");
                write_message(out);
                out.write("'.");
                break;
            case construction_failed:
                out.write("Construct of the ");
                write_subject(out);
                out.write(" failed with '");
                write_message(out);
                out.write("'.");
                break;
            default:
                break;
            }
        }
        std::unique_ptr<error> clone() const override { return clone_of(*this); }

        std::uint32_t kind;
        std::string message;
        Binding binding;

    private:
        void write_subject(io::text::write_range& out) const noexcept {
            out.write(T::component_name);
            out.write(" with the binding ");
            binding_traits<Binding>::write(out, binding);
        }
        void write_message(io::text::write_range& out) const noexcept {
            try {
                const std::u16string text = krx::platform::to_utf16(message);
                out.write(text.data(), text.size());
            } catch (...) {
                out.write(message.c_str());
            }
        }
    };

    [[noreturn]] static void raise_no_component(Binding key) { throw _error(_error::no_component, key); }
    [[noreturn]] static void raise_retrieval_failed(Binding key, const error& cause) {
        throw _error(_error::retrieval_failed, key, binding_message(cause));
    }
    [[noreturn]] static void raise_construction_failed(Binding key, const error& cause) {
        throw _error(_error::construction_failed, key, binding_message(cause));
    }

    // The component of the model object, as its implementation object, into *out (the previous object
    // released, the new one referenced). The model's not_found_error when the object does not exist;
    // _error 0 without a component, 1 when the component does not give its implementation.
    static void get(Binding key, T** out) {
        krx::com::com_ptr<IUnknown> component = take_component(key);
        if (!component)
            raise_no_component(key);
        T* implementation = nullptr;
        try {
            krx::com::com_ptr<typename T::internal_interface> internal;
            com::check(component->QueryInterface(krx::com::uuid_of<typename T::internal_interface>(),
                                                 internal.put_void()));
            void* object = nullptr;
            com::check(internal->GetImplementation(&object));
            implementation = static_cast<T*>(object);
        } catch (const error& e) {
            raise_retrieval_failed(key, e);
        }
        if (*out)
            (*out)->GetUnknown()->Release();
        *out = implementation;
    }

    // A new component for the model object, given its binding (T::bind) and attached to the object's
    // slot, into *out (the previous object released). _error 2 when any step fails; the half-built object
    // is unbound (T::unbind) and destroyed, and the slot keeps what it held.
    static void create(Binding key, T** out) {
        CComObject<T>* made = nullptr;
        try {
            com::check(CComObject<T>::CreateInstance(&made));
            made->AddRef();
            made->bind(key);
            tarnwick::model_guard lock;
            binding_traits<Binding>::slot(key).set_component(made->GetUnknown());
        } catch (const error& e) {
            if (made) {
                made->unbind();
                made->Release();
            }
            raise_construction_failed(key, e);
        }
        if (*out)
            (*out)->GetUnknown()->Release();
        *out = made;
    }

    // The component's answer to QueryInterface for iid. _error 0 when the model object does not exist or
    // has no component; a failed answer is raised as com::error.
    static void query(Binding key, REFIID iid, void** out) {
        krx::com::com_ptr<IUnknown> component;
        {
            tarnwick::model_guard lock;
            tarnwick::component_slot* slot = binding_traits<Binding>::find_slot(key);
            if (slot && slot->component())
                component = krx::com::com_ptr<IUnknown>(slot->component());
        }
        if (!component)
            raise_no_component(key);
        com::check(component->QueryInterface(iid, out));
    }

    // Under the model lock: empties the slot of the model object when it still holds component (the
    // component goes).
    static void detach(Binding key, IUnknown* component) noexcept {
        tarnwick::component_slot* slot = binding_traits<Binding>::find_slot(key);
        if (slot && slot->component() == component)
            slot->set_component(nullptr);
    }

private:
    // The slot's component with a reference taken under the model lock, or null.
    static krx::com::com_ptr<IUnknown> take_component(Binding key) {
        tarnwick::model_guard lock;
        IUnknown* component = binding_traits<Binding>::slot(key).component();
        return krx::com::com_ptr<IUnknown>(component);
    }
};

} // namespace pel
