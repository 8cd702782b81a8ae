// One round of status polls of 1,000 RT3180 units beside net-snmp's asynchronous GET of the same 61 objects
// per modem (unit_poll_bench.h).
#include <rt3180_unit.h>

#include "unit_poll_bench.h"

int main(int argc, char** argv) {
    return bench_support::run_unit_poll_bench<mibdevice::CRt3180PlainUnit, RT3180_unit_variables,
                                              RT3180_modulator_variables, RT3180_demodulator_variables>(
        argc, argv, "rt3180_poll_bench", "rt3180");
}
