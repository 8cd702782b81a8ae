// The identifier texts of every record, and their build under the site's enterprise number.
#include <mibdevice/identifiers.h>

#include <win/error.h>
#include <modulekit/enterprise_number.h>

#include <stdexcept>

namespace mibdevice {

namespace {

// QX520L unit
constexpr std::array<field_arcs, qx520l_unit::count> qx520l_unit_fields{{
    {"21.1.2.1.0", false}, {"21.1.2.2.0", false}, {"21.1.2.3.0", false}, {"21.1.2.4.0", true},
    {"21.1.2.5.0", true},  {"21.1.2.6.0", true},  {"21.1.2.7.0", true},  {"21.1.2.8.0", false},
    {"21.1.5.8.0", true},  {"21.1.5.9.0", true},  {"21.1.5.16.0", true}, {"21.1.6.1.0", true},
    {"21.1.6.2.0", true},  {"21.1.6.3.0", true},  {"21.1.6.4.0", true},  {"21.1.7.1.0", true},
    {"21.1.7.2.0", true},  {"21.1.7.3.0", false}, {"21.1.8.4.0", false}, {"21.1.8.6.0", false},
    {"21.1.8.7.0", false},
}};

// QX520L modulator
constexpr std::array<field_arcs, qx520l_modulator::count> qx520l_modulator_fields{{
    {"21.1.3.1.0", true},
    {"21.1.3.2.0", true},
    {"21.1.3.3.0", true},
    {"21.1.3.4.0", true},
    {"21.1.3.5.0", true},
    {"21.1.3.6.0", true},
    {"21.1.3.7.0", true},
    {"21.1.3.8.0", true},
    {"21.1.3.9.0", true},
    {"21.1.3.10.0", true},
    {"21.1.3.11.0", true},
    {"21.1.5.1.0", true},
    {"21.1.5.3.0", true},
    {"21.1.5.5.0", true},
    {"21.1.5.10.0", true},
    {"21.1.5.12.0", true},
    {"21.1.5.17.0", true},
    {"21.1.7.4.0", false},
}};

// QX520L demodulator
constexpr std::array<field_arcs, qx520l_demodulator::count> qx520l_demodulator_fields{{
    {"21.1.4.1.0", true},  {"21.1.4.2.0", true},  {"21.1.4.3.0", true},  {"21.1.4.4.0", true},
    {"21.1.4.5.0", true},  {"21.1.4.6.0", true},  {"21.1.4.7.0", true},  {"21.1.4.8.0", true},
    {"21.1.4.9.0", true},  {"21.1.4.10.0", true}, {"21.1.4.11.0", true}, {"21.1.5.2.0", true},
    {"21.1.5.4.0", true},  {"21.1.5.6.0", true},  {"21.1.5.7.0", true},  {"21.1.5.11.0", true},
    {"21.1.5.13.0", true}, {"21.1.5.18.0", true}, {"21.1.8.1.0", false}, {"21.1.8.2.0", false},
    {"21.1.8.3.0", false}, {"21.1.8.5.0", false},
}};

// QX520L up converter
constexpr std::array<field_arcs, qx520l_up_converter::count> qx520l_up_converter_fields{{
    {"21.1.6.9.0", false},
    {"21.1.6.16.0", false},
    {"21.1.6.17.0", false},
    {"21.1.6.18.0", false},
    {"21.1.6.19.0", false},
    {"21.1.6.20.0", false},
    {"21.1.6.21.0", false},
    {"21.1.6.22.0", false},
    {"21.1.6.23.0", false},
    {"21.1.6.24.0", false},
    {"21.1.8.8.0", false},
    {"21.1.8.9.0", false},
    {"21.1.8.10.0", false},
    {"21.1.8.11.0", false},
    {"21.1.8.12.0", false},
    {"21.1.8.13.0", false},
    {"21.1.8.14.0", false},
    {"21.1.8.15.0", false},
}};

// QX520L down converter
constexpr std::array<field_arcs, qx520l_down_converter::count> qx520l_down_converter_fields{{
    {"21.1.6.10.0", false},
    {"21.1.6.11.0", false},
    {"21.1.6.12.0", false},
    {"21.1.6.13.0", false},
    {"21.1.6.14.0", false},
}};

// QX520I unit
constexpr std::array<field_arcs, qx520i_unit::count> qx520i_unit_fields{{
    {"18.1.1.1.0", false}, {"18.1.1.2.0", false}, {"18.1.1.3.0", false}, {"18.1.1.4.0", true},
    {"18.1.1.5.0", true},  {"18.1.1.6.0", true},  {"18.1.1.7.0", true},  {"18.1.1.8.0", false},
    {"18.1.4.1.0", true},  {"18.1.4.9.0", true},  {"18.1.4.10.0", true}, {"18.1.4.17.0", true},
    {"18.1.5.1.0", true},  {"18.1.5.2.0", true},  {"18.1.5.3.0", true},  {"18.1.5.4.0", true},
    {"18.1.6.1.0", true},  {"18.1.6.2.0", true},  {"18.1.6.3.0", false}, {"18.1.7.4.0", false},
    {"18.1.7.6.0", false}, {"18.1.7.7.0", false},
}};

// QX520I modulator
constexpr std::array<field_arcs, qx520i_modulator::count> qx520i_modulator_fields{{
    {"18.1.2.1.0", true},
    {"18.1.2.2.0", true},
    {"18.1.2.3.0", true},
    {"18.1.2.4.0", true},
    {"18.1.2.5.0", true},
    {"18.1.2.6.0", true},
    {"18.1.2.7.0", true},
    {"18.1.2.8.0", true},
    {"18.1.2.9.0", true},
    {"18.1.2.10.0", true},
    {"18.1.2.11.0", true},
    {"18.1.4.2.0", true},
    {"18.1.4.4.0", true},
    {"18.1.4.6.0", true},
    {"18.1.4.11.0", true},
    {"18.1.4.13.0", true},
    {"18.1.4.18.0", true},
    {"18.1.6.4.0", false},
}};

// QX520I demodulator
constexpr std::array<field_arcs, qx520i_demodulator::count> qx520i_demodulator_fields{{
    {"18.1.3.1.0", true},  {"18.1.3.2.0", true},  {"18.1.3.3.0", true},  {"18.1.3.4.0", true},
    {"18.1.3.5.0", true},  {"18.1.3.6.0", true},  {"18.1.3.7.0", true},  {"18.1.3.8.0", true},
    {"18.1.3.9.0", true},  {"18.1.3.10.0", true}, {"18.1.3.11.0", true}, {"18.1.4.3.0", true},
    {"18.1.4.5.0", true},  {"18.1.4.7.0", true},  {"18.1.4.8.0", true},  {"18.1.4.12.0", true},
    {"18.1.4.14.0", true}, {"18.1.4.19.0", true}, {"18.1.7.1.0", false}, {"18.1.7.2.0", false},
    {"18.1.7.3.0", false}, {"18.1.7.5.0", false},
}};

// QX410L and QX410I unit
constexpr std::array<field_arcs, qx410_unit::count> qx410_unit_fields{{
    {"24.1.1.2.2.0", false},  {"24.1.1.2.1.0", false},  {"24.1.1.1.1.0", false},  {"24.1.1.2.6.0", false},
    {"24.1.1.6.4.1.0", true}, {"24.1.1.1.2.0", false},  {"24.1.6.5.1.0", false},  {"24.1.2.7.8.0", true},
    {"24.1.1.2.4.0", false},  {"24.1.1.2.5.0", false},  {"24.1.1.2.8.0", false},  {"24.1.1.3.1.0", false},
    {"24.1.2.5.1.0", true},   {"24.1.2.4.1.0", true},   {"24.1.2.4.2.1.0", true}, {"24.1.2.4.2.2.0", true},
    {"24.1.2.5.3.1.0", true}, {"24.1.4.1.0", true},     {"24.1.5.2.0", true},     {"24.1.5.1.0", true},
    {"24.1.2.1.1.0", true},   {"24.1.2.1.2.0", true},   {"24.1.2.1.4.0", false},  {"24.1.2.1.3.0", true},
    {"24.1.2.1.6.1.0", true}, {"24.1.2.1.6.2.0", true}, {"24.1.2.1.6.3.0", true}, {"24.1.2.1.6.4.0", true},
    {"24.1.3.1.1.0", false},
}};

// QX410L and QX410I modulator
constexpr std::array<field_arcs, qx410_modulator::count> qx410_modulator_fields{{
    {"24.1.2.2.4.0", true},
    {"24.1.2.2.11.0", true},
    {"24.1.2.2.1.0", true},
    {"24.1.2.2.6.0", true},
    {"24.1.2.2.10.0", true},
    {"24.1.2.5.2.1.0", true},
    {"24.1.2.2.2.0", true},
    {"24.1.2.2.4.0", true},
    {"24.1.2.2.5.0", true},
    {"24.1.2.2.3.0", true},
    {"24.1.2.2.9.0", true},
    {"24.1.2.2.11.0", true},
    {"24.1.3.5.1.0", false},
    {"24.1.3.5.2.0", false},
    {"24.1.3.1.2.0", false},
    {"24.1.2.7.3.0", true},
    {"24.1.2.7.1.0", true},
    {"24.1.2.7.2.0", true},
}};

// QX410L and QX410I demodulator
constexpr std::array<field_arcs, qx410_demodulator::count> qx410_demodulator_fields{{
    {"24.1.3.2.5.0", false},
    {"24.1.3.2.3.0", false},
    {"24.1.2.7.4.0", true},
    {"24.1.2.7.5.0", true},
    {"24.1.2.3.1.0", true},
    {"24.1.2.3.7.0", true},
    {"24.1.2.3.11.0", true},
    {"24.1.2.3.6.0", true},
    {"24.1.3.2.4.0", false},
    {"24.1.2.3.2.0", true},
    {"24.1.2.3.4.0", true},
    {"24.1.2.3.4.0", true},
    {"24.1.2.3.5.0", true},
    {"24.1.2.3.3.0", true},
    {"24.1.2.3.10.0", true},
    {"24.1.2.3.8.0", true},
    {"24.1.3.1.3.0", false},
}};

// RT3180 unit
constexpr std::array<field_arcs, rt3180_unit::count> rt3180_unit_fields{{
    {"28.1.1.1.1.0", false},    {"28.1.1.1.2.0", false},    {"28.1.1.2.1.0", false},
    {"28.1.1.2.2.0", false},    {"28.1.1.2.3.0", false},    {"28.1.1.2.4.0", false},
    {"28.1.1.2.5.0", false},    {"28.1.1.2.6.0", false},    {"28.1.1.2.7.0", false},
    {"28.1.1.2.8.0", false},    {"28.1.1.2.9.0", false},    {"28.1.1.2.10.0", false},
    {"28.1.1.2.11.0", false},   {"28.1.1.2.12.0", false},   {"28.1.1.3.1.0", false},
    {"28.1.6.5.1.0", false},    {"28.1.6.5.2.0", true},     {"28.1.6.2.1.0", true},
    {"28.1.6.2.2.0", true},     {"28.1.6.4.1.0", true},     {"28.1.2.1.1.0", true},
    {"28.1.2.1.2.0", true},     {"28.1.2.1.3.0", true},     {"28.1.2.5.1.0", true},
    {"28.1.2.8.1.0", true},     {"28.1.2.6.1.1.0", true},   {"28.1.2.6.1.2.0", true},
    {"28.1.2.6.1.3.0", true},   {"28.1.2.6.1.4.0", true},   {"28.1.2.6.1.5.0", true},
    {"28.1.2.3.21.0", true},    {"28.1.2.4.23.0", true},    {"28.1.2.7.1.0", true},
    {"28.1.2.7.2.0", true},     {"28.1.2.7.3.0", true},     {"28.1.2.7.4.0", true},
    {"28.1.2.7.5.0", true},     {"28.1.2.7.6.0", true},     {"28.1.2.7.7.0", true},
    {"28.1.2.7.8.0", true},     {"28.1.2.7.9.0", true},     {"28.1.2.7.10.0", true},
    {"28.1.2.7.11.0", true},    {"28.1.6.1.1.0", true},     {"28.1.4.1.0", true},
    {"28.1.4.2.0", true},       {"28.1.5.1.0", true},       {"28.1.5.2.0", true},
    {"28.1.2.9.1.0", true},     {"28.1.2.9.2.0", true},     {"28.1.2.9.3.0", true},
    {"28.1.2.9.4.0", true},     {"28.1.2.9.5.0", true},     {"28.1.3.6.1.0", false},
    {"28.1.3.6.2.0", false},    {"28.1.3.7.1.0", false},    {"28.1.3.2.1.2.0", false},
    {"28.1.3.2.1.3.0", false},  {"28.1.3.2.1.4.0", false},  {"28.1.3.2.1.5.0", false},
    {"28.1.3.2.1.6.0", false},  {"28.1.3.2.1.7.0", false},  {"28.1.3.2.1.8.0", false},
    {"28.1.3.2.1.9.0", false},  {"28.1.3.2.1.10.0", false}, {"28.1.3.2.1.11.0", false},
    {"28.1.3.2.1.12.0", false}, {"28.1.3.2.1.13.0", false}, {"28.1.3.2.1.14.0", false},
    {"28.1.3.2.1.15.0", false}, {"28.1.3.2.1.16.0", false}, {"28.1.3.2.1.17.0", false},
    {"28.1.3.2.1.18.0", false}, {"28.1.3.2.1.19.0", false}, {"28.1.3.2.1.20.0", false},
    {"28.1.3.2.1.21.0", false}, {"28.1.3.2.1.22.0", false},
}};

// RT3180 modulator
constexpr std::array<field_arcs, rt3180_modulator::count> rt3180_modulator_fields{{
    {"28.1.2.3.2.0", true},    {"28.1.2.3.7.0", true},    {"28.1.2.3.8.0", true},
    {"28.1.2.3.9.0", true},    {"28.1.2.3.10.0", true},   {"28.1.2.3.12.0", true},
    {"28.1.2.3.14.0", true},   {"28.1.2.3.15.0", true},   {"28.1.2.3.16.0", true},
    {"28.1.2.3.17.0", true},   {"28.1.2.3.18.0", true},   {"28.1.2.3.19.0", true},
    {"28.1.2.3.1.0", true},    {"28.1.2.3.3.0", true},    {"28.1.2.3.4.0", true},
    {"28.1.2.3.5.0", true},    {"28.1.2.3.6.0", true},    {"28.1.2.3.11.0", true},
    {"28.1.2.3.13.0", true},   {"28.1.2.3.20.0", true},   {"28.1.3.2.2.2.0", false},
    {"28.1.3.2.2.3.0", false}, {"28.1.3.2.2.4.0", false}, {"28.1.3.2.2.5.0", false},
    {"28.1.3.2.2.6.0", false}, {"28.1.3.2.2.7.0", false}, {"28.1.3.2.2.8.0", false},
    {"28.1.3.2.2.9.0", false},
}};

// RT3180 demodulator
constexpr std::array<field_arcs, rt3180_demodulator::count> rt3180_demodulator_fields{{
    {"28.1.2.4.2.0", true},     {"28.1.2.4.7.0", true},     {"28.1.2.4.8.0", true},
    {"28.1.2.4.9.0", true},     {"28.1.2.4.10.0", true},    {"28.1.2.4.12.0", true},
    {"28.1.2.4.13.0", true},    {"28.1.2.4.14.0", true},    {"28.1.2.4.15.0", true},
    {"28.1.2.4.16.0", true},    {"28.1.2.4.17.0", true},    {"28.1.2.4.18.0", true},
    {"28.1.2.4.19.0", true},    {"28.1.2.4.20.0", true},    {"28.1.2.4.21.0", true},
    {"28.1.2.4.22.0", true},    {"28.1.2.4.1.0", true},     {"28.1.2.4.3.0", true},
    {"28.1.2.4.4.0", true},     {"28.1.2.4.5.0", true},     {"28.1.2.4.6.0", true},
    {"28.1.2.4.11.0", true},    {"28.1.3.2.3.2.0", false},  {"28.1.3.2.3.3.0", false},
    {"28.1.3.2.3.4.0", false},  {"28.1.3.2.3.5.0", false},  {"28.1.3.2.3.6.0", false},
    {"28.1.3.2.3.7.0", false},  {"28.1.3.2.3.8.0", false},  {"28.1.3.2.3.9.0", false},
    {"28.1.3.2.3.10.0", false}, {"28.1.3.2.3.11.0", false}, {"28.1.3.2.3.12.0", false},
    {"28.1.3.2.3.13.0", false}, {"28.1.3.2.3.14.0", false}, {"28.1.3.3.1.0", false},
    {"28.1.3.3.2.0", false},    {"28.1.3.3.3.0", false},    {"28.1.3.3.4.0", false},
    {"28.1.3.3.5.0", false},
}};

// RT3180A unit
constexpr std::array<field_arcs, rt3180a_unit::count> rt3180a_unit_fields{{
    {"47.1.1.1.1.0", false},    {"47.1.1.1.2.0", false},    {"47.1.1.2.1.0", false},
    {"47.1.1.2.2.0", false},    {"47.1.1.2.3.0", false},    {"47.1.1.2.4.0", false},
    {"47.1.1.2.5.0", false},    {"47.1.1.2.6.0", false},    {"47.1.1.2.7.0", false},
    {"47.1.1.2.8.0", false},    {"47.1.1.2.9.0", false},    {"47.1.1.2.10.0", false},
    {"47.1.1.2.11.0", false},   {"47.1.1.3.1.0", false},    {"47.1.6.5.1.0", false},
    {"47.1.6.5.2.0", true},     {"47.1.6.2.1.0", true},     {"47.1.6.2.2.0", true},
    {"47.1.6.4.1.0", true},     {"47.1.2.1.1.0", true},     {"47.1.2.1.2.0", true},
    {"47.1.2.1.3.0", true},     {"47.1.2.5.1.0", true},     {"47.1.2.8.1.0", true},
    {"47.1.2.6.1.1.0", true},   {"47.1.2.6.1.2.0", true},   {"47.1.2.6.1.3.0", true},
    {"47.1.2.6.1.4.0", true},   {"47.1.2.6.1.5.0", true},   {"47.1.2.3.21.0", true},
    {"47.1.2.4.23.0", true},    {"47.1.2.7.1.0", true},     {"47.1.2.7.2.0", true},
    {"47.1.2.7.3.0", true},     {"47.1.2.7.4.0", true},     {"47.1.2.7.5.0", true},
    {"47.1.2.7.6.0", true},     {"47.1.2.7.7.0", true},     {"47.1.2.7.8.0", true},
    {"47.1.2.7.9.0", true},     {"47.1.2.7.10.0", true},    {"47.1.2.7.11.0", true},
    {"47.1.2.7.12.0", true},    {"47.1.2.7.13.0", true},    {"47.1.2.7.14.0", true},
    {"47.1.2.7.15.0", true},    {"47.1.2.7.16.0", true},    {"47.1.6.1.1.0", true},
    {"47.1.4.1.0", true},       {"47.1.4.2.0", true},       {"47.1.5.1.0", true},
    {"47.1.5.2.0", true},       {"47.1.3.8.1.0", true},     {"47.1.2.9.1.0", true},
    {"47.1.2.9.2.0", true},     {"47.1.2.9.3.0", true},     {"47.1.2.9.4.0", true},
    {"47.1.2.9.5.0", true},     {"47.1.3.6.1.0", false},    {"47.1.3.6.2.0", false},
    {"47.1.3.7.1.0", false},    {"47.1.3.2.1.2.0", false},  {"47.1.3.2.1.3.0", false},
    {"47.1.3.2.1.4.0", false},  {"47.1.3.2.1.5.0", false},  {"47.1.3.2.1.6.0", false},
    {"47.1.3.2.1.7.0", false},  {"47.1.3.2.1.8.0", false},  {"47.1.3.2.1.9.0", false},
    {"47.1.3.2.1.10.0", false}, {"47.1.3.2.1.11.0", false}, {"47.1.3.2.1.12.0", false},
    {"47.1.3.2.1.13.0", false}, {"47.1.3.2.1.14.0", false}, {"47.1.3.2.1.15.0", false},
    {"47.1.3.2.1.16.0", false}, {"47.1.3.2.1.17.0", false}, {"47.1.3.2.1.18.0", false},
    {"47.1.3.2.1.19.0", false}, {"47.1.3.2.1.20.0", false}, {"47.1.3.2.1.21.0", false},
    {"47.1.3.2.1.22.0", false},
}};

// RT3180A modulator
constexpr std::array<field_arcs, rt3180a_modulator::count> rt3180a_modulator_fields{{
    {"47.1.2.3.2.0", true},    {"47.1.2.3.7.0", true},    {"47.1.2.3.8.0", true},
    {"47.1.2.3.9.0", true},    {"47.1.2.3.10.0", true},   {"47.1.2.3.12.0", true},
    {"47.1.2.3.14.0", true},   {"47.1.2.3.15.0", true},   {"47.1.2.3.16.0", true},
    {"47.1.2.3.17.0", true},   {"47.1.2.3.18.0", true},   {"47.1.2.3.19.0", true},
    {"47.1.2.3.1.0", true},    {"47.1.2.3.3.0", true},    {"47.1.2.3.4.0", true},
    {"47.1.2.3.5.0", true},    {"47.1.2.3.6.0", true},    {"47.1.2.3.11.0", true},
    {"47.1.2.3.13.0", true},   {"47.1.2.3.20.0", true},   {"47.1.3.2.2.2.0", false},
    {"47.1.3.2.2.3.0", false}, {"47.1.3.2.2.4.0", false}, {"47.1.3.2.2.5.0", false},
    {"47.1.3.2.2.6.0", false}, {"47.1.3.2.2.7.0", false}, {"47.1.3.2.2.8.0", false},
    {"47.1.3.2.2.9.0", false},
}};

// RT3180A demodulator
constexpr std::array<field_arcs, rt3180a_demodulator::count> rt3180a_demodulator_fields{{
    {"47.1.2.4.2.0", true},     {"47.1.2.4.7.0", true},     {"47.1.2.4.8.0", true},
    {"47.1.2.4.9.0", true},     {"47.1.2.4.10.0", true},    {"47.1.2.4.12.0", true},
    {"47.1.2.4.13.0", true},    {"47.1.2.4.14.0", true},    {"47.1.2.4.15.0", true},
    {"47.1.2.4.16.0", true},    {"47.1.2.4.17.0", true},    {"47.1.2.4.18.0", true},
    {"47.1.2.4.19.0", true},    {"47.1.2.4.20.0", true},    {"47.1.2.4.21.0", true},
    {"47.1.2.4.22.0", true},    {"47.1.2.4.1.0", true},     {"47.1.2.4.3.0", true},
    {"47.1.2.4.4.0", true},     {"47.1.2.4.5.0", true},     {"47.1.2.4.6.0", true},
    {"47.1.2.4.11.0", true},    {"47.1.3.2.3.2.0", false},  {"47.1.3.2.3.3.0", false},
    {"47.1.3.2.3.4.0", false},  {"47.1.3.2.3.5.0", false},  {"47.1.3.2.3.6.0", false},
    {"47.1.3.2.3.7.0", false},  {"47.1.3.2.3.8.0", false},  {"47.1.3.2.3.9.0", false},
    {"47.1.3.2.3.10.0", false}, {"47.1.3.2.3.11.0", false}, {"47.1.3.2.3.12.0", false},
    {"47.1.3.2.3.13.0", false}, {"47.1.3.2.3.14.0", false}, {"47.1.3.2.3.15.0", false},
    {"47.1.3.2.3.16.0", false}, {"47.1.3.3.1.0", false},    {"47.1.3.3.2.0", false},
    {"47.1.3.3.3.0", false},    {"47.1.3.3.4.0", false},    {"47.1.3.3.5.0", false},
}};

// QX530 unit
constexpr std::array<field_arcs, qx530_unit::count> qx530_unit_fields{{
    {"32.1.1.1.0", false},       {"32.1.1.3.0", true},         {"32.1.1.4.0", true},
    {"32.1.1.5.0", true},        {"32.1.1.6.0", true},         {"32.1.1.8.1.0", true},
    {"32.1.1.9.1.0", false},     {"32.1.1.9.2.0", true},       {"32.1.1.9.3.0", true},
    {"32.1.1.9.4.0", true},      {"32.1.1.9.5.1.0", true},     {"32.1.1.9.5.2.0", true},
    {"32.1.1.9.5.3.0", true},    {"32.1.1.9.5.4.0", true},     {"32.1.1.10.1.0", true},
    {"32.1.1.10.2.0", true},     {"32.1.1.10.3.1.2.1", true},  {"32.1.1.10.3.1.2.2", true},
    {"32.1.1.10.3.1.2.3", true}, {"32.1.1.10.3.1.2.4", true},  {"32.1.1.10.3.1.2.5", true},
    {"32.1.1.10.3.1.2.6", true}, {"32.1.1.10.3.1.2.7", true},  {"32.1.1.10.3.1.2.8", true},
    {"32.1.1.10.3.1.2.9", true}, {"32.1.1.10.3.1.2.10", true}, {"32.1.1.11.1.0", false},
    {"32.1.1.11.2.0", true},     {"32.1.1.12.2.0", true},      {"32.1.5.4.0", false},
    {"32.1.6.1.0", false},       {"32.1.6.2.0", false},        {"32.1.6.3.0", false},
    {"32.1.6.4.0", false},       {"32.1.4.5.4.0", false},      {"32.1.4.5.1.1.2.1", true},
    {"32.1.4.5.1.1.3.1", true},
}};

// QX530 modulator
constexpr std::array<field_arcs, qx530_modulator::count> qx530_modulator_fields{{
    {"32.1.2.1.0", false},
    {"32.1.2.2.0", false},
    {"32.1.2.3.0", true},
    {"32.1.2.4.0", true},
    {"32.1.2.5.0", true},
    {"32.1.2.6.0", false},
    {"32.1.2.7.0", true},
    {"32.1.2.8.0", false},
    {"32.1.2.9.0", false},
    {"32.1.2.10.0", true},
    {"32.1.2.11.0", true},
    {"32.1.2.12.0", true},
    {"32.1.2.13.0", true},
    {"32.1.4.5.1.1.4.1", true},
    {"32.1.4.5.1.1.5.1", true},
    {"32.1.5.6.0", false},
}};

// QX530 demodulator
constexpr std::array<field_arcs, qx530_demodulator::count> qx530_demodulator_fields{{
    {"32.1.3.1.0", false},      {"32.1.3.2.0", false},      {"32.1.3.3.0", true},   {"32.1.3.4.0", true},
    {"32.1.3.5.0", true},       {"32.1.3.6.0", false},      {"32.1.3.7.0", true},   {"32.1.3.8.0", false},
    {"32.1.3.9.0", false},      {"32.1.3.10.0", true},      {"32.1.3.11.0", true},  {"32.1.3.12.0", true},
    {"32.1.3.13.0", true},      {"32.1.3.14.0", false},     {"32.1.3.15.0", false}, {"32.1.3.16.0", true},
    {"32.1.4.5.1.1.6.1", true}, {"32.1.4.5.1.1.7.1", true}, {"32.1.5.5.0", false},
}};

krx::snmp::oid build(std::uint32_t enterprise, std::string_view arcs) {
    krx::snmp::oid name{1, 3, 6, 1, 4, 1, enterprise};
    auto tail = krx::snmp::parse_oid(std::string(arcs));
    if (tail.empty())
        throw std::logic_error("malformed identifier text");
    name.insert(name.end(), tail.begin(), tail.end());
    return name;
}

} // namespace

std::span<const field_arcs> record_fields(record which) {
    switch (which) {
    case record::qx520l_unit:
        return qx520l_unit_fields;
    case record::qx520l_modulator:
        return qx520l_modulator_fields;
    case record::qx520l_demodulator:
        return qx520l_demodulator_fields;
    case record::qx520l_up_converter:
        return qx520l_up_converter_fields;
    case record::qx520l_down_converter:
        return qx520l_down_converter_fields;
    case record::qx520i_unit:
        return qx520i_unit_fields;
    case record::qx520i_modulator:
        return qx520i_modulator_fields;
    case record::qx520i_demodulator:
        return qx520i_demodulator_fields;
    case record::qx410l_unit:
    case record::qx410i_unit:
        return qx410_unit_fields;
    case record::qx410l_modulator:
    case record::qx410i_modulator:
        return qx410_modulator_fields;
    case record::qx410l_demodulator:
    case record::qx410i_demodulator:
        return qx410_demodulator_fields;
    case record::rt3180_unit:
        return rt3180_unit_fields;
    case record::rt3180_modulator:
        return rt3180_modulator_fields;
    case record::rt3180_demodulator:
        return rt3180_demodulator_fields;
    case record::rt3180a_unit:
        return rt3180a_unit_fields;
    case record::rt3180a_modulator:
        return rt3180a_modulator_fields;
    case record::rt3180a_demodulator:
        return rt3180a_demodulator_fields;
    case record::qx530_unit:
        return qx530_unit_fields;
    case record::qx530_modulator:
        return qx530_modulator_fields;
    case record::qx530_demodulator:
        return qx530_demodulator_fields;
    case record::count:
        break;
    }
    return {};
}

std::uint32_t enterprise_number() {
    return krx::registry::enterprise_number();
}

identifiers::identifiers(std::uint32_t enterprise)
    : m_enterprise(enterprise), m_qx520_trap_enterprise(build(enterprise, "21")),
      m_qx520_alarm_trap(build(enterprise, "21.0.2")), m_reboot(build(enterprise, "32.1.1.7.0")) {
    for (std::size_t r = 0; r < m_records.size(); ++r) {
        auto fields = record_fields(static_cast<record>(r));
        m_records[r].reserve(fields.size());
        for (const auto& field : fields)
            m_records[r].push_back(build(enterprise, field.arcs));
    }
}

std::vector<krx::snmp::oid> identifiers::status_poll(record unit) const {
    // The QX520I's modulator and demodulator hold the QX520L's fields in the same places.
    static_assert(std::size_t{qx520i_modulator::txCarrierState} == qx520l_modulator::txCarrierState);
    static_assert(std::size_t{qx520i_demodulator::rxBER} == qx520l_demodulator::rxBER);
    record modulator;
    record demodulator;
    std::size_t faults;
    if (unit == record::qx520l_unit) {
        modulator = record::qx520l_modulator;
        demodulator = record::qx520l_demodulator;
        faults = qx520l_unit::unitFaults;
    } else if (unit == record::qx520i_unit) {
        modulator = record::qx520i_modulator;
        demodulator = record::qx520i_demodulator;
        faults = qx520i_unit::unitFaults;
    } else {
        return {};
    }
    std::vector<krx::snmp::oid> names{of(unit, faults)};
    using namespace qx520l_modulator;
    for (std::size_t position :
         {txFrequency, txDataRate, txModType, txFECType, txFECCodeRate, txPowerLevel, txCarrierState})
        names.push_back(of(modulator, position));
    using namespace qx520l_demodulator;
    for (std::size_t position : {rxFrequency, rxDataRate, rxDemodType, rxFECType, rxFECCodeRate, rxEbno,
                                 rxSignalLevel, rxFrequencyOffset, rxBER})
        names.push_back(of(demodulator, position));
    return names;
}

const identifiers& loaded_identifiers() {
    static const identifiers loaded(enterprise_number());
    return loaded;
}

} // namespace mibdevice
