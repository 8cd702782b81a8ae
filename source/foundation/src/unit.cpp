#include <foundation/unit.h>

#include <foundation/io/text/read_option.h>

namespace io::text {

const unit& read_unit(input& in, unit_table table) {
    option_match<unit> found = read_option(in, table.data(), table.data() + table.size());
    if (!found)
        throw generic_error(u"expected a unit specifier");
    in.advance(found.count);
    return *found.row;
}

} // namespace io::text
