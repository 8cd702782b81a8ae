// The C runtime's pseudo-random numbers as the Windows runtime draws them: a linear congruential generator
// with state per thread, seeded 1 on every new thread, giving 15-bit results (0 to 32767). The first draw on
// a new thread is 41.
#pragma once

namespace crt {

int rand() noexcept;
void srand(unsigned int seed) noexcept;
// One step of the same generator over a state the caller keeps: the next state, whose draw is
// draw_of(state).
unsigned int rand_step(unsigned int state) noexcept;
inline int draw_of(unsigned int state) noexcept {
    return static_cast<int>(state >> 16 & 0x7FFF);
}

inline constexpr int rand_max = 0x7FFF;

} // namespace crt
