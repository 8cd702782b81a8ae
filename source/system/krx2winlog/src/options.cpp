#include "options.h"

namespace krx2winlog {

command_line parse_command_line(const std::vector<std::string>& args) {
    command_line result;
    bool console = false;
    bool one_shot = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view word = args[i];
        if (!word.empty() && word.front() == '-')
            word.remove_prefix(1);
        if (word.empty())
            continue;
        switch (word.front()) {
        case '?':
            result.actions.push_back(action::usage);
            break;
        case 'c':
            console = true;
            break;
        case 'i':
            result.actions.push_back(action::install);
            one_shot = true;
            break;
        case 'l':
            result.actions.push_back(action::list);
            one_shot = true;
            break;
        case 's':
            if (i + 1 < args.size()) {
                ++i;
                if (!args[i].empty() && args[i].front() != '-')
                    result.server = args[i];
            }
            break;
        case 'u':
            result.actions.push_back(action::uninstall);
            one_shot = true;
            break;
        case 'v':
            result.actions.push_back(action::version);
            break;
        default:
            break;
        }
    }
    result.mode = one_shot ? run_mode::none : console ? run_mode::console : run_mode::service;
    return result;
}

} // namespace krx2winlog
