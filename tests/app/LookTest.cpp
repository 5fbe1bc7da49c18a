/*
 * Checks how the chosen look is stored and read back, and which colours it leads to. Reading
 * replaces each missing or unknown field by its default, and the palette follows from the look
 * together with whether the system is dark.
 */
#include "app/LookStorage.h"
#include "app/Palette.h"

#include <gtest/gtest.h>
#include <QSettings>
#include <QTemporaryDir>

namespace {

using Mode = LookChoice::Mode;
using Dark = LookChoice::DarkLook;

TEST(LookStorage, TheStoredLookBridgesLaunchesAndFallsBackPerField) {
    QTemporaryDir folder;
    QSettings defaults(folder.filePath("Wickly.conf"), QSettings::IniFormat);
    EXPECT_EQ(loadLook(defaults), (LookChoice{Mode::light, Dark::midnight}));

    saveLook(defaults, LookChoice{Mode::automatic, Dark::graphite});
    // Written out first, so that the second QSettings on the same file stands for the next launch.
    defaults.sync();
    QSettings reopened(folder.filePath("Wickly.conf"), QSettings::IniFormat);
    EXPECT_EQ(loadLook(reopened), (LookChoice{Mode::automatic, Dark::graphite}));

    // Fields fall back one by one: "sepia" becomes light while its dusk is kept. Data that is not
    // a JSON object gives both defaults.
    const std::pair<QByteArray, LookChoice> stored[] = {
        {R"({"appearance":"dark"})", {Mode::dark, Dark::midnight}},
        {R"({"appearance":"sepia","darkLook":"dusk"})", {Mode::light, Dark::dusk}},
        {R"(["dark"])", {Mode::light, Dark::midnight}},
        {"not json", {Mode::light, Dark::midnight}},
    };
    for (const auto& [data, look] : stored) {
        defaults.setValue("QuilloForMacLook", data);
        EXPECT_EQ(loadLook(defaults), look) << data.toStdString();
    }
}

TEST(Palette, TheLookAndTheSystemChooseTheColumn) {
    // The second argument says whether the system is dark. It matters only for automatic: true
    // gives the dusk palette, false the same palette as light, whatever dark look is chosen.
    const Palette light = Palette::of({Mode::light, Dark::dusk}, true);
    EXPECT_FALSE(light.dark);
    EXPECT_EQ(light.page, 0xF1F5F9u);
    EXPECT_EQ(light.menuTintOpacity, 0.2);
    EXPECT_EQ(Palette::of({Mode::automatic, Dark::dusk}, false), light);

    const Palette dusk = Palette::of({Mode::automatic, Dark::dusk}, true);
    EXPECT_TRUE(dusk.dark);
    EXPECT_EQ(dusk.page, 0x1B2134u);
    EXPECT_EQ(dusk.purpleInk, 0xB5A1FFu);
    EXPECT_EQ(Palette::of({Mode::dark, Dark::graphite}, false).surface, 0x16191Fu);
    EXPECT_EQ(Palette::of({Mode::dark, Dark::midnight}, false).ink, 0xEEF0FBu);
    for (const Dark look : {Dark::midnight, Dark::graphite, Dark::dusk}) {
        const Palette dark = Palette::of({Mode::dark, look}, false);
        EXPECT_EQ(dark.menuTint, dark.surface);
        EXPECT_EQ(dark.menuTintOpacity, 0.4);
        EXPECT_EQ(dark.green, 0x4ADE80u);
    }
    EXPECT_EQ(light.menuTint, light.surface);
}

}  // namespace
