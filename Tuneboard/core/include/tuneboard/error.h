// The editors' own error hierarchy, in narrow text. Errors are thrown by value and caught as
// tuneboard::error; describe() renders one into a caller's buffer (260 characters by convention).
//
//     try { read_line(...); }
//     catch (const tuneboard::error& e) { char text[260]; e.describe(text, sizeof text); }
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tuneboard {

inline constexpr int message_size = 260;

class error {
public:
    error() = default;
    explicit error(std::unique_ptr<error> cause) : inner(std::move(cause)) {}
    // A copy owns a clone of the source's inner error.
    error(const error& other) : inner(other.inner ? other.inner->clone() : nullptr) {}
    error& operator=(const error& other) {
        if (this != &other)
            inner = other.inner ? other.inner->clone() : nullptr;
        return *this;
    }
    error(error&&) noexcept = default;
    error& operator=(error&&) noexcept = default;
    virtual ~error() = default;

    // Writes the text, at most length - 1 characters, always terminated; nothing when length < 1.
    virtual void describe(char* buffer, int length) const = 0;
    virtual std::unique_ptr<error> clone() const = 0;

    // The whole text (as describe into a 260-character buffer).
    std::string text() const;

    std::unique_ptr<error> inner;
};

// A fixed message. With an inner error the inner text comes first, its final "." turned into a line feed
// (or a line feed appended), then the own message cut to the room left.
class generic_error : public error {
public:
    explicit generic_error(const char* static_text) : m_message(static_text) {}
    generic_error(const char* static_text, const error& cause)
        : error(cause.clone()), m_message(static_text) {}
    void describe(char* buffer, int length) const override;
    std::unique_ptr<error> clone() const override { return std::make_unique<generic_error>(*this); }
    const char* message() const noexcept { return m_message; }

private:
    const char* m_message;
};

// A message composed at the throw ("X: Unrecognized option.", range messages naming a key); described
// like generic_error.
class text_error : public error {
public:
    explicit text_error(std::string text) : m_message(std::move(text)) {}
    text_error(std::string text, const error& cause) : error(cause.clone()), m_message(std::move(text)) {}
    void describe(char* buffer, int length) const override;
    std::unique_ptr<error> clone() const override { return std::make_unique<text_error>(*this); }

private:
    std::string m_message;
};

// "Text string exceeds maximum field width by %d character(s)."
class string_length_error : public error {
public:
    explicit string_length_error(std::int32_t excess) : m_excess(excess) {}
    void describe(char* buffer, int length) const override;
    std::unique_ptr<error> clone() const override { return std::make_unique<string_length_error>(*this); }
    std::int32_t excess() const noexcept { return m_excess; }

private:
    std::int32_t m_excess;
};

// "<text, at most 300 characters>: Unrecognized option."
[[noreturn]] void raise_unrecognized(std::string_view text);

// Runs f and raises a failure of the foundation's number type (decimal) as a generic_error with the same
// text; the editors see only their own errors.
template <class F>
decltype(auto) with_editor_errors(F&& f);

namespace detail {
[[noreturn]] void reraise_foundation_error();
}

template <class F>
decltype(auto) with_editor_errors(F&& f) {
    try {
        return f();
    } catch (const tuneboard::error&) {
        throw;
    } catch (...) {
        detail::reraise_foundation_error();
    }
}

} // namespace tuneboard
