#include <tuneboard/qx54.h>
#include <tuneboard/qx54_editor/run.h>
#include <xolm/unit_config.h>

#include <memory>

namespace tuneboard::qx54_editor {
namespace {

// The 7.1 reading rules over this build's configuration. Nothing is cleared once read: the byte that
// 7.1 reads as its legacy working mode is here the HDLC addressing mode, which the operator edits.
class document final : public ui::run_document {
public:
    explicit document(ui::run_face& face)
        : m_face(&face), m_working(qx54::definition(), load_factory_settings()), m_as_read(m_working),
          m_target(m_working, m_header) {}

    ui::reading_target& target() override { return m_target; }
    std::string_view model_name() const override { return m_working.working().text(qx54::at::model + 6, 16); }
    std::size_t model_name_limit() const override { return 16; }
    void keep_as_read() override { m_as_read = m_working; }
    bool edit(HWND owner, const std::string& caption) override {
        return m_face->edit(owner, caption, m_working);
    }
    bool changed() const override { return !(m_working == m_as_read); }
    bool confirm_store() override {
        return !qx54::tarnwick_addressing(m_as_read.working()) ||
               qx54::tarnwick_addressing(m_working.working()) || m_face->confirm_leaving_tarnwick();
    }
    std::string text() const override { return ui::writing_text(m_working, m_header); }

private:
    ui::run_face* m_face;
    std::string m_header = "Param File";
    configuration m_working;
    configuration m_as_read;
    ui::configuration_target m_target;
};

} // namespace

HRESULT edit_configuration(ui::run_face& face, HWND parent, const char* title, IUnitConfig* unit) noexcept {
    // The factory settings are read and the stores made before the guarded run.
    std::unique_ptr<document> d;
    try {
        d = std::make_unique<document>(face);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return ui::edit_document(*d, face, parent, title, unit);
}

} // namespace tuneboard::qx54_editor
