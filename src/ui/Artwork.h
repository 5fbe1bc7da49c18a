#pragma once

#include <QPixmap>
#include <QSizeF>
#include <QString>

// The application's own images, drawn from their SVG resources (":/Peek.svg",
// ":/MenuBarMark.svg") at the screen's pixel density.
class Artwork {
public:
    static inline const QString peek = QStringLiteral("Peek");
    static inline const QString menuBarMark = QStringLiteral("MenuBarMark");

    // The image `name` fitted into `box` (in points), keeping its proportions.
    static QPixmap fitted(const QString& name, QSizeF box, qreal devicePixelRatio);
    // The image drawn into the whole of `size`.
    static QPixmap filling(const QString& name, QSizeF size, qreal devicePixelRatio);
};
