#include <xolm/core/switching.h>

#include "text_case.h"

#include <foundation/com/error.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using namespace tarnwick;

// The converted code, or the error's text.
std::string converted(std::uint8_t (*convert)(std::uint8_t), std::uint8_t code) {
    try {
        return std::to_string(convert(code));
    } catch (const error& e) {
        return xolm_test::message_of(e);
    }
}

TEST(switching_codes_test, convert_both_ways_or_refuse) {
    using switching::qx4xx_to_rt3180a_fec_rate, switching::rt3180a_to_qx4xx_fec_rate;
    using switching::qx4xx_to_rt3180a_fec_type, switching::rt3180a_to_qx4xx_fec_type;
    using switching::qx4xx_to_rt3180a_modulation, switching::rt3180a_to_qx4xx_modulation;
    constexpr const char* qx_mod = "cannot map QX4XX modulation to RT3180A";
    constexpr const char* rt_mod = "cannot map RT3180A modulation to QX4XX";
    constexpr const char* qx_type = "cannot map QX4XX fec-type to RT3180A";
    constexpr const char* rt_type = "cannot map RT3180A fec-type to QX4XX";
    constexpr const char* qx_rate = "cannot map QX4XX fec-rate to RT3180A";
    constexpr const char* rt_rate = "cannot map RT3180A fec-rate to QX4XX";
    const struct {
        const char* what;
        std::uint8_t (*to_rt)(std::uint8_t);
        std::uint8_t (*to_qx)(std::uint8_t);
        std::uint8_t qx;
        std::string rt;          // what the QX4XX code becomes
        std::optional<int> back; // the RT3180A code converted back, when it was one
    } cases[] = {
        {"BPSK", qx4xx_to_rt3180a_modulation, rt3180a_to_qx4xx_modulation, 0, "0", 0},
        {"QPSK", qx4xx_to_rt3180a_modulation, rt3180a_to_qx4xx_modulation, 1, "1", 1},
        {"OQPSK", qx4xx_to_rt3180a_modulation, rt3180a_to_qx4xx_modulation, 2, "2", 2},
        {"8PSK", qx4xx_to_rt3180a_modulation, rt3180a_to_qx4xx_modulation, 3, "3", 3},
        {"16-QAM", qx4xx_to_rt3180a_modulation, rt3180a_to_qx4xx_modulation, 4, "4", 4},
        {"8-QAM", qx4xx_to_rt3180a_modulation, rt3180a_to_qx4xx_modulation, 5, qx_mod, {}},
        {"no FEC", qx4xx_to_rt3180a_fec_type, rt3180a_to_qx4xx_fec_type, 0, "0", 0},
        {"Viterbi", qx4xx_to_rt3180a_fec_type, rt3180a_to_qx4xx_fec_type, 1, "1", 1},
        {"Viterbi and RS", qx4xx_to_rt3180a_fec_type, rt3180a_to_qx4xx_fec_type, 2, qx_type, {}},
        {"sequential", qx4xx_to_rt3180a_fec_type, rt3180a_to_qx4xx_fec_type, 3, "3", 3},
        {"sequential and RS", qx4xx_to_rt3180a_fec_type, rt3180a_to_qx4xx_fec_type, 4, qx_type, {}},
        {"TCM and RS", qx4xx_to_rt3180a_fec_type, rt3180a_to_qx4xx_fec_type, 5, qx_type, {}},
        {"Turbo", qx4xx_to_rt3180a_fec_type, rt3180a_to_qx4xx_fec_type, 6, "2", 6},
        {"5/16", qx4xx_to_rt3180a_fec_rate, rt3180a_to_qx4xx_fec_rate, 0, "7", 0},
        {"21/44", qx4xx_to_rt3180a_fec_rate, rt3180a_to_qx4xx_fec_rate, 1, "6", 1},
        {"1/2", qx4xx_to_rt3180a_fec_rate, rt3180a_to_qx4xx_fec_rate, 2, "1", 2},
        {"2/3", qx4xx_to_rt3180a_fec_rate, rt3180a_to_qx4xx_fec_rate, 3, "4", 3},
        {"3/4", qx4xx_to_rt3180a_fec_rate, rt3180a_to_qx4xx_fec_rate, 4, "2", 4},
        {"7/8", qx4xx_to_rt3180a_fec_rate, rt3180a_to_qx4xx_fec_rate, 5, "3", 5},
        {"0.95", qx4xx_to_rt3180a_fec_rate, rt3180a_to_qx4xx_fec_rate, 6, qx_rate, {}},
        {"1/1", qx4xx_to_rt3180a_fec_rate, rt3180a_to_qx4xx_fec_rate, 7, "0", 7},
        {"bad QX4XX rate",
         qx4xx_to_rt3180a_fec_rate,
         rt3180a_to_qx4xx_fec_rate,
         8,
         "invalid QX4XX fec-rate",
         {}},
        {"bad QX4XX rate 255",
         qx4xx_to_rt3180a_fec_rate,
         rt3180a_to_qx4xx_fec_rate,
         255,
         "invalid QX4XX fec-rate",
         {}},
    };
    for (const auto& c : cases) {
        const std::string rt = converted(c.to_rt, c.qx);
        EXPECT_EQ(rt, c.rt) << c.what;
        if (c.back) {
            EXPECT_EQ(converted(c.to_qx, static_cast<std::uint8_t>(std::stoi(rt))), std::to_string(*c.back))
                << c.what;
        }
    }
    // RT3180A codes without a QX4XX counterpart.
    const struct {
        std::uint8_t (*to_qx)(std::uint8_t);
        std::uint8_t rt;
        std::string result;
    } rt_only[] = {
        {rt3180a_to_qx4xx_modulation, 5, rt_mod},
        {rt3180a_to_qx4xx_fec_type, 4, rt_type},
        {rt3180a_to_qx4xx_fec_rate, 5, rt_rate},
        {rt3180a_to_qx4xx_fec_rate, 8, rt_rate},
        {rt3180a_to_qx4xx_fec_rate, 9, "invalid RT3180A fec-rate"},
    };
    for (const auto& c : rt_only)
        EXPECT_EQ(converted(c.to_qx, c.rt), c.result) << int{c.rt};
}

