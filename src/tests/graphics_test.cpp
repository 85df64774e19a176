// The graphics settings record the pages and the settings file go through.
#include <gtest/gtest.h>

#include "quorix/graphics.h"

using quorix::graphics::Settings;

// Each case writes the process-wide settings store and reads it back through settings(). The
// expectations show stored draw distances landing on whole steps between 1 and 6: 2.5 reads back
// as 3, 0.2 as 1 and 9 as 6.
TEST(FrontendGraphicsSettings, ClampsOnStore) {
    const struct {
        float draw_distance;
        float expected;
    } distances[] = {{2.5f, 3.0f}, {0.2f, 1.0f}, {9.0f, 6.0f}};
    for (const auto& d : distances) {
        Settings s;
        s.draw_distance = d.draw_distance;
        // Passing false leaves the preset label alone. PresetsAndCustom shows that passing true
        // relabels the same values as Custom.
        quorix::graphics::set_settings(s, false);
        EXPECT_FLOAT_EQ(quorix::graphics::settings().draw_distance, d.expected);
    }
    Settings s;
    s.anisotropy = 0;
    // This is positive infinity. The store is expected to turn the non-finite value into 0, not
    // clamp it to a top value.
    s.texture_detail_at_distance = 1.0f / 0.0f;
    s.post_process_strength = 140;
    quorix::graphics::set_settings(s, false);
    // Anisotropy is kept between 1 and 16: 0 reads back as 1 and 32 as 16. A post-process strength
    // of 140 is capped at 100.
    EXPECT_EQ(quorix::graphics::settings().anisotropy, 1);
    EXPECT_FLOAT_EQ(quorix::graphics::settings().texture_detail_at_distance, 0.0f);
    EXPECT_FLOAT_EQ(quorix::graphics::settings().post_process_strength, 100.0f);
    s.anisotropy = 32;
    quorix::graphics::set_settings(s, false);
    EXPECT_EQ(quorix::graphics::settings().anisotropy, 16);
}

TEST(FrontendGraphicsSettings, PresetsAndCustom) {
    quorix::graphics::apply_preset(quorix::graphics::Modern);
    EXPECT_EQ(quorix::graphics::settings().graphics_preset, quorix::graphics::Modern);
    EXPECT_EQ(quorix::graphics::settings().anisotropy, 8);
    // Storing the unchanged values with false keeps the Modern label. Storing them with true
    // switches the label to Custom.
    quorix::graphics::set_settings(quorix::graphics::settings(), false);
    EXPECT_EQ(quorix::graphics::settings().graphics_preset, quorix::graphics::Modern);
    quorix::graphics::set_settings(quorix::graphics::settings(), true);
    EXPECT_EQ(quorix::graphics::settings().graphics_preset, quorix::graphics::Custom);
    quorix::graphics::apply_preset(quorix::graphics::HighQuality);
    EXPECT_FLOAT_EQ(quorix::graphics::settings().mip_lod_bias, -0.65f);
    // A reset goes back to the Original preset, whatever preset was applied before.
    quorix::graphics::reset_settings();
    EXPECT_EQ(quorix::graphics::settings().graphics_preset, quorix::graphics::Original);
}

TEST(FrontendGraphicsSettings, WindowAspectCountsRealChangesOnly) {
    quorix::graphics::set_window_aspect(1.6f);
    // The revision is read after 1.6 is in place. Neither the 7.0 call nor repeating 1.6 may move
    // it. Only the move to 1.6/0.9 (about 1.778) counts, exactly once, and window_aspect then
    // returns that value.
    const uint64_t revision = quorix::graphics::revision();
    quorix::graphics::set_window_aspect(7.0f);
    quorix::graphics::set_window_aspect(1.6f);
    EXPECT_EQ(quorix::graphics::revision(), revision);
    quorix::graphics::set_window_aspect(1.6f / 0.9f);
    EXPECT_EQ(quorix::graphics::revision(), revision + 1);
    EXPECT_FLOAT_EQ(quorix::graphics::window_aspect(), 1.6f / 0.9f);
}

TEST(FrontendGraphicsSettings, CustomShaderPathKeepsOnlyTheFileName) {
    quorix::graphics::set_config_directory("/cfg");
    Settings s;
    // Only the last path component survives, so "../../elsewhere/bloom" resolves to bloom inside
    // the config directory's shaders folder. A name ending in a slash leaves an empty file name
    // and gives "/cfg/shaders/".
    s.custom_shader = "../../elsewhere/bloom";
    quorix::graphics::set_settings(s, false);
    EXPECT_EQ(quorix::graphics::custom_shader_base_path(), "/cfg/shaders/bloom");
    s.custom_shader = "folder/";
    quorix::graphics::set_settings(s, false);
    EXPECT_EQ(quorix::graphics::custom_shader_base_path(), "/cfg/shaders/");
    EXPECT_EQ(quorix::graphics::shader_directory(), "/cfg/shaders");
}
