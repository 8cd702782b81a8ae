#include "kws_extra.h"

#include "device_types.h"

#include <panekit/config/configuration.h>
#include <panekit/config/parameters.h>

#include <foundation/com/boundary.h>
#include <foundation/error.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/labels/models.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>

#include <array>
#include <cstring>
#include <new>
#include <span>
#include <vector>

namespace pelc::extra {

namespace {

namespace QX410L = tarnwick::datatypes::QX410L;
namespace RT3180 = tarnwick::datatypes::RT3180;

// The option tables of the editor's three rows.
struct legacy_options {
    using modulation = QX410L::modulation_type_traits;
    using rate = QX410L::fec_rate_traits;
    using type = QX410L::fec_type_traits;
};
struct rt3180_options {
    using modulation = RT3180::modulation_type_traits;
    using rate = RT3180::fec_rate_traits;
    using type = RT3180::fec_type_traits;
};

// The formatter's own spellings: a blank after the slash of a one-digit rate, 19/20 for the 0.95 rate.
constexpr const WCHAR* legacy_modulations[] = {u"BPSK", u"QPSK", u"OQPSK", u"8PSK", u"16-QAM", u"8-QAM"};
constexpr const WCHAR* legacy_rates[] = {u"5/16", u"21/44", u"1/ 2",  u"2/ 3",
                                         u"3/ 4", u"7/ 8",  u"19/20", u"1/ 1"};
constexpr const WCHAR* legacy_types[] = {u"None",          u"Viterbi", u"Viterbi+RS", u"Sequential",
                                         u"Sequential+RS", u"TCM+RS",  u"Turbo"};
constexpr const WCHAR* rt3180_modulations[] = {u"BPSK", u"QPSK", u"OQPSK", u"8PSK", u"16QAM"};
constexpr const WCHAR* rt3180_rates[] = {u"1/ 1", u"1/ 2",  u"3/ 4", u"7/ 8", u"2/ 3",
                                         u"5/ 6", u"21/44", u"5/16", u"17/18"};
constexpr const WCHAR* rt3180_types[] = {u"None", u"Viterbi", u"Turbo", u"Sequential"};

struct code_tables {
    std::span<const WCHAR* const> modulation;
    std::span<const WCHAR* const> rate;
    std::span<const WCHAR* const> type;
};

constexpr code_tables legacy{legacy_modulations, legacy_rates, legacy_types};
constexpr code_tables rt3180{rt3180_modulations, rt3180_rates, rt3180_types};

void write_text(io::text::output_stream<WCHAR>& out, const WCHAR* text) {
    std::size_t length = 0;
    while (text[length])
        ++length;
    out.write(text, length);
}

void write_code(io::text::output_stream<WCHAR>& out, std::span<const WCHAR* const> labels, BYTE code) {
    write_text(out, code < labels.size() ? labels[code] : u"N/A");
}

// The three codes of byte 1 to 3, edited and as last read from the block; the rows' fields are their bytes.
template <class Traits>
using code_field = ui::config::field<enumeration<Traits>, std::int32_t>;

template <class Options>
class qx4x_extra : public CComObjectRootEx<CComSingleThreadModel>, public ui::config::IConfiguration {
public:
    BEGIN_COM_MAP(qx4x_extra)
    COM_INTERFACE_ENTRY(ui::config::IConfiguration)
    END_COM_MAP()

    ~qx4x_extra() {
        if (m_group)
            m_group->Release();
    }

    HRESULT GetFlags(LONG* flags) override {
        if (!flags)
            return E_POINTER;
        *flags = 7;
        return S_OK;
    }
    // Writes the edited codes into bytes 1 to 3; the block now holds them, so they are also what was read.
    HRESULT Apply() override {
        for (std::size_t i = 0; i < 3; ++i) {
            m_block[i + 1] = static_cast<BYTE>(m_edited[i]);
            m_read[i] = m_edited[i];
        }
        return S_OK;
    }
    HRESULT Revert() override {
        std::memcpy(m_edited, m_read, sizeof m_edited);
        return S_OK;
    }
    // The block's bytes as the read values; the edits stay.
    HRESULT Refresh() override {
        for (std::size_t i = 0; i < 3; ++i)
            m_read[i] = m_block[i + 1];
        return S_OK;
    }
    HRESULT EnumGroups(ui::config::IEnumGroup** groups) override {
        return ui::config::enumerate<ui::config::IGroup>(this->GetUnknown(), m_groups, groups);
    }

