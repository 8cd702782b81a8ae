// The status of a circuit channel as the circuit manager reports it.
#pragma once

enum TRUNKWISE_CHANNEL_STATUS : int {
    TRUNKWISE_STATUS_UNKNOWN = 0,
    TRUNKWISE_STATUS_IDLE = 1,
    TRUNKWISE_STATUS_BUSY = 2,
    TRUNKWISE_STATUS_ACTIVE = 3,
    TRUNKWISE_STATUS_SETUP_FAILED = 4,
    TRUNKWISE_STATUS_TAKEDOWN_FAILED = 5,
};
