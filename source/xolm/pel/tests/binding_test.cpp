/*
 * Checks the sentences that binding errors produce for three key types, and how the text of an
 * underlying error gets into them. A cause first goes through binding_message, which turns its
 * text into a bounded UTF-8 string. The error object keeps that string beside a kind and a key,
 * and describe writes the finished sentence into a caller's buffer.
 */
#include "binding.h"

#include <xolm/core/model_lock.h>
#include <xolm/core/transponder.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using tarnwick::device_key;
using tarnwick::node_key;

constexpr std::uint32_t ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    // Each octet is widened before its shift, because a std::uint8_t would promote to int and 192
    // << 24 does not fit there; ip(10, 1, 2, 3) is 0x0A010203.
    return std::uint32_t{a} << 24 | std::uint32_t{b} << 16 | std::uint32_t{c} << 8 | d;
}

template <const char* const* Name>
struct named {
    static constexpr const char* component_name = *Name;
};
using xolm_named = named<&pel::component_names::xolm>;
using transponder_named = named<&pel::component_names::transponder>;
using demodulator_named = named<&pel::component_names::demodulator>;

template <class E>
std::u16string text_of(const E& e, std::size_t size = 512) {
    // The filler is not a terminator, so describe must write its own: without one, find returns
    // npos, the filler stays in the result and the comparison fails.
    std::u16string buffer(size, u'\xFFFF');
    e.describe(buffer.data(), size);
    return buffer.substr(0, buffer.find(u'\0'));
}

struct cause : error_impl<cause> {
    void write_message(io::text::write_range& out) const noexcept { out.write("Bad NK type."); }
};

TEST(binding_error, texts_name_the_class_and_the_binding) {
    using node_error = pel::CFromTarnwickImpl<xolm_named, node_key>::_error;
    using transponder_error = pel::CFromTarnwickImpl<transponder_named, std::uint8_t>::_error;
    using device_error = pel::CFromTarnwickImpl<demodulator_named, device_key>::_error;
    const std::string message = pel::binding_message(cause{});

    // The first argument picks the sentence: 0 no component, 1 retrieval, 2 construct, while 3
    // gives an empty text. A node kind such as 'Z' still prints its address after "(invalid)", and
    // the device key's last two members print in reverse, {2, 0} as "0, 2". A buffer of 16 units
    // holds 15 characters and the terminator.
    const struct {
        std::u16string text;
        std::u16string expected;
    } cases[] = {
        {text_of(node_error(0, node_key{':', ip(10, 0, 0, 1)})),
         u"The CXolm with the binding rt3180-10.0.0.1 does not have a component associated with it."},
        {text_of(node_error(1, node_key{'4', ip(10, 1, 2, 3)}, message)),
         u"Retrieval of the pointer for the CXolm with the binding qx410l-10.1.2.3 failed with 'Bad NK "
         u"type.'."},
        {text_of(node_error(2, node_key{0x80, ip(192, 168, 1, 200)}, message)),
         u"Construct of the CXolm with the binding moka-192.168.1.200 failed with 'Bad NK type.'."},
        {text_of(node_error(0, node_key{'Z', ip(1, 2, 3, 4)})),
         u"The CXolm with the binding (invalid)-1.2.3.4 does not have a component associated with it."},
        {text_of(transponder_error(0, 0)),
         u"The CTransponder with the binding 0 does not have a component associated with it."},
        {text_of(transponder_error(2, 207, "no room")),
         u"Construct of the CTransponder with the binding 207 failed with 'no room'."},
        {text_of(device_error(0, device_key{{'4', ip(192, 168, 0, 5)}, 2, 0})),
         u"The CDemodulator with the binding qx410l-192.168.0.5, 0, 2 does not have a component associated "
         u"with "
         u"it."},
        {text_of(transponder_error(3, 1)), u""},
        {text_of(transponder_error(0, 7), 16), u"The CTransponde"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected);

    // A copy keeps kind, message and binding.
    const node_error original(1, node_key{'4', ip(10, 1, 2, 3)}, message);
    std::unique_ptr<error> copy = original.clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(text_of(*copy), text_of(original));
}

TEST(binding_error, message_of_the_cause_is_utf8_cut_before_260_bytes) {
    struct long_cause : error {
        void describe(WCHAR* buffer, std::size_t size) const override {
            io::text::write_range out(buffer, size);
            for (int i = 0; i < 300; ++i)
                out.write(u"\u00E9", 1);
        }
        std::unique_ptr<error> clone() const override { return clone_of(*this); }
    };
    // The 300 characters overrun both limits: 259 of them would take 518 bytes, and 259 bytes
    // would split the 130th, which leaves 129 whole ones in 258 bytes.
    const std::string message = pel::binding_message(long_cause{});
    // 259 characters fit the wide buffer; two bytes each, cut on a character boundary below 260 bytes.
    EXPECT_EQ(message.size(), 258u);
    EXPECT_EQ(message.substr(0, 2), "\xC3\xA9");
    using error_type = pel::CFromTarnwickImpl<transponder_named, std::uint8_t>::_error;
    const std::u16string text = text_of(error_type(1, 3, message), 1024);
    // The last character comes back whole, directly before the closing quote.
    EXPECT_EQ(text.substr(text.size() - 4), u"\u00E9\u00E9'.");
}

} // namespace
