// Single-subscriber event sources: each holds at most one (object, member) sink; connecting again replaces
// it. The sink's object is not kept alive.
#pragma once

#include <memory>

namespace hlmr {

template <class R, class... A>
class source {
public:
    source() = default;
    source(const source&) = delete;
    source& operator=(const source&) = delete;

    template <class C>
    void connect(C* object, R (C::*member)(A...)) {
        holder_ = std::make_unique<holder_impl<C>>(object, member);
    }
    R fire(A... args) {
        if (!holder_)
            return R();
        return holder_->invoke(args...);
    }
    bool connected() const { return holder_ != nullptr; }

private:
    struct holder {
        virtual ~holder() = default;
        virtual R invoke(A... args) = 0;
    };
    template <class C>
    struct holder_impl final : holder {
        holder_impl(C* o, R (C::*m)(A...)) : object(o), member(m) {}
        R invoke(A... args) override { return (object->*member)(args...); }
        C* object;
        R (C::*member)(A...);
    };
    std::unique_ptr<holder> holder_;
};

using source_v0p = source<void>;
template <class T>
using source_v1p = source<void, T>;
template <class R, class T>
using source_r1p = source<R, T>;
template <class R, class T1, class T2>
using source_r2p = source<R, T1, T2>;

} // namespace hlmr
