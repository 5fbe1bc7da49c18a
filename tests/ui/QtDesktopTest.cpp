/*
 * Switches the desktop's appearance and reads the result back through systemIsDark(), comparing
 * automatic with the value noted before the first change.
 */
#include "ui/QtDesktop.h"
#include "ui/SystemScheme.h"

#include <gtest/gtest.h>

namespace {

TEST(QtDesktop, TheLookSetsTheApplicationsPaletteAndAutomaticGivesTheSystemsBack) {
    const bool system = systemIsDark();  // the offscreen platform's palette is light
    QtDesktop desktop;
    desktop.setAppearance(LookChoice::Mode::dark);
    EXPECT_TRUE(systemIsDark());
    desktop.setAppearance(LookChoice::Mode::automatic);
    EXPECT_EQ(systemIsDark(), system);
    desktop.setAppearance(LookChoice::Mode::dark);
    desktop.setAppearance(LookChoice::Mode::light);
    EXPECT_FALSE(systemIsDark());
    // Light would otherwise outlast this test, since the palette belongs to the whole application.
    desktop.setAppearance(LookChoice::Mode::automatic);
}

}  // namespace
