// A type of a namespace that an interface of that namespace takes by its short name.
#pragma once

namespace fakes_check {

struct pane_size {
    int width = 0, height = 0;
};

} // namespace fakes_check
