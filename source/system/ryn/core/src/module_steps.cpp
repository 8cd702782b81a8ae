#include <ryn/module_steps.h>

namespace ryn {

const WCHAR* step_name(module_step step) noexcept {
    switch (step) {
    case module_step::initialize:
        return u"initialize";
    case module_step::load:
        return u"load";
    case module_step::bind:
        return u"bind";
    case module_step::connect:
        return u"connect";
    case module_step::update:
        return u"update";
    case module_step::start:
        return u"start";
    case module_step::activate:
        return u"activate";
    case module_step::deactivate:
        return u"deactivate";
    case module_step::stop:
        return u"stop";
    case module_step::save:
        return u"save";
    case module_step::disconnect:
        return u"disconnect";
    case module_step::unbind:
        return u"unbind";
    case module_step::unload:
        return u"unload";
    case module_step::terminate:
        return u"terminate";
    }
    return u"";
}

} // namespace ryn
