#pragma once

#include <gtest/gtest.h>
#include <QDir>
#include <QWidget>

// Saves what `widget` draws as build/screenshots/<name>.png, for people to look at.
inline void saveScreenshot(QWidget& widget, const QString& name) {
    ASSERT_TRUE(QDir().mkpath(WICKLY_SCREENSHOTS));
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QDir(WICKLY_SCREENSHOTS).filePath(name + ".png"))) << name.toStdString();
}
