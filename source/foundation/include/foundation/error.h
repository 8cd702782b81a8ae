// Root of the system's error hierarchy. Errors are thrown by value and caught by reference to `error`; each
// one describes itself into a caller's buffer and copies itself to the heap, together with its cause (the
// inner error). At COM boundaries com::to_hresult and com::check convert between errors and HRESULTs.
//
//     try { ... }
//     catch (const error& e) { return com::to_hresult(e); }
#pragma once

#include <foundation/io/text/write_range.h>
#include <win/types.h>

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

struct error {
    error() = default;
    explicit error(std::unique_ptr<error> cause) : inner(std::move(cause)) {}
    // A copy owns a clone of the source's inner error.
    error(const error& other) : inner(other.inner ? other.inner->clone() : nullptr) {}
    error(error&&) noexcept = default;
    error& operator=(const error& other) {
        if (this != &other)
            inner = other.inner ? other.inner->clone() : nullptr;
        return *this;
    }
    error& operator=(error&&) noexcept = default;
    virtual ~error() = default;

    // Writes the message into buffer, cut to size - 1 characters and always terminated (nothing at all when
    // size is 0). Never throws, except where a derived class says otherwise.
    virtual void describe(WCHAR* buffer, std::size_t size) const = 0;

    // A heap copy of the most derived error with a clone of its inner error; null when memory runs out.
    virtual std::unique_ptr<error> clone() const = 0;

    // The cause of this error, or null.
    std::unique_ptr<error> inner;

protected:
    // The clone of a T, or null when the copy or the clone of its inner error could not be made. A class
    // that derives from error directly implements clone() as `return clone_of(*this);`.
    template <class T>
    static std::unique_ptr<error> clone_of(const T& self) noexcept {
        try {
            std::unique_ptr<error> copy(new (std::nothrow) T(self));
            if (copy && self.inner && !copy->inner)
                return nullptr;
            return copy;
        } catch (...) {
            return nullptr;
        }
    }
};

// Base of an error without fields and with one fixed wide text: T declares
//     static constexpr const WCHAR* text = u"...";
template <class T>
struct static_error_impl : error {
    using error::error;

    void describe(WCHAR* buffer, std::size_t size) const override {
        io::text::write_range out(buffer, size);
        const WCHAR* text = T::text;
        std::size_t length = 0;
        while (text[length])
            ++length;
        out.write(text, length);
    }
    std::unique_ptr<error> clone() const override { return clone_of(static_cast<const T&>(*this)); }
};

// Base of an error with fields: T composes its message from narrow pieces and its fields with
//     void write_message(io::text::write_range& out) const noexcept;
// Every piece is cut at the room left, so describing never throws.
template <class T>
struct error_impl : error {
    using error::error;

    void describe(WCHAR* buffer, std::size_t size) const override {
        io::text::write_range out(buffer, size);
        static_cast<const T&>(*this).write_message(out);
    }
    std::unique_ptr<error> clone() const override { return clone_of(static_cast<const T&>(*this)); }
};

// An error that carries one static wide text (not owned), and optionally the error that caused it. Its
// message is the inner error's message, a line feed, then its own text.
template <class Char>
struct generic_error_t;

template <>
struct generic_error_t<WCHAR> : error {
    explicit generic_error_t(const WCHAR* text) : message(text) {}
    generic_error_t(const WCHAR* text, const error& cause) : error(cause.clone()), message(text) {}
    generic_error_t(const WCHAR* text, std::unique_ptr<error> cause)
        : error(std::move(cause)), message(text) {}

    void describe(WCHAR* buffer, std::size_t size) const override;
    std::unique_ptr<error> clone() const override { return clone_of(*this); }

    const WCHAR* message;
};

using generic_error = generic_error_t<WCHAR>;

// A required pointer (an out-argument, a stream) was null.
struct bad_pointer : static_error_impl<bad_pointer> {
    static constexpr const WCHAR* text = u"Bad pointer";
};

// A state that cannot occur.
struct not_expected : static_error_impl<not_expected> {
    static constexpr const WCHAR* text = u"Catastrophic failure";
};

struct not_implemented : static_error_impl<not_implemented> {
    static constexpr const WCHAR* text = u"Not implemented";
};
