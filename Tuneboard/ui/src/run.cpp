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
constexpr std::size_t model_name_limit = 16;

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

HRESULT run(const run_definition& b, run_face& face, HWND parent, const char* title, IUnitConfig* unit) {
    if (!unit)
        return E_POINTER;
    const auto* name = reinterpret_cast<LPCWSTR>(value_name);
    file_record record;
    if (HRESULT hr = unit->GetFile(name, &record.file); FAILED(hr))
        raise_failure(hr);

    std::string header = "Param File";
    configuration working(b.definition(), load_factory_settings());
    reading_transfer reading(working, header, split_lines(record.data()));
    if (reading.start() == reading_transfer::state::stopped)
        face.reading_stopped(parent, reading);
    if (reading.current() != reading_transfer::state::done)
        return S_FALSE;

    const configuration as_read = working;
    const std::string caption = caption_of(b.model_name(working.working()), title ? title : "");
    if (!b.read_in_tarnwick_mode(working.working()))
        b.clear_tarnwick_flags(working.working());

    if (!face.edit(parent, caption, working))
        return S_FALSE;
    if (working == as_read)
        return S_FALSE;
    if (b.tarnwick_mode(as_read.working()) && !b.tarnwick_mode(working.working()) &&
        !face.confirm_leaving_tarnwick())
        return S_FALSE;

    record.replace(writing_text(working, header));
    if (HRESULT hr = unit->PutFile(name, &record.file); FAILED(hr))
        raise_failure(hr);
    return S_OK;
}

} // namespace

std::string caption_of(std::string_view model_name, std::string_view title) {
    std::string caption(model_name.substr(0, model_name_limit));
    caption += ' ';
    caption += title;
    if (caption.size() > caption_limit)
        caption.resize(caption_limit);
    return caption;
}

HRESULT edit_configuration(const run_definition& b, run_face& face, HWND parent, const char* title,
                           IUnitConfig* unit) noexcept {
    try {
        return run(b, face, parent, title, unit);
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

} // namespace tuneboard::ui