TEST(switching_codes_test, device_family_and_power_limits) {
    EXPECT_EQ(switching::device_family(200), switching::qx4xx_family);
    EXPECT_EQ(switching::device_family(255), switching::qx4xx_family);
    EXPECT_EQ(switching::device_family(':'), switching::rt3180_family);
    EXPECT_EQ(
        converted([](std::uint8_t t) { return static_cast<std::uint8_t>(switching::device_family(t)); }, 199),
        "unknown device type");

    const struct {
        std::uint8_t type;
        std::int32_t value;
        std::int32_t result;
    } powers[] = {
        {200, -251, -250}, {200, -250, -250}, {200, -100, -100}, {200, 1, 0},   {202, -500, -400},
        {202, -400, -400}, {202, 15, 0},      {202, 0, 0},       {201, 15, 15}, {201, -900, -900},
    };
    for (const auto& p : powers)
        EXPECT_EQ(switching::clamp_power(p.type, p.value), p.result) << int{p.type} << " " << p.value;
}

std::string text_of(const std::function<void(io::text::write_range&)>& write) {
    WCHAR buffer[260] = {};
    io::text::write_range out(buffer, 259);
    write(out);
    return krx::platform::to_utf8(buffer);
}

template <class Read>
std::string read_text(const char16_t* text, Read read) {
    io::text::input in(text);
    try {
        const std::string value = read(in);
        return value + "@" + std::to_string(in.position() - in.begin());
    } catch (const error& e) {
        return xolm_test::message_of(e);
    }
}

TEST(switching_text_test, device_keys_and_macs) {
    const device_key key{{'4', 0x0A010203}, 203, 5};
    EXPECT_EQ(text_of([&](auto& out) { write_device_key(out, key); }), "qx410l-10.1.2.3, 5, 203");

    const auto device = [](io::text::input& in) {
        const device_key k = read_device_key(in);
        return text_of([&](auto& out) { write_device_key(out, k); });
    };
    const struct {
        const char16_t* text;
        std::string result;
    } keys[] = {
        {u"qx410l-10.1.2.3, 5, 203", "qx410l-10.1.2.3, 5, 203@23"},
        {u"rt3180-192.168.0.1, 4294967295, 58;", "rt3180-192.168.0.1, 4294967295, 58@34"},
        {u"qx410l-10.1.2.3,5, 203", "Expected an array."},
        {u"qx410l-10.1.2.3, 5 203", "Expected an array."},
    };
    for (const auto& k : keys)
        EXPECT_EQ(read_text(k.text, device), k.result) << krx::platform::to_utf8(k.text);

    const mac_address mac{0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A};
    EXPECT_EQ(text_of([&](auto& out) { write_mac(out, mac); }), "0A1B2C-3D4E5F");
    EXPECT_EQ(text_of([](auto& out) { write_mac(out, {1, 2, 3, 4, 5, 6}); }), "060504-030201");
    WCHAR buffer[260];
    format_mac(buffer, mac);
    EXPECT_EQ(krx::platform::to_utf8(buffer), "0A1B2C-3D4E5F");
    format_mac_binding_name(buffer, {':', 0xC0A80001});
    EXPECT_EQ(krx::platform::to_utf8(buffer), "rt3180-192.168.0.1");

    const auto read_mac_text = [](io::text::input& in) {
        const mac_address m = io::text::read_split_hex48(in);
        return text_of([&](auto& out) { write_mac(out, m); });
    };
    const struct {
        const char16_t* text;
        std::string result;
    } macs[] = {
        {u"0A1B2C-3D4E5F", "0A1B2C-3D4E5F@13"},
        {u"0a1b2c-3d4e5f!", "0A1B2C-3D4E5F@13"},
        {u"A1B2C-3D4E5F", "A1B20C-3D4E5F@12"},
        {u"1-2-", "Expected a integer<unsigned char,16,2,struct default_tag>."},
        {u"0A1B2C3D4E5F", "Expected a char with a value of '-'."},
        {u"0A1B2C-3D4E", "Expected a integer<unsigned char,16,2,struct default_tag>."},
        {u"0G", "Expected a integer<unsigned char,16,2,struct default_tag>."},
    };
    for (const auto& m : macs)
        EXPECT_EQ(read_text(m.text, read_mac_text), m.result) << krx::platform::to_utf8(m.text);
}

