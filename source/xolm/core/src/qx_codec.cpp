/*
 * Supplies the poller with decoders and encoders for the unit types '4' to '9', as six long-lived
 * objects over four parameter set types. install_qx_codecs hands the poller plain pointers to them
 * and remove_qx_codecs puts null in their place, after which the poller throws for those types.
 * Between the two, a poll asks a codec for a record size and lets it decode item after item into a
 * buffer of that size, while writes go through write_parameters.
 */
#include <xolm/core/qx_codec.h>

#include <xolm/core/qx_records.h>
#include <xolm/core/record_layout.h>

#include <foundation/error.h>

#include <cstring>
#include <string_view>

namespace tarnwick::parameters {

namespace {

constexpr const char16_t* record_size_text = u"bad structure size!";

// One item is decoded into an empty set; the present fields of the record asked for are merged into the
// caller's, so a field carried by several items keeps the one decoded last.
template <class S>
class qx_unit_codec final : public poller::unit_codec {
public:
    // The name is kept as a view, so its text must outlive the codec; the objects below pass
    // string literals.
    explicit qx_unit_codec(std::u16string_view unit_name) : m_unit_name(unit_name) {}

    std::size_t unit_record_size() const override { return sizeof(S::unit); }

    std::size_t device_record_size(std::uint8_t device_type) const override {
        // This branch exists just for sets with a modulator member; with the others, each device
        // type gets the demodulator's size.
        if constexpr (requires(S s) { s.modulator; }) {
            if (is_modulator(device_type))
                return sizeof(S::modulator);
        }
        return sizeof(S::demodulator);
    }

    void decode_unit(std::span<const std::uint8_t> item, std::span<std::uint8_t> record) override {
        S set;
        decode(set, item);
        merge_into(set.unit, record);
    }

    void decode_device(std::uint8_t device_type, std::span<const std::uint8_t> item,
                       std::span<std::uint8_t> record) override {
        S set;
        decode(set, item);
        if constexpr (requires(S s) { s.modulator; }) {
            if (is_modulator(device_type)) {
                merge_into(set.modulator, record);
                return;
            }
        }
        merge_into(set.demodulator, record);
    }

    void write_parameters(mcm::datagram& request, std::span<const std::uint8_t> block, bool flag) override {
        // The block goes out as the unit record named by m_unit_name, so its size must be that
        // record's: encode refuses a size its table does not list for the name. The flag becomes
        // address byte 1 or 0.
        encode(request, m_unit_name, block.size(), flag ? 1 : 0, block.data());
    }

private:
    static bool is_modulator(std::uint8_t device_type) { return device_type == 200 || device_type == 202; }

    static void decode(QX410L::parameter_set& set, std::span<const std::uint8_t> item) {
        QX410L::decode(set, item.data(), item.size());
    }
    static void decode(QX410I::parameter_set& set, std::span<const std::uint8_t> item) {
        QX410I::decode(set, item.data(), item.size());
    }
    static void decode(QX404L::parameter_set& set, std::span<const std::uint8_t> item) {
        QX404L::decode(set, item.data(), item.size());
    }
    static void decode(QX404I::parameter_set& set, std::span<const std::uint8_t> item) {
        QX404I::decode(set, item.data(), item.size());
    }

    void encode(mcm::datagram& request, std::u16string_view name, std::size_t size, std::uint8_t address,
                const void* record) {
        if constexpr (std::is_same_v<S, QX410L::parameter_set>)
            QX410L::encode(request, name, size, address, record);
        else if constexpr (std::is_same_v<S, QX410I::parameter_set>)
            QX410I::encode(request, name, size, address, record);
        else if constexpr (std::is_same_v<S, QX404L::parameter_set>)
            QX404L::encode(request, name, size, address, record);
        else
            QX404I::encode(request, name, size, address, record);
    }

    template <class R>
    static void merge_into(const R& decoded, std::span<std::uint8_t> record) {
        // The poller sizes its buffer by unit_record_size or device_record_size, so this catches a
        // record of another type before the merge writes through a bare pointer.
        if (record.size() != sizeof decoded.bytes)
            throw generic_error(record_size_text);
        merge_record(R::layout, record.data(), decoded.bytes);
    }

    std::u16string_view m_unit_name;
};

qx_unit_codec<QX410L::parameter_set> qx410l_codec(u"QX410L::unit");
qx_unit_codec<QX410I::parameter_set> qx410i_codec(u"QX410I::unit");
qx_unit_codec<QX404I::parameter_set> qx404i_codec(u"QX404I::unit");
qx_unit_codec<QX404L::parameter_set> qx404l_codec(u"QX404L::unit");
// The QX402 codecs share the QX404 sets and differ from the QX404 codecs in the name given to
// encode, which the model tables accept as an alias for the unit record.
qx_unit_codec<QX404L::parameter_set> qx402l_codec(u"QX402L::unit");
qx_unit_codec<QX404I::parameter_set> qx402i_codec(u"QX402I::unit");

} // namespace

poller::unit_codec* qx_codec(char unit_type) {
    switch (unit_type) {
    case '4':
        return &qx410l_codec;
    case '5':
        return &qx410i_codec;
    case '6':
        return &qx404i_codec;
    case '7':
        return &qx404l_codec;
    case '8':
        return &qx402l_codec;
    case '9':
        return &qx402i_codec;
    default:
        return nullptr;
    }
}

void install_qx_codecs() {
    for (const char type : {'4', '5', '6', '7', '8', '9'})
        poller::set_codec(static_cast<std::uint8_t>(type), qx_codec(type));
}

// The codec objects themselves live on, so a poll that already holds a reference to one can finish
// with it.
void remove_qx_codecs() {
    for (const char type : {'4', '5', '6', '7', '8', '9'})
        poller::set_codec(static_cast<std::uint8_t>(type), nullptr);
}

} // namespace tarnwick::parameters
