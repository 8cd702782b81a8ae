// The Qt backend of the `ui` layer (backend.cpp), made by the application.
#pragma once

#include <krx/ui/backend.h>

#include <memory>

namespace krx::qt::detail {

std::unique_ptr<krx::ui::backend> make_backend();

} // namespace krx::qt::detail
