// The command-8 parameter groups of the QX units (QX410L, QX410I, QX404L, QX404I; the QX402 units answer as
// the QX404 ones). Written from the groups' wire forms, independent of the server's codecs.
#pragma once

#include "modem_model.h"

#include <cstdint>
#include <string>

namespace unitsim {

bool is_qx(unit_model model);

// The wire length of a QX model's parameter group, or 0 for a group the model does not have.
std::size_t qx_group_length(unit_model model, std::uint8_t group);

// Answers one command-8 block of a QX unit. Groups are kept per address byte (1 on QX410 units; 0 for the
// unit and the slot of a demodulator on QX404 units), zero until written. Read (address, group): the item
// address, group, 00 and the group's data. Write (address, group, data): the fields whose wire presence bits
// are set change (the store/load locations and the statistics interval, which have none, always); the
// item is address, group, 00. A group the model lacks, a read-only group or a wrong length is refused and
// noted.
bytes answer_qx_parameters(modem_model& unit, const bytes& payload, std::string& note);

} // namespace unitsim
