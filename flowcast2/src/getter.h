// Fetches one file from a unit: control exchange, go-ahead, then blocks stored into the sink as they come,
// answering the unit's status queries and prompting a silent unit with the list of missing blocks.
#pragma once

#include "channel.h"

#include <flowcast2/flowcast2.h>

namespace flow_cast {

class getter : public channel {
public:
    getter(unsigned unit_address, unsigned rate, const char* remote_name, flowcast2::output& sink,
           flowcast2::progress* observer, HANDLE cancel_event, timing& clock);

    // The whole get; throws flow_cast::error or flow_cast::mcm_error, and whatever the sink or the
    // observer throws.
    void run();

    // Prompts in a row that bring nothing before the get fails with a timeout.
    static constexpr unsigned max_unanswered_prompts = 3;

private:
    void transfer();
    void step();
    void send_missing_list();

    std::uint16_t m_transfer_id = 0;
    unsigned m_unanswered_prompts = 0;
    flowcast2::output& m_sink;
    flowcast2::progress* m_observer;
};

} // namespace flow_cast
