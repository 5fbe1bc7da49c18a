#pragma once

#include <QColor>
#include <QtGlobal>

// The brand purple of buttons, hovered rows and the current step; the same in every palette.
inline constexpr quint32 accentColor = 0x7549EA;

// A palette value (0xRRGGBB in sRGB) as a colour to draw with.
QColor paletteColor(quint32 rgb, double opacity = 1.0);

// The colour as a style sheet understands it, opacity included.
QString styleColor(quint32 rgb, double opacity = 1.0);
