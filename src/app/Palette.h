#pragma once

#include "api/LookChoice.h"

#include <QtGlobal>

// The colours the native screens draw with, each 0xRRGGBB in sRGB at full opacity.
struct Palette {
    quint32 page = 0;
    quint32 surface = 0;
    quint32 ink = 0;
    quint32 muted = 0;
    quint32 quiet = 0;
    quint32 purpleInk = 0;
    quint32 green = 0;
    quint32 amber = 0;
    quint32 red = 0;
    quint32 menuTint = 0;
    double menuTintOpacity = 0;
    bool dark = false;

    // The light palette, or the dark one of the look's dark look when the look is dark, or
    // automatic while the system is dark.
    static Palette of(const LookChoice& look, bool systemIsDark);

    bool operator==(const Palette&) const = default;
};
