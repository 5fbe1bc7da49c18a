/*
 * Compares two colours of the application's current palette at each call and caches nothing; equal
 * lightness counts as light.
 */
#include "SystemScheme.h"

#include <QGuiApplication>
#include <QPalette>

bool systemIsDark() {
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}
