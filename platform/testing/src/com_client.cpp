/*
 * Turns COM results into what a test client can print or compare: failures become a line on
 * standard error and status 1, streams become byte vectors or hex text, and display names become
 * bound objects. Most helpers hand failures back as return values, while check and services_of
 * throw step_failure, which run_steps catches, so those two belong inside its steps. Error info is
 * kept per thread and fail reads it at reporting time; under run_steps that is after the steps'
 * locals are destroyed.
 */
#include <krx/testing/com_client.h>

#include <win/moniker.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/text.h>

#include <cstdio>

namespace krx::testing {

using krx::com::com_ptr;

std::string error_description() {
    com_ptr<IErrorInfo> info;
    // GetErrorInfo answers S_FALSE, a success code, when there is no error info, hence the
    // comparison with S_OK instead of FAILED.
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::string description = text ? krx::platform::to_utf8(text) : std::string();
    SysFreeString(text);
    return description;
}

int fail(const std::string& step, HRESULT hr) {
    const std::string description = error_description();
    std::fprintf(stderr, "failed %s 0x%08X %s\n", step.c_str(), static_cast<unsigned>(hr),
                 description.c_str());
    return 1;
}

// Success codes other than S_OK pass too: S_FALSE does not throw.
void check(const std::string& step, HRESULT hr) {
    if (FAILED(hr))
        throw step_failure{step, hr};
}

int run_steps(const std::function<void()>& steps) {
    try {
        steps();
    } catch (const step_failure& failed) {
        return fail(failed.step, failed.hr);
    }
    return 0;
}

std::string to_hex(const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

std::string to_hex(const std::vector<unsigned char>& bytes) {
    return to_hex(bytes.data(), bytes.size());
}

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// An empty text is valid and gives an empty vector, which differs from nullopt; callers must test
// the optional, not the size.
std::optional<std::vector<unsigned char>> from_hex(std::string_view text) {
    if (text.size() % 2)
        return std::nullopt;
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit_value(text[i]);
        const int low = digit_value(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The first digit is the high half: "3F" gives 3 << 4 | 15, which is 63.
        bytes.push_back(static_cast<unsigned char>(high << 4 | low));
    }
    return bytes;
}

HRESULT bytes_written(IStream* stream, std::vector<unsigned char>& bytes) {
    bytes.clear();
    if (!stream)
        return E_POINTER;
    HGLOBAL block = nullptr;
    if (HRESULT hr = GetHGlobalFromStream(stream, &block); FAILED(hr))
        return hr;
    // Seeking by zero from the current position moves nothing and reports the position, used here
    // as the byte count because the memory block may be larger than what was written.
    ULARGE_INTEGER end{};
    LARGE_INTEGER none{};
    if (HRESULT hr = stream->Seek(none, STREAM_SEEK_CUR, &end); FAILED(hr))
        return hr;
    // The block still belongs to the stream, so it is only locked for the copy and never freed
    // here.
    const auto* data = static_cast<const unsigned char*>(GlobalLock(block));
    bytes.assign(data, data + end.QuadPart);
    GlobalUnlock(block);
    return S_OK;
}

std::vector<unsigned char> stream_bytes(IStream* stream) {
    STATSTG stat{};
    LARGE_INTEGER start{};
    if (!stream || FAILED(stream->Stat(&stat, STATFLAG_NONAME)) ||
        FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)))
        return {};
    std::vector<unsigned char> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    ULONG read = 0;
    // One Read fetches everything; a short one cuts the result to the bytes read, and a failed one
    // gives an empty vector instead of a half-filled buffer.
    if (!bytes.empty() && FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read)))
        read = 0;
    bytes.resize(read);
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return bytes;
}

int print_stream(IStream* stream) {
    std::vector<unsigned char> bytes;
    if (HRESULT hr = bytes_written(stream, bytes); FAILED(hr))
        return fail("GetHGlobalFromStream", hr);
    std::printf("%s\n", to_hex(bytes).c_str());
    return 0;
}

HRESULT stream_of_bytes(const std::vector<unsigned char>& bytes, com_ptr<IStream>& stream) {
    // TRUE makes the stream free its memory block at its last release.
    if (HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.put()); FAILED(hr))
        return hr;
    ULONG written = 0;
    if (!bytes.empty())
        if (HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written); FAILED(hr))
            return hr;
    // Write leaves the position at the end, where a reader would find nothing.
    LARGE_INTEGER start{};
    return stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

bool stream_of_hex(std::string_view text, com_ptr<IStream>& stream) {
    const auto bytes = from_hex(text);
    return bytes && SUCCEEDED(stream_of_bytes(*bytes, stream));
}

HRESULT bind_name(const std::u16string& name, REFIID iid, void** object, std::string* step) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Sets step on a failed call only: success, or a null object, leaves the caller's string as it
    // was.
    const auto failed = [step](const char* call, HRESULT hr) {
        if (step)
            *step = call;
        return hr;
    };
    com_ptr<IBindCtx> context;
    if (HRESULT hr = CreateBindCtx(0, context.put()); FAILED(hr))
        return failed("CreateBindCtx", hr);
    com_ptr<IMoniker> moniker;
    ULONG eaten = 0;
    if (HRESULT hr = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put()); FAILED(hr))
        return failed("MkParseDisplayName", hr);
    if (HRESULT hr = moniker->BindToObject(context.get(), nullptr, iid, object); FAILED(hr))
        return failed("BindToObject", hr);
    return S_OK;
}

HRESULT display_name(IMoniker* moniker, std::string& name) {
    name.clear();
    if (!moniker)
        return E_POINTER;
    com_ptr<IBindCtx> context;
    if (HRESULT hr = CreateBindCtx(0, context.put()); FAILED(hr))
        return hr;
    LPOLESTR text = nullptr;
    if (HRESULT hr = moniker->GetDisplayName(context.get(), nullptr, &text); FAILED(hr))
        return hr;
    name = krx::platform::to_utf8(text ? text : u"");
    // GetDisplayName hands over task memory that the caller must free.
    CoTaskMemFree(text);
    return S_OK;
}

com_ptr<IServiceProvider> services_of(const std::u16string& name) {
    com_ptr<IUnknown> service;
    std::string step;
    if (HRESULT hr = bind_name(name, IID_IUnknown, service.put_void(), &step); FAILED(hr))
        throw step_failure{step, hr};
    com_ptr<IServiceProvider> services;
    check("QueryInterface IServiceProvider",
          service->QueryInterface(IID_IServiceProvider, services.put_void()));
    return services;
}

std::string dotted(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<std::uint32_t> address_of(std::string_view text) {
    std::uint32_t address = 0;
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.')
                return std::nullopt;
            ++at;
        }
        const std::size_t start = at;
        unsigned value = 0;
        // Takes at most three digits, so value cannot overflow. "256" fails the range check below,
        // and the fourth digit of "1234" fails as a missing dot or as trailing text. Leading zeros
        // stay decimal: "010" is 10.
        while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        if (at == start || value > 255)
            return std::nullopt;
        address = address << 8 | value;
    }
    if (at != text.size())
        return std::nullopt;
    return address;
}

} // namespace krx::testing
