// Sends one file to a unit: control exchange, a paced stream of blocks, and status exchanges that bring
// back the blocks the unit is missing until it lists none.
#pragma once

#include "channel.h"

#include <flowcast2/flowcast2.h>

namespace flow_cast {

class putter : public channel {
public:
    putter(unsigned unit_address, unsigned rate, const char* remote_name, flowcast2::input& source,
           flowcast2::progress* observer, HANDLE cancel_event, timing& clock);

    // The whole put; throws flow_cast::error or flow_cast::mcm_error, and whatever the source or the
    // observer throws.
    void run();

private:
    void transfer();
    std::uint32_t step();
    void send_block(std::uint32_t index);
    void status_exchange();

    std::uint64_t m_frequency = 0;
    std::uint64_t m_next_send = 0;
    std::uint16_t m_transfer_id = 0;
    // The number of table entries that are not 0, and no entry below m_lowest_unsent is 0.
    std::uint32_t m_sent = 0;
    std::uint32_t m_lowest_unsent = 0;
    flowcast2::input& m_source;
    flowcast2::progress* m_observer;
};

} // namespace flow_cast
