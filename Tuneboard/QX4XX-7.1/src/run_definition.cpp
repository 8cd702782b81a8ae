#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/run.h>

namespace tuneboard::qx71_editor {
namespace {

// The switching flags only Tarnwick modes use.
constexpr qx71::key tarnwick_flags[] = {
    qx71::TIDAL_ENABLE,           qx71::AUTO_SWITCH_ENABLE, qx71::TW_DPC_ENABLE_ID,
    qx71::TW_HEARTBEAT_ENABLE,    qx71::TIDAL_BFAT_ENABLE,  qx71::VOICE_SWITCH_DETECTION,
    qx71::VIDEO_SWITCH_DETECTION, qx71::LOAD_SWITCH_ENABLE, qx71::TOS_SWITCH_DETECTION,
    qx71::QOS_SWITCH_DETECTION,
};

std::string_view model_name(const image& img) {
    return img.text(qx71::at::model + 6, 16);
}

bool read_in_tarnwick_mode(const image& img) {
    return img.u8(qx71::at::legacy_working_mode) == 4;
}

void clear_tarnwick_flags(image& img) {
    const build& b = qx71::definition();
    for (qx71::key k : tarnwick_flags) {
        const key_spec& spec = b.specs[k];
        img.set_bits(spec.offset, spec.shift, spec.width, 0);
    }
}

constexpr ui::run_definition definition{
    .definition = qx71::definition,
    .model_name = model_name,
    .read_in_tarnwick_mode = read_in_tarnwick_mode,
    .clear_tarnwick_flags = clear_tarnwick_flags,
    .tarnwick_mode = qx71::tarnwick_mode,
};

} // namespace

const ui::run_definition& run_definition() {
    return definition;
}

} // namespace tuneboard::qx71_editor
