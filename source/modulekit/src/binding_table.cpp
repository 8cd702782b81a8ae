#include <modulekit/binding_table.h>

#include <foundation/com/error.h>
#include <win/crt_rand.h>

#include <atomic>

namespace krx {

namespace {

void write_text(io::text::write_range& out, const std::u16string& text) {
    out.write(text.c_str(), text.size());
}

} // namespace

std::u16string binding_number_text(std::uint32_t value) {
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return text;
}

namespace {

// The runtime keeps its generator's state per thread, seeded 1 on every new thread: calls are served by
// pool threads that come and go, and each new one drew the same numbers again, so that after about a
// thousand objects made on fresh threads all of its 1000 draws were taken.
std::atomic<unsigned int> g_draws{1};

} // namespace

std::uint32_t draw_binding_number() noexcept {
    unsigned int state = g_draws.load(std::memory_order_relaxed);
    unsigned int next = crt::rand_step(state);
    while (!g_draws.compare_exchange_weak(state, next, std::memory_order_relaxed))
        next = crt::rand_step(state);
    return static_cast<std::uint32_t>(crt::draw_of(next));
}

void seed_binding_numbers(unsigned int seed) noexcept {
    g_draws.store(seed, std::memory_order_relaxed);
}

void raise_no_free_binding() {
    throw generic_error(u"unable to find a free binding value... please try again");
}

void raise_not_bound() {
    ::com::raise(E_UNEXPECTED, nullptr);
}

void binding_in_use::write_message(io::text::write_range& out) const noexcept {
    out.write("Binding value '");
    write_text(out, value);
    out.write("' for a ");
    out.write(class_name);
    out.write("' is already in use.");
}

void instance_limit_exceeded::write_message(io::text::write_range& out) const noexcept {
    out.write("Exceeded limit of ");
    out.write(limit);
    out.write(" ");
    out.write(class_name);
    out.write(" instances.");
}

void binding_not_found::write_message(io::text::write_range& out) const noexcept {
    out.write("A ");
    out.write(class_name);
    out.write(" with the binding value of '");
    write_text(out, value);
    out.write("' was not found.");
}

} // namespace krx
