// The redundancy mode of a management server and the states of the servers of a redundant group, as the
// object service reports them.
#pragma once

#include <win/types.h>

enum RYN_REDUNDANCY_MODE : LONG {
    RYN_STANDALONE_MODE = 0,
    RYN_PRIMARY_MODE = 1,
    RYN_SECONDARY_MODE = 2,
};

enum RYN_SERVER_STATUS : LONG {
    RYN_STATUS_UNKNOWN = 0,
    RYN_STATUS_DISCONNECTED = 1,
    RYN_STATUS_CONTENTION = 2,
    RYN_STATUS_STANDBY = 3,
    RYN_STATUS_ACTIVE = 4,
};
