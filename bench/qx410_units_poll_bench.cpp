// One round of status polls of 1,000 QX410L units beside net-snmp's asynchronous GET of the same 23 objects
// per modem (unit_poll_bench.h).
#include <qx410_qx530_unit.h>

#include "unit_poll_bench.h"

int main(int argc, char** argv) {
    return bench_support::run_unit_poll_bench<mibdevice::CQx410LUnit, QX410L_unit_variables,
                                              QX410L_modulator_variables, QX410L_demodulator_variables>(
        argc, argv, "qx410_units_poll_bench", "qx410l");
}
