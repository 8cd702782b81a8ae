/*
 * Checks the arguments, builds a putter or getter on the stack and drives it through open, run and
 * close in that order. The engines' own two exception types end here and leave as
 * flowcast2::error; whatever else the caller's source, sink or observer throws passes through
 * unchanged.
 */
#include "transfer.h"

#include "getter.h"
#include "putter.h"

namespace flow_cast {

namespace {

// A rate of 0 would divide the pacing by zero, and a get would ask the unit to send at 0 kbit/s: both are
// refused before anything is sent.
void check_arguments(unsigned rate, const char* remote_name) {
    if (rate == 0)
        throw flowcast2::error(flowcast2::error::unspecified, "The data rate is 0");
    if (!remote_name)
        throw flowcast2::error(flowcast2::error::unspecified, "No remote file name");
}

template <typename Engine>
void run(Engine& engine) {
    try {
        engine.open();
        engine.run();
        engine.close();
    } catch (const mcm_error& refusal) {
        // Only a refusal by the unit carries a text; the other engine failures leave with a null
        // one.
        throw flowcast2::error(flowcast2::error::server, refusal.text.c_str());
    } catch (const error& failure) {
        throw flowcast2::error(translate(failure.code), nullptr);
    }
}

} // namespace

// The enum keyword is needed because error also has a data member called code, which hides the
// type's name.
enum flowcast2::error::code translate(std::int32_t code) {
    // A status query left unanswered fails with 21 and becomes a timeout, while a bad missing
    // list, 22 or 23, falls to unspecified.
    switch (code) {
    case 2:
        return flowcast2::error::out_of_memory;
    case 17:
    case 21:
        return flowcast2::error::timeout;
    case 19:
    case 20:
    case 24:
        return flowcast2::error::protocol;
    default:
        return flowcast2::error::unspecified;
    }
}

void run_put(unsigned unit_address, unsigned rate, const char* remote_name, flowcast2::input& source,
             flowcast2::progress* observer, HANDLE cancel_event, timing& clock) {
    check_arguments(rate, remote_name);
    putter engine(unit_address, rate, remote_name, source, observer, cancel_event, clock);
    run(engine);
}

void run_get(unsigned unit_address, unsigned rate, const char* remote_name, flowcast2::output& sink,
             flowcast2::progress* observer, HANDLE cancel_event, timing& clock) {
    check_arguments(rate, remote_name);
    getter engine(unit_address, rate, remote_name, sink, observer, cancel_event, clock);
    run(engine);
}

} // namespace flow_cast