TEST(switching_text_test, allocation_error_text) {
    const device_key key{{'4', 0x0A010203}, 201, 7};
    const struct {
        std::uint32_t reason;
        std::string text;
    } cases[] = {
        {0, "allocation failed! why= not allocated, device=qx410l-10.1.2.3, 7, 201, allocator = (none)"},
        {1, "allocation failed! why= not reserved, device=qx410l-10.1.2.3, 7, 201, allocator = (none)"},
        {2, "allocation failed! why= commited, device=qx410l-10.1.2.3, 7, 201, allocator = (none)"},
        {3, "allocation failed! why= reserved, device=qx410l-10.1.2.3, 7, 201, allocator = (none)"},
        {7, "allocation failed! why= unexpected, device=qx410l-10.1.2.3, 7, 201, allocator = (none)"},
    };
    for (const auto& c : cases) {
        const switching::device_allocation_error e(c.reason, key, switching::allocator_ref());
        EXPECT_EQ(xolm_test::message_of(e), c.text);
        EXPECT_EQ(xolm_test::message_of(*e.clone()), c.text);
    }
    try {
        switching::raise_commited(key, nullptr);
        FAIL() << "no error";
    } catch (const switching::device_allocation_error& e) {
        EXPECT_EQ(e.reason, switching::commited);
        EXPECT_EQ(e.device, key);
    }
    // Cut at the caller's buffer.
    const switching::device_allocation_error e(0, key, switching::allocator_ref());
    WCHAR small[11];
    e.describe(small, 11);
    EXPECT_EQ(krx::platform::to_utf8(small), "allocation");
}

// A stream that takes or gives at most limit bytes.
class short_stream {
public:
    explicit short_stream(std::size_t limit) {
        EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &m_stream), S_OK);
        std::vector<std::uint8_t> fill(limit, 0xAB);
        ULONG written = 0;
        m_stream->Write(fill.data(), static_cast<ULONG>(fill.size()), &written);
        rewind();
    }
    ~short_stream() { m_stream->Release(); }
    IStream* get() const noexcept { return m_stream; }
    void rewind() {
        LARGE_INTEGER zero{};
        m_stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    }

private:
    IStream* m_stream = nullptr;
};

std::string hresult_of(const std::function<void()>& action) {
    try {
        action();
        return "ok";
    } catch (const com::error& e) {
        return e.hr == STG_E_INCOMPLETE ? "incomplete" : e.hr == STG_E_MEDIUMFULL ? "full" : "other";
    } catch (const bad_pointer&) {
        return "bad pointer";
    }
}

TEST(switching_stream_test, macs_and_node_keys_round_trip) {
    short_stream stream(0);
    const mac_address mac{1, 2, 3, 4, 5, 6};
    const node_key key{'5', 0x0A010203};
    write_mac(stream.get(), mac);
    write_node_key(stream.get(), key);
    stream.rewind();
    std::uint8_t bytes[11] = {};
    ULONG got = 0;
    stream.get()->Read(bytes, sizeof bytes, &got);
    ASSERT_EQ(got, 11u);
    const std::uint8_t expected[11] = {1, 2, 3, 4, 5, 6, '5', 0x03, 0x02, 0x01, 0x0A};
    EXPECT_TRUE(std::equal(bytes, bytes + 11, expected));
    stream.rewind();
    EXPECT_EQ(read_mac(stream.get()), mac);
    EXPECT_EQ(read_node_key(stream.get()), key);

    short_stream five(5);
    EXPECT_EQ(hresult_of([&] { read_mac(five.get()); }), "incomplete");
    short_stream four(4);
    EXPECT_EQ(hresult_of([&] { read_node_key(four.get()); }), "incomplete");
    EXPECT_EQ(hresult_of([] { read_mac(nullptr); }), "bad pointer");
    EXPECT_EQ(hresult_of([&] { write_node_key(nullptr, key); }), "bad pointer");
}

} // namespace
