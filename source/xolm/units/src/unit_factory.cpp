#include "unit_factory.h"

#include "rt3180_unit.h"

#include <foundation/error.h>

namespace pel {

namespace {

class units final : public unit_factory {
public:
    declared_unit* create_moka(const MOKA_DATA&) override { throw not_implemented(); }
    declared_unit* create_rt3180(const RT3180_DATA& data) override { return create_rt3180_unit(data); }
};

} // namespace

std::unique_ptr<unit_factory> make_unit_factory() {
    return std::make_unique<units>();
}

} // namespace pel