    // Binds to the block and builds the one group; throws when a row or the group cannot be made.
    void attach(BYTE* block) {
        m_block = block;
        for (std::size_t i = 0; i < 3; ++i)
            m_read[i] = m_edited[i] = block[i + 1];
        CComObject<ui::config::parameter_group>* group = nullptr;
        if (FAILED(CComObject<ui::config::parameter_group>::CreateInstance(&group)) || !group)
            throw std::bad_alloc();
        krx::com::com_ptr<ui::config::parameter_group> held(group);
        group->name = u"FEC & Modulation";
        add_row<typename Options::modulation>(*group, u"Modulation", 0);
        add_row<typename Options::rate>(*group, u"FEC Rate", 1);
        add_row<typename Options::type>(*group, u"FEC Type", 2);
        m_groups.push_back(group);
        m_group = held.detach();
    }

private:
    template <class Traits>
    void add_row(ui::config::parameter_group& group, const WCHAR* label, std::size_t index) {
        code_field<Traits> definition;
        definition.edited = reinterpret_cast<std::uint8_t*>(&m_edited[index]);
        definition.current = reinterpret_cast<std::uint8_t*>(&m_read[index]);
        ui::config::add_option_row(group.parameters, label, definition, true);
    }

    BYTE* m_block = nullptr;
    std::int32_t m_edited[3] = {};
    std::int32_t m_read[3] = {};
    ui::config::parameter_group* m_group = nullptr;
    std::vector<ui::config::IGroup*> m_groups;
};

template <class Options>
HRESULT make_editor(BYTE* block, ULONG size, ui::config::IConfiguration** editor) noexcept {
    if (!block)
        return E_POINTER;
    if (size != block_size)
        return E_UNEXPECTED;
    return com::guarded([&] {
        CComObject<qx4x_extra<Options>>* made = nullptr;
        if (FAILED(CComObject<qx4x_extra<Options>>::CreateInstance(&made)) || !made)
            throw std::bad_alloc();
        krx::com::com_ptr<ui::config::IConfiguration> held(static_cast<ui::config::IConfiguration*>(made));
        made->attach(block);
        *editor = held.detach();
    });
}

} // namespace

HRESULT rt3180_default_block(BYTE* block, ULONG size) noexcept {
    if (!block)
        return E_POINTER;
    if (size < block_size)
        return E_UNEXPECTED;
    const BYTE qpsk_3_4_turbo[] = {rt3180_modulator, 1, 2, 2};
    std::memcpy(block, qpsk_3_4_turbo, block_size);
    return S_OK;
}

HRESULT create_rt3180_editor(BYTE* block, ULONG size, ui::config::IConfiguration** editor) noexcept {
    if (!editor)
        return E_POINTER;
    *editor = nullptr;
    return make_editor<rt3180_options>(block, size, editor);
}

bool is_modem_type(std::uint32_t device_type) noexcept {
    return device_types::is_modem(device_type);
}

HRESULT default_block(std::uint32_t device_type, BYTE* block, ULONG size) noexcept {
    if (!block)
        return E_POINTER;
    if (size < block_size)
        return E_UNEXPECTED;
    const bool modem = is_modem_type(device_type);
    block[0] = static_cast<BYTE>(device_type);
    block[1] = modem ? 1 : 255; // QPSK
    block[2] = modem ? 4 : 255; // 3/4
    block[3] = modem ? 6 : 255; // Turbo
    return S_OK;
}

HRESULT create_editor(std::uint32_t device_type, BYTE* block, ULONG size,
                      ui::config::IConfiguration** editor) noexcept {
    if (!editor)
        return E_POINTER;
    *editor = nullptr;
    if (!is_modem_type(device_type))
        return E_NOTIMPL;
    return make_editor<legacy_options>(block, size, editor);
}

HRESULT format(const BYTE* block, ULONG size, WCHAR* text, ULONG length) noexcept {
    if (!block || !text)
        return E_POINTER;
    if (length == 0)
        return E_INVALIDARG;
    return com::guarded([&] {
        io::text::output_stream<WCHAR> out(static_cast<std::size_t>(length), text);
        if (size != block_size)
            throw generic_error(u"invalid extra data");
        const code_tables* tables = block[0] >= 200                ? &legacy
                                    : block[0] == rt3180_modulator ? &rt3180
                                                                   : nullptr;
        if (!tables)
            throw generic_error(u"invalid device type");
        write_code(out, tables->modulation, block[1]);
        out.write(u", ", 2);
        write_code(out, tables->rate, block[2]);
        out.write(u", ", 2);
        write_code(out, tables->type, block[3]);
    });
}

} // namespace pelc::extra
