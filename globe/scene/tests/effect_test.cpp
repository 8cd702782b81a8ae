// Effects and textures on a GL context: compiling, binding by semantic, the transforms and their errors.
#include "gl_fixture.h"

#include <tarn3d/effect.h>
#include <tarn3d/texture.h>
#include <tarn3d/view_state.h>

#include <QOpenGLFunctions_3_3_Core>

#include <numbers>

namespace {

using slot = tarn3d::effect_ex::slot;

// Gives the text of a failed restore, or an empty string when it succeeds, so that a test can
// compare either outcome in one line.
std::string restore_error(tarn3d::resource_registry& registry, tarn3d::device& dev) {
    try {
        registry.restore_all(&dev);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// The registry is a member of the derived class, so it is destroyed before the GlTest part.
// References held in a test's body go earlier still.
class GlobeEffects : public GlTest {
protected:
    tarn3d::resource_registry registry;
};

// Each built-in effect must bind exactly the listed semantics and pick the listed technique.
// FX_EARTH names its technique after the bar; the others take theirs without being asked for one.
TEST_F(GlobeEffects, BuiltInEffectsBindTheirSemantics) {
    struct {
        const char* name;
        const char* technique;
        std::vector<slot> bound;
    } cases[] = {
        {"r:FX_STARS", "main", {slot::view_projection}},
        {"r:FX_RING", "solid_shader", {slot::world_view_projection}},
        {"r:FX_LINK", "link_shader", {slot::view_point, slot::world, slot::world_view_projection}},
        {"r:FX_EARTH|medium", "medium", {slot::view_point, slot::world, slot::world_view_projection}},
    };
    // The references keep the effects in the registry: an effect whose last reference goes is
    // dropped from it, and the restore would find nothing to compile.
    std::vector<hlmr::ref_ptr<tarn3d::effect_ex>> held;
    for (const auto& c : cases)
        held.push_back(registry.find_or_create<tarn3d::effect_ex>(c.name));
    ASSERT_EQ(restore_error(registry, dev()), "");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        tarn3d::effect_ex& e = *held[i];
        EXPECT_EQ(e.get().technique(), cases[i].technique);
        // All slots are tried, not just the listed ones, so a binding that should not be there
        // fails the test too.
        for (int s = 0; s < slot::slot_count; ++s) {
            bool want =
                std::find(cases[i].bound.begin(), cases[i].bound.end(), slot(s)) != cases[i].bound.end();
            EXPECT_EQ(bool(e.bound(slot(s))), want) << "slot " << s;
        }
    }
    // The stars' texture comes from its annotation and is held by the effect.
    tarn3d::compiled_effect& stars = held[0]->get();
    EXPECT_NE(stars.texture(stars.parameter_by_name("surface")), 0u);
    // FX_EARTH's textures carry no annotation: nothing loads them here.
    tarn3d::compiled_effect& earth = held[3]->get();
    EXPECT_EQ(earth.texture(earth.parameter_by_name("DayTexture")), 0u);
}

TEST_F(GlobeEffects, FileEffectsMatchSemanticsWithoutCaseAndLeaveTheRestAlone) {
    write_file("plain.vert",
               "uniform mat4 wvp; uniform mat4 v; uniform float k;\n"
               "layout(location = 0) in vec3 position;\n"
               "void main() { gl_Position = tarn3d_clip(wvp * v * vec4(position * k, 1.0)); }\n");
    write_file("plain.frag", "uniform sampler2D t; out vec4 colour;\n"
                             "void main() { colour = texture(t, vec2(0.5)); }\n");
    // The first two parameters give their semantics in lower and in upper case, and both must
    // match. The other two have none: k keeps its default, and t has no annotation to load a
    // texture from, so its id stays 0.
    write_file("plain.fx", "technique only plain.vert plain.frag\n"
                           "parameter wvp float4x4 semantic=worldviewprojection\n"
                           "parameter v float4x4 semantic=VIEW\n"
                           "parameter k float default=1\n"
                           "parameter t texture\n");
    auto e = registry.find_or_create<tarn3d::effect_ex>("plain.fx");
    ASSERT_EQ(restore_error(registry, dev()), "");
    EXPECT_TRUE(e->bound(slot::world_view_projection));
    EXPECT_TRUE(e->bound(slot::view));
    EXPECT_EQ(e->get().texture(e->get().parameter_by_name("t")), 0u);
    EXPECT_EQ(e->get().parameter_count(), 4);
    EXPECT_FALSE(e->from_resource());

    // View is bound: the shortcut for world and view-projection refuses, after setting World (unbound here).
    tarn3d::mat4 world = tarn3d::translation(1, 2, 3);
    try {
        e->set_world_view_projection(world, tarn3d::identity());
        FAIL();
    } catch (const std::runtime_error& x) {
        EXPECT_STREQ(x.what(), "cannot set View matrix");
    }

    tarn3d::view_state v;
    v.view = tarn3d::scaling(2, 2, 2);
    v.projection = tarn3d::identity();
    v.update_matrices();
    e->set_transforms(world, v);
    tarn3d::compiled_effect& c = e->get();
    const float* wvp = c.values(e->bound(slot::world_view_projection));
    // In row-vector order the world comes first. The move by 1, 2, 3 is then scaled by 2, so the
    // product's translation is 2, 4, 6; the other order would leave it at 1, 2, 3.
    tarn3d::mat4 want = tarn3d::multiply(world, v.view_projection);
    // Exact comparison works because both sides are the same float product, not two different ways
    // to compute it.
    EXPECT_EQ(std::vector<float>(wvp, wvp + 16), std::vector<float>(want.data(), want.data() + 16));

    // Invalidated, the effect is gone and so are its handles.
    e->invalidate(&dev());
    EXPECT_FALSE(e->bound(slot::view));
    EXPECT_THROW(e->get(), std::runtime_error);
}

TEST_F(GlobeEffects, WorldViewProjectionAloneSetsWorldAndTheProduct) {
    auto ring = registry.find_or_create<tarn3d::effect_ex>("r:FX_RING");
    ASSERT_EQ(restore_error(registry, dev()), "");
    // A scale and a move do not commute, which makes the order visible: the world's scale applied
    // first leaves the move at 3, while the reverse would halve it to 1.5.
    tarn3d::mat4 world = tarn3d::scaling(0.5f, 0.5f, 0.5f), vp = tarn3d::translation(0, 0, 3);
    ring->set_world_view_projection(world, vp);
    const float* got = ring->get().values(ring->bound(slot::world_view_projection));
    tarn3d::mat4 want = tarn3d::multiply(world, vp);
    EXPECT_EQ(std::vector<float>(got, got + 16), std::vector<float>(want.data(), want.data() + 16));
}

// Checks the message of each way a restore can fail. The first line names the resource as it was
// asked for, variant included, and the cause follows, which may name another file: lost.fx reports
// gone.vert.
TEST_F(GlobeEffects, FailuresKeepTheirTexts) {
    write_file("bad.vert", "void main() { gl_Position = undefined_thing; }\n");
    write_file("ok.frag", "out vec4 colour; void main() { colour = vec4(1.0); }\n");
    write_file("ok.vert", "layout(location = 0) in vec3 p; void main() { gl_Position = vec4(p, 1.0); }\n");
    write_file("bad.fx", "technique t bad.vert ok.frag\n");
    write_file("lost.fx", "technique t gone.vert ok.frag\n");
    // The first technique cannot compile and the second can. Asking for the broken one by name
    // must fail, while asking for none must pass over it and take the other.
    write_file("two.fx", "technique broken bad.vert ok.frag\ntechnique fine ok.vert ok.frag\n");
    // The shaders here compile; only the annotated texture is missing. That alone must fail the
    // restore and leave the effect without a compiled form.
    write_file("tex.fx", "technique t ok.vert ok.frag\nparameter s texture @string:resourcename=nope.png\n");
    struct {
        const char* name;
        const char* prefix;
    } cases[] = {
        {"missing.fx", "Restore of 'missing.fx' failed.\nFile 'missing.fx' not found."},
        {"r:FX_NONE", "Restore of 'r:FX_NONE' failed.\nFile 'r:FX_NONE' not found."},
        {"lost.fx", "Restore of 'lost.fx' failed.\nFile 'gone.vert' not found."},
        {"bad.fx", "Restore of 'bad.fx' failed.\nGL_COMPILE_FAILED\n0:"},
        {"two.fx|broken", "Restore of 'two.fx|broken' failed.\nGL_COMPILE_FAILED\n"},
        {"r:FX_RING|medium",
         "Restore of 'r:FX_RING|medium' failed.\nGL_INVALID_VALUE\nno technique 'medium'"},
        {"tex.fx",
         "Restore of 'tex.fx' failed.\nload of texture 'nope.png failed\nFile 'nope.png' not found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh registry for each case holds just the one failing effect, so nothing of an
        // earlier case can show up in the error or in restored().
        tarn3d::resource_registry r;
        auto e = r.find_or_create<tarn3d::effect_ex>(c.name);
        std::string error = restore_error(r, dev());
        // Only the start is compared, because the shader compiler's own log follows it and its
        // wording differs between drivers. The whole text is printed on a mismatch.
        EXPECT_EQ(error.substr(0, std::string(c.prefix).size()), c.prefix) << error;
        EXPECT_FALSE(r.restored());
        EXPECT_EQ(e->compiled(), nullptr);
    }
    // Without a technique name the first that compiles is taken; "|" with nothing after it is no name.
    for (const char* name : {"two.fx", "two.fx|"}) {
        tarn3d::resource_registry r;
        auto e = r.find_or_create<tarn3d::effect_ex>(name);
        ASSERT_EQ(restore_error(r, dev()), "") << name;
        EXPECT_EQ(e->get().technique(), "fine");
    }
}

TEST_F(GlobeEffects, AnUncompiledEffectIsABadPointer) {
    // The registry has not been restored, so the effect exists as an entry but has nothing
    // compiled.
    auto e = registry.find_or_create<tarn3d::effect_ex>("r:FX_RING");
    try {
        e->get();
        FAIL();
    } catch (const std::runtime_error& x) {
        EXPECT_STREQ(x.what(), "Bad pointer");
    }
    // Nothing bound yet: the transforms set nothing and need no effect.
    EXPECT_NO_THROW(e->set_transforms(tarn3d::identity(), tarn3d::view_state{}));
}

TEST_F(GlobeEffects, ReleasingTheLastReferenceDropsTheCompiledEffect) {
    auto e = registry.find_or_create<tarn3d::effect_ex>("r:FX_STARS");
    ASSERT_EQ(restore_error(registry, dev()), "");
    // The id is copied out while the effect lives, so that GL can still be asked about it once the
    // effect is gone.
    unsigned texture = e->get().texture(e->get().parameter_by_name("surface"));
    ASSERT_TRUE(gl().glIsTexture(texture));
    // This was the only reference: the registry must not hold one of its own, and the effect must
    // take its texture with it.
    e = nullptr;
    EXPECT_EQ(registry.size(), 0u);
    EXPECT_FALSE(gl().glIsTexture(texture));
    auto again = registry.find_or_create<tarn3d::effect_ex>("r:FX_STARS");
    EXPECT_NE(again->compiled(), nullptr); // restored at once: the registry is
}

TEST_F(GlobeEffects, TexturesFromFilesAndBuiltIns) {
    write_image("blue.png", QColor(0, 0, 255));
    auto file = registry.find_or_create<tarn3d::texture>("blue.png");
    auto builtin = registry.find_or_create<tarn3d::texture>("r:TEX_STARS_2500");
    // The missing image must make the whole restore fail, with a message that names it.
    auto missing = registry.find_or_create<tarn3d::texture>("absent.png");
    EXPECT_EQ(restore_error(registry, dev()),
              "Restore of 'absent.png' failed.\nFile 'absent.png' not found.");
    // Dropping the only reference takes the missing image out of the registry, so the second
    // restore has just the two good ones. It also shows that a registry can be restored after a
    // failure.
    missing = nullptr;
    ASSERT_EQ(restore_error(registry, dev()), "");
    EXPECT_TRUE(builtin->from_resource());
    EXPECT_EQ(builtin->source(), "TEX_STARS_2500");
    EXPECT_TRUE(gl().glIsTexture(file->get()));
    EXPECT_TRUE(gl().glIsTexture(builtin->get()));
    // Invalidating deletes the GL texture and sets the id back to 0.
    file->invalidate(&dev());
    EXPECT_EQ(file->get(), 0u);
}

// A quad drawn through FX_RING lands where its matrix puts it, in its colour, with depth 0..1 mapped onto
// GL's.
TEST_F(GlobeEffects, DrawsThroughTheRowVectorMatrices) {
    auto ring = registry.find_or_create<tarn3d::effect_ex>("r:FX_RING");
    ASSERT_EQ(restore_error(registry, dev()), "");
    auto& f = gl();
    // Four corners in triangle strip order, each of three floats. The 12 bytes given as stride
    // below are one such corner.
    const float quad[] = {0, 0, 0.5f, 1, 0, 0.5f, 0, 1, 0.5f, 1, 1, 0.5f};
    GLuint vao = 0, vbo = 0;
    f.glGenVertexArrays(1, &vao);
    // A core profile draws nothing without a bound vertex array, and this one must be bound before
    // the attribute calls, since it records them.
    f.glBindVertexArray(vao);
    f.glGenBuffers(1, &vbo);
    f.glBindBuffer(GL_ARRAY_BUFFER, vbo);
    f.glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    f.glEnableVertexAttribArray(0);
    f.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);

    begin_frame(64, 64);
    // The unit quad moved into the right half: x from 0 to 1 in clip space, y from -1 to 0.
    tarn3d::mat4 m = tarn3d::multiply(tarn3d::scaling(1, 1, 1), tarn3d::translation(0, -1, 0));
    tarn3d::compiled_effect& e = ring->get();
    // With the identity as view-projection, m alone decides where the quad lands.
    ring->set_world_view_projection(m, tarn3d::identity());
    const float green[] = {0, 1, 0, 0};
    e.set_float_array(e.parameter_by_name("diffuse_color"), green, 4);
    // The draw call has to stand between begin_pass and end_pass, and these between begin and end.
    // The matrix and the colour are set before.
    e.begin();
    e.begin_pass(0);
    f.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    e.end_pass();
    e.end();
    dev().check();
    QImage image = end_frame();
    save(image, "quad.png");
    f.glDeleteBuffers(1, &vbo);
    f.glDeleteVertexArrays(1, &vao);
    // Image rows run from the top: the quad fills the bottom right quarter.
    EXPECT_TRUE(near_colour(image.pixel(48, 48), QColor(0, 255, 0)));
    // Column 16 of 64 lies at x of about -0.48, left of the quad, which starts at 0.
    EXPECT_TRUE(near_colour(image.pixel(16, 48), QColor(0, 0, 0)));
    // Row 16 lies at y of about 0.48, above the quad, which ends at 0. A picture upside down would
    // have its green here.
    EXPECT_TRUE(near_colour(image.pixel(48, 16), QColor(0, 0, 0)));
}

TEST_F(GlobeEffects, AFailingGlCallRaisesItsName) {
    // A core profile refuses to bind a buffer name that was never generated. The next call raises
    // a different error, so the text below shows that the first one is reported.
    gl().glBindBuffer(GL_ARRAY_BUFFER, 0xFFFFFF);
    gl().glEnable(0xFFFF);
    try {
        dev().check();
        FAIL();
    } catch (const std::runtime_error& x) {
        EXPECT_STREQ(x.what(), "GL_INVALID_OPERATION");
    }
    EXPECT_NO_THROW(dev().check()); // the later error was cleared with it
    // A code without a name of its own is given in hexadecimal.
    EXPECT_EQ(tarn3d::gl_error_name(0x1234), "GL error 0x1234");
}

} // namespace
