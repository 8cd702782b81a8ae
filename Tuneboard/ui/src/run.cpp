#include <tuneboard/ui/run.h>

#include <foundation/com/boundary.h>
#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/oleauto.h>
#include <win/text.h>
#include <xolm/unit_config.h>

#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace tuneboard::ui {
namespace {

constexpr char16_t value_name[] = u"Param File";
constexpr std::size_t caption_limit = 299;

// A failed call of the unit configuration with the error object it left.
struct com_failure {
    HRESULT hr;
    krx::com::com_ptr<IErrorInfo> info;
};

[[noreturn]] void raise_failure(HRESULT hr) {
    com_failure failure{hr, {}};
    GetErrorInfo(0, failure.info.put());
    throw failure;
}

// The file record of the run; both buffers are task memory and go with it.
struct file_record {
    UNITCONFIG_FILE file{};
    file_record() = default;
    file_record(const file_record&) = delete;
    file_record& operator=(const file_record&) = delete;
    ~file_record() {
        CoTaskMemFree(file.Name);
        CoTaskMemFree(file.Data);
    }
    std::span<const std::uint8_t> data() const {
        return file.Data ? std::span<const std::uint8_t>(file.Data, file.Size)
                         : std::span<const std::uint8_t>();
    }
    // Replaces the data with text; the old buffer is released.
    void replace(const std::string& text) {
        auto* block = static_cast<BYTE*>(CoTaskMemAlloc(text.size() + 1));
        if (!block)
            throw std::bad_alloc();
        std::memcpy(block, text.data(), text.size());
        block[text.size()] = 0;
        CoTaskMemFree(std::exchange(file.Data, block));
        file.Size = static_cast<ULONG>(text.size());
    }
};

HRESULT exception_result(const char* text) noexcept {
    krx::com::com_ptr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.put()))) {
        com::ignore_errors([&] {
            std::u16string wide = krx::platform::from_ansi(text);
            create->SetDescription(wide.c_str());
        });
        krx::com::com_ptr<IErrorInfo> info;
        if (SUCCEEDED(create.query(info)))
            SetErrorInfo(0, info.get());
    }
    return DISP_E_EXCEPTION;
}

// The 7.1 build's document: its configuration and header, the Tarnwick flags cleared once read, and the
// question before leaving Tarnwick mode.
class configuration_document final : public run_document {
public:
    configuration_document(const run_definition& b, run_face& face)
        : m_build(&b), m_face(&face), m_working(b.definition(), load_factory_settings()),
          m_as_read(m_working), m_target(m_working, m_header) {}

    reading_target& target() override { return m_target; }
    std::string_view model_name() const override { return m_build->model_name(m_working.working()); }
    std::size_t model_name_limit() const override { return 16; }
    void keep_as_read() override {
        m_as_read = m_working;
        if (!m_build->read_in_tarnwick_mode(m_working.working()))
            m_build->clear_tarnwick_flags(m_working.working());
    }
    bool edit(HWND owner, const std::string& caption) override {
        return m_face->edit(owner, caption, m_working);
    }
    bool changed() const override { return !(m_working == m_as_read); }
    bool confirm_store() override {
        return !m_build->tarnwick_mode(m_as_read.working()) || m_build->tarnwick_mode(m_working.working()) ||
               m_face->confirm_leaving_tarnwick();
    }
    std::string text() const override { return writing_text(m_working, m_header); }

private:
    const run_definition* m_build;
    run_face* m_face;
    std::string m_header = "Param File";
    configuration m_working;
    configuration m_as_read;
    configuration_target m_target;
};

HRESULT run(run_document& document, transfer_face& face, HWND parent, const char* title, IUnitConfig* unit) {
    if (!unit)
        return E_POINTER;
    const auto* name = reinterpret_cast<LPCWSTR>(value_name);
    file_record record;
    if (HRESULT hr = unit->GetFile(name, &record.file); FAILED(hr))
        raise_failure(hr);

    reading_transfer reading(document.target(), split_lines(record.data()));
    if (reading.start() == reading_transfer::state::stopped)
        face.reading_stopped(parent, reading);
    if (reading.current() != reading_transfer::state::done)
        return S_FALSE;

    const std::string caption =
        caption_of(document.model_name(), title ? title : "", document.model_name_limit());
    document.keep_as_read();
    if (!document.edit(parent, caption))
        return S_FALSE;
    if (!document.changed())
        return S_FALSE;
    if (!document.confirm_store())
        return S_FALSE;

    record.replace(document.text());
    if (HRESULT hr = unit->PutFile(name, &record.file); FAILED(hr))
        raise_failure(hr);
    return S_OK;
}

HRESULT guarded(run_document& document, transfer_face& face, HWND parent, const char* title,
                IUnitConfig* unit) noexcept {
    try {
        return run(document, face, parent, title, unit);
    } catch (com_failure& failure) {
        SetErrorInfo(0, failure.info.get());
        return failure.hr;
    } catch (const error& e) {
        return exception_result(e.text().c_str());
    } catch (const std::exception& e) {
        return exception_result(e.what());
    } catch (...) {
        return exception_result("Unknown exception.");
    }
}

} // namespace

std::string caption_of(std::string_view model_name, std::string_view title, std::size_t model_limit) {
    std::string caption(model_name.substr(0, model_limit));
    caption += ' ';
    caption += title;
    if (caption.size() > caption_limit)
        caption.resize(caption_limit);
    return caption;
}

HRESULT edit_configuration(const run_definition& b, run_face& face, HWND parent, const char* title,
                           IUnitConfig* unit) noexcept {
    try {
        configuration_document document(b, face);
        return guarded(document, face, parent, title, unit);
    } catch (const std::exception& e) {
        return exception_result(e.what());
    } catch (...) {
        return exception_result("Unknown exception.");
    }
}

HRESULT edit_document(run_document& document, transfer_face& face, HWND parent, const char* title,
                      IUnitConfig* unit) noexcept {
    return guarded(document, face, parent, title, unit);
}

} // namespace tuneboard::ui
