#include <tuneboard/rt3180a_editor/run.h>
#include <xolm/unit_config.h>

#include <memory>

namespace tuneboard::rt3180a_editor {
namespace {

constexpr std::size_t model_name_at = 7324;
constexpr std::size_t model_name_size = 24;

// Reading as this build reads: the header line kept as read (held to 300 characters) and named in the
// message of a refused line.
class text_target final : public ui::reading_target {
public:
    explicit text_target(rt3180a::configuration& config) : m_config(&config) {}

    std::optional<read_failure> read(const std::vector<std::string>& lines) override {
        if (std::optional<rt3180a::read_failure> failure = rt3180a::read_lines(*m_config, lines))
            return read_failure{failure->line, std::move(failure->message)};
        return std::nullopt;
    }
    void read_skipping_refused(const std::vector<std::string>& lines,
                               const std::vector<std::string>& skipped) override {
        rt3180a::read_lines_skipping_refused(*m_config, lines, skipped);
    }
    void keep_skipped(const std::string& line) override { rt3180a::keep_refused_line(*m_config, line); }

private:
    rt3180a::configuration* m_config;
};

class document final : public ui::run_document {
public:
    explicit document(const editor& window) : m_window(&window), m_target(m_working) {}

    ui::reading_target& target() override { return m_target; }
    std::string_view model_name() const override {
        return m_working.values.config.text(model_name_at, model_name_size);
    }
    std::size_t model_name_limit() const override { return model_name_size; }
    void keep_as_read() override { m_as_read = m_working.values.config; }
    bool edit(HWND owner, const std::string& caption) override {
        return (*m_window)(owner, caption, m_working);
    }
    // Only the image is compared: the string area and the kept lines are carried, never edited.
    bool changed() const override { return !(m_working.values.config == m_as_read); }
    std::string text() const override { return rt3180a::write_text(m_working); }

private:
    const editor* m_window;
    rt3180a::configuration m_working;
    image m_as_read{rt3180a::image_size};
    text_target m_target;
};

} // namespace

HRESULT edit_configuration(ui::transfer_face& face, const editor& window, HWND parent, const char* title,
                           IUnitConfig* unit) noexcept {
    // The document's stores are the run's only allocation outside the guarded run.
    std::unique_ptr<document> d;
    try {
        d = std::make_unique<document>(window);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return ui::edit_document(*d, face, parent, title, unit);
}

} // namespace tuneboard::rt3180a_editor
