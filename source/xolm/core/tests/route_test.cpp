/*
 * Checks the text form and the key comparison of route. The first test writes records out; the
 * second reads texts and writes each result back, so that one string comparison covers the fields,
 * the defaults of omitted flags and the error messages. The third searches a vector with
 * route_key_match, which looks at network and mask and ignores the rest. The tests share nothing
 * but constant message strings, so their order does not matter.
 */
#include <xolm/core/route.h>

#include "text_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using tarnwick::node::route;
using xolm_test::read_back;
using xolm_test::written;

namespace {

// Shared by the rows whose separator is wrong or whose trailing flags break off after one or two.
const std::string expected_array = "Expected an array.";
// Given for a number too large for its field: 256 as one part of an address, 2147483648 as the
// signed interface.
const std::string overflow = "integer overflow";

TEST(route, writes_every_field_in_order) {
    // The top byte is the first part of an address: 0x0A010000 is 0A.01.00.00, written 10.1.0.0.
    route r{true, 0x0A010000, 0xFFFF0000, 0x0A000001, 1, false, true, false};
    EXPECT_EQ(written(r), "true, 10.1.0.0, 255.255.0.0, 10.0.0.1, 1, false, true, false");
    // Each flag is the opposite of the one above, so a flag written as a constant fails one of the
    // two checks.
    r = {false, 0, 0xFFFFFFFF, 0xC0A80101, -7, true, false, true};
    EXPECT_EQ(written(r), "false, 0.0.0.0, 255.255.255.255, 192.168.1.1, -7, true, false, true");
}

TEST(route, reads_texts) {
    const std::string full = "true, 10.1.0.0, 255.255.0.0, 10.0.0.1, 1, false, true, false";
    struct {
        std::string text;
        std::string expected; // the route read, written back, or the error's message
    } cases[] = {
        {full, full},
        {"false, 10.1.0.0, 255.255.0.0, 10.0.0.1, -2147483648, true, true, true",
         "false, 10.1.0.0, 255.255.0.0, 10.0.0.1, -2147483648, true, true, true"},
        // Without the leading flag the route is enabled.
        {"10.1.0.0, 255.255.0.0, 10.0.0.1, 1, false, true, false", full},
        // The short form ends after Interface.
        {"false, 10.1.0.0, 255.255.0.0, 10.0.0.1, 4",
         "false, 10.1.0.0, 255.255.0.0, 10.0.0.1, 4, false, false, false"},
        {"10.1.0.0, 255.255.0.0, 10.0.0.1, 4",
         "true, 10.1.0.0, 255.255.0.0, 10.0.0.1, 4, false, false, false"},
        // Characters after the last field are not examined.
        {full + "; rest", full},
        {"10.1.0.0, 255.255.0.0, 10.0.0.1, 4 rest",
         "true, 10.1.0.0, 255.255.0.0, 10.0.0.1, 4, false, false, false"},
        // One or two trailing flags.
        {"true, 10.1.0.0, 255.255.0.0, 10.0.0.1, 1, false", expected_array},
        {"true, 10.1.0.0, 255.255.0.0, 10.0.0.1, 1, false, true", expected_array},
        {"true, 10.1.0.0, 255.255.0.0, 10.0.0.1, 1, ",
         "Expected a _boolean<struct io::text::_bool__traits>."},
        // A capital flag is no flag: the text is taken as starting with the network.
        {"True, 10.1.0.0, 255.255.0.0, 10.0.0.1, 1",
         "Expected a integer<unsigned char,10,0,struct default_tag>."},
        {"true, 10.1.0.0, 255.255.0.0, 10.0.0.1, 1, FALSE, true, false",
         "Expected a _boolean<struct io::text::_bool__traits>."},
        // Separators are exact.
        {"true,10.1.0.0, 255.255.0.0, 10.0.0.1, 1", expected_array},
        {"true, 10.1.0.0,  255.255.0.0, 10.0.0.1, 1",
         "Expected a integer<unsigned char,10,0,struct default_tag>."},
        {"true, 10.1.0.0 , 255.255.0.0, 10.0.0.1, 1", expected_array},
        {"true, 10.1.0, 255.255.0.0, 10.0.0.1, 1", "Expected a char with a value of '.'."},
        {"true, 10.1.0.256, 255.255.0.0, 10.0.0.1, 1", overflow},
        {"true, -10.1.0.0, 255.255.0.0, 10.0.0.1, 1", "Encountered a char with an enexpected value of '-'."},
        {"true, 10.1.0.0, 255.255.0.0, 10.0.0.1, 2147483648", overflow},
        {"true, 10.1.0.0, 255.255.0.0, 10.0.0.1, x", "Expected a integer<int,10,0,struct default_tag>."},
        {"", "Expected a integer<unsigned char,10,0,struct default_tag>."},
    };
    // The rows have no names, so a failure prints the text that was read.
    for (const auto& c : cases)
        EXPECT_EQ(read_back<route>(c.text), c.expected) << c.text;
}

TEST(route, key_match_finds_the_first_route_of_the_same_network_and_mask) {
    // The second route differs from the first's key in the mask alone, the third repeats that key.
    // The gateways 1, 2 and 3 tell which one was found.
    const std::vector<route> routes = {
        {true, 0x0A010000, 0xFFFF0000, 1, 1, false, false, false},
        {true, 0x0A010000, 0xFFFFFF00, 2, 1, false, false, false},
        {false, 0x0A010000, 0xFFFF0000, 3, 2, true, true, true},
    };
    // Every field but the key differs from the stored routes.
    const route wanted{false, 0x0A010000, 0xFFFF0000, 9, 9, true, true, true};
    auto found = std::find_if(routes.begin(), routes.end(), tarnwick::node::route_key_match{wanted});
    // Stops the test before the end iterator could be dereferenced.
    ASSERT_NE(found, routes.end());
    EXPECT_EQ(found->Gateway, 1u);
    EXPECT_NE(*found, wanted);

    const route other_mask{true, 0x0A010000, 0xFF000000, 1, 1, false, false, false};
    EXPECT_EQ(std::find_if(routes.begin(), routes.end(), tarnwick::node::route_key_match{other_mask}),
              routes.end());
}

} // namespace
