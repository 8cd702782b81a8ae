// Intrusively counted objects of the scene and their smart pointer.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace hlmr {

class object {
public:
    virtual ~object() = default;
    // Ends the object's life; called by release at zero.
    virtual void destroy() { delete this; }
};

class referenced : public object {
public:
    // Returns the new count. A caller that takes a reference by hand owes one release for it.
    virtual std::int32_t add_ref() = 0;
    // The new count; 0 when the object was destroyed.
    virtual std::int32_t release() = 0;
};

template <class Base = referenced>
class referenced_impl : public Base {
public:
    std::int32_t add_ref() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // fetch_sub yields the count before the subtraction, hence the extra - 1. The acquire-release
    // order makes writes by threads that released earlier visible to the thread that destroys the
    // object.
    std::int32_t release() override {
        std::int32_t now = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (now != 0)
            return now;
        // The object may be gone after this call, so the result is a literal 0 and no member is
        // read again.
        this->destroy();
        return 0;
    }
    std::int32_t count() const { return count_.load(std::memory_order_relaxed); }

private:
    // Starts at zero: the first ref_ptr to take a new object raises it to 1, and that pointer's
    // release destroys the object if no one else holds it.
    std::atomic<std::int32_t> count_{0};
};

[[noreturn]] inline void throw_null_reference() {
    throw std::runtime_error("attempt to use NULL referenced pointer");
}

// Holds one reference on a non-null T.
template <class T>
class ref_ptr {
public:
    ref_ptr() = default;
    ref_ptr(T* p) { assign(p); }
    ref_ptr(const ref_ptr& o) { assign(o.p_); }
    // Takes over the source's reference, so the count stays as it was and the source ends up
    // empty.
    ref_ptr(ref_ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <class U>
    ref_ptr(const ref_ptr<U>& o) {
        assign(o.get());
    }
    ~ref_ptr() {
        if (p_)
            p_->release();
    }
    ref_ptr& operator=(T* p) {
        assign(p);
        return *this;
    }
    ref_ptr& operator=(const ref_ptr& o) {
        assign(o.p_);
        return *this;
    }
    ref_ptr& operator=(ref_ptr&& o) noexcept {
        if (this != &o) {
            // The old object is released last, when both pointers already have their final values,
            // because its destruction can run arbitrary code.
            T* old = p_;
            p_ = o.p_;
            o.p_ = nullptr;
            if (old)
                old->release();
        }
        return *this;
    }

    T* get() const { return p_; }
    T& operator*() const {
        if (!p_)
            throw_null_reference();
        return *p_;
    }
    T* operator->() const {
        if (!p_)
            throw_null_reference();
        return p_;
    }
    explicit operator bool() const { return p_ != nullptr; }

private:
    void assign(T* p) {
        // Assigning the pointer already held leaves the count alone; releasing first could destroy
        // the object when this is its sole reference.
        if (p == p_)
            return;
        T* old = p_;
        p_ = p;
        if (old)
            old->release();
        if (p_)
            p_->add_ref();
    }

    T* p_ = nullptr;
};

} // namespace hlmr
