// The effect manifest: techniques, states and parameters in order.
#include <tarn3d/effect.h>

#include <gtest/gtest.h>

#include <clocale>

namespace {

// State lines belong to the technique above them, while parameters are collected for the whole
// manifest in the order they appear.
TEST(GlobeManifest, ReadsTechniquesAndParametersInOrder) {
    tarn3d::effect_manifest m =
        tarn3d::parse_effect_manifest("# comment\n"
                                      "technique first a.vert a.frag\n"
                                      "state blend add\n"
                                      "state depth_write off\n"
                                      "technique second b.vert b.frag # trailing\n"
                                      "state cull back\n"
                                      "parameter m float4x4 semantic=WorldViewProjection\n"
                                      "parameter c float4 semantic=Diffuse default=1,0.5,0,-2.25\n"
                                      "parameter t texture @string:resourcename=r:TEX\n"
                                      "parameter n int default=3\n");
    ASSERT_EQ(m.techniques.size(), 2u);
    EXPECT_EQ(m.techniques[0].name, "first");
    // The single value "add" sets two flags, blending itself and its additive form.
    EXPECT_TRUE(m.techniques[0].blend && m.techniques[0].additive);
    EXPECT_FALSE(m.techniques[0].depth_write);
    EXPECT_FALSE(m.techniques[0].cull);
    EXPECT_EQ(m.techniques[1].vertex, "b.vert");
    // The second technique starts from the defaults and inherits nothing: depth_write is on again
    // although the first turned it off, and blending is off.
    EXPECT_TRUE(m.techniques[1].cull && m.techniques[1].depth_write && !m.techniques[1].blend);
    ASSERT_EQ(m.parameters.size(), 4u);
    EXPECT_EQ(m.parameters[0].semantic, "WorldViewProjection");
    EXPECT_EQ(m.parameters[0].rows, 4);
    EXPECT_EQ(m.parameters[0].value[0], 1); // a matrix defaults to identity
    EXPECT_EQ(m.parameters[0].value[1], 0);
    // A default has one number per component, separated by commas.
    EXPECT_EQ(m.parameters[1].value, (std::vector<float>{1, 0.5f, 0, -2.25f}));
    EXPECT_EQ(m.parameters[2].type, tarn3d::parameter_type::texture);
    ASSERT_EQ(m.parameters[2].annotations.size(), 1u);
    EXPECT_EQ(m.parameters[2].annotations[0].name, "resourcename");
    // The name ends at the equals sign, and the colon inside the value is kept.
    EXPECT_EQ(m.parameters[2].annotations[0].value, "r:TEX");
    // Values are held as floats even for an int parameter.
    EXPECT_EQ(m.parameters[3].value, (std::vector<float>{3}));
}

TEST(GlobeManifest, NumbersAreReadWithoutTheLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the next setlocale call may overwrite the returned string.
    std::string saved = old ? old : "C";
    // Where the German locale is not installed, setlocale returns null and changes nothing; the
    // flag lets the failure message say which locale was in force. With a decimal comma, a
    // locale-aware reader would stop at the point in "0.25" and return 0.
    bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    auto m = tarn3d::parse_effect_manifest("technique t a b\nparameter f float default=0.25\n");
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(m.parameters[0].value, (std::vector<float>{0.25f})) << (german ? "de_DE" : "C");
}

TEST(GlobeManifest, RefusesWhatItDoesNotRead) {
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "invalid effect manifest, line 0: no technique"},
        {"technique t a\n", "invalid effect manifest, line 1: technique needs a name and two shader files"},
        {"state blend add\n",
         "invalid effect manifest, line 1: state needs a technique before it and one value"},
        {"technique t a b\nstate blend sometimes\n",
         "invalid effect manifest, line 2: unknown blend 'sometimes'"},
        {"technique t a b\nstate depth maybe\n",
         "invalid effect manifest, line 2: expected on or off, not 'maybe'"},
        {"technique t a b\nstate fog on\n", "invalid effect manifest, line 2: unknown state 'fog'"},
        {"technique t a b\nparameter p float5\n", "invalid effect manifest, line 2: unknown type 'float5'"},
        {"technique t a b\nparameter p float2 default=1\n",
         "invalid effect manifest, line 2: default of p needs 2 values"},
        {"technique t a b\nparameter p float default=1x\n",
         "invalid effect manifest, line 2: bad number in '1x'"},
        {"technique t a b\nparameter p texture @string:name\n",
         "invalid effect manifest, line 2: annotation needs a value"},
        {"technique t a b\nparameter p float colour=red\n",
         "invalid effect manifest, line 2: unknown attribute 'colour=red'"},
        {"technique t a b\npass p\n", "invalid effect manifest, line 2: unknown line 'pass'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            tarn3d::parse_effect_manifest(c.text);
            // Reached only when the parser did not throw. The failure is non-fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // Both sides are C strings, so EXPECT_STREQ compares their text where EXPECT_EQ would
            // compare the pointers.
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

} // namespace
