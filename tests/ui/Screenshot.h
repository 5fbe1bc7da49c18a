#pragma once

#include "api/LookChoice.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QWidget>
#include <array>
#include <utility>

// The looks screenshots are taken in, each with the file name it gives: <name>-light and
// <name>-dark (the midnight dark look).
inline std::array<std::pair<LookChoice, QString>, 2> screenshotLooks(const QString& name) {
    return {std::pair{LookChoice{}, name + "-light"},
            std::pair{LookChoice{LookChoice::Mode::dark, LookChoice::DarkLook::midnight}, name + "-dark"}};
}

// Saves what `widget` draws as build/screenshots/<name>.png, for people to look at.
inline void saveScreenshot(QWidget& widget, const QString& name) {
    ASSERT_TRUE(QDir().mkpath(WICKLY_SCREENSHOTS));
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QDir(WICKLY_SCREENSHOTS).filePath(name + ".png"))) << name.toStdString();
}
