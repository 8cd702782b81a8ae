#include <xolm/config/unit_config.h>

#include <foundation/com/error.h>

#include <stdexcept>

namespace tarnwick::configuration {

void file::not_found::write_message(io::text::write_range& out) const noexcept {
    out.write("File '");
    out.write(name.c_str());
    out.write("' not found.");
}

void bad_image::write_message(io::text::write_range& out) const noexcept {
    out.write(reason);
}

std::recursive_mutex& config_lock() {
    static std::recursive_mutex lock;
    return lock;
}

std::uint32_t crc32(std::span<const std::uint8_t>, std::uint32_t) noexcept {
    return 0;
}

std::size_t image_size(const config_data&) {
    return 0;
}

void write_image(const config_data&, std::span<std::uint8_t>) {}

void read_image(config_data&, std::span<const std::uint8_t>) {}

} // namespace tarnwick::configuration

namespace {
CUnitConfig::transfer_starters g_starters;
}

void CUnitConfig::set_transfer_starters(const transfer_starters& starters) {
    g_starters = starters;
}

CUnitConfig::~CUnitConfig() = default;
