/*
 * Keeps one generator state per thread, starting at 1; rand advances it before drawing, and srand
 * replaces it.
 */
#include <win/crt_rand.h>

#include <cstdint>

namespace crt {

namespace {

thread_local std::uint32_t t_state = 1;

} // namespace

unsigned int rand_step(unsigned int state) noexcept {
    return state * 214013u + 2531011u;
}

int rand() noexcept {
    t_state = rand_step(t_state);
    return draw_of(t_state);
}

void srand(unsigned int seed) noexcept {
    t_state = seed;
}

} // namespace crt
