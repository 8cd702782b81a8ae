#include <tuneboard/ui/page.h>

#include <krx/ui/dialog.h>

namespace tuneboard::ui {
namespace {

constexpr krx::ui::dialog_template blank_dialog{u"", WS_CHILD, 0, 0, 236, 200, {}};

INT_PTR CALLBACK blank_procedure(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG || message == WM_HELP ? TRUE : FALSE;
}

class blank_page final : public page {
public:
    HWND create(HWND parent, const RECT&) override {
        return krx::ui::create_dialog(nullptr, blank_dialog, parent, blank_procedure, 0);
    }
    bool apply() override { return true; }
    void fill() override {}
};

} // namespace

std::unique_ptr<page> make_blank_page() {
    return std::make_unique<blank_page>();
}

} // namespace tuneboard::ui
