#include "service_unit.h"

#include "unit_template.h"

namespace ryn::program {

namespace {
constexpr std::string_view program_placeholder = "@RYN_PROGRAM@";
}

bool fill_unit_template(std::string_view text, const unit_settings& settings, std::string& unit,
                        std::string& refused) {
    return krx::platform::fill_unit_template(text, program_placeholder, settings, unit, refused);
}

HRESULT install_unit(std::string& context) {
    return krx::platform::install_unit({unit_file_name, unit_template_text, program_placeholder}, context);
}

HRESULT remove_unit(std::string& context) {
    return krx::platform::remove_unit(unit_file_name, context);
}

} // namespace ryn::program
