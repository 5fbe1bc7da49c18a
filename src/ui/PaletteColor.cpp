/*
 * Turns a 0xRRGGBB value into a QColor, or into style sheet text: 0x7549EA at opacity 0.25 becomes
 * "rgba(117, 73, 234, 0.25)".
 */
#include "PaletteColor.h"

QColor paletteColor(quint32 rgb, double opacity) {
    QColor color = QColor::fromRgb(rgb);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QString styleColor(quint32 rgb, double opacity) {
    const QColor color = paletteColor(rgb, opacity);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(opacity, 'g', 3));
}
