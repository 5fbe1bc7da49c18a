/*
 * Renders an SVG resource anew on each call; the two public functions differ only in the size they
 * pass to draw().
 */
#include "Artwork.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {

QPixmap draw(QSvgRenderer& renderer, QSizeF size, qreal devicePixelRatio) {
    // 18 by 18 points at a ratio of 2 make 36 by 36 pixels. With the ratio set on the pixmap, the
    // painter below still works in points.
    QPixmap pixmap((size * devicePixelRatio).toSize());
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    return pixmap;
}

}  // namespace

QPixmap Artwork::fitted(const QString& name, QSizeF box, qreal devicePixelRatio) {
    QSvgRenderer renderer(QStringLiteral(":/%1.svg").arg(name));
    return draw(renderer, QSizeF(renderer.defaultSize()).scaled(box, Qt::KeepAspectRatio), devicePixelRatio);
}

QPixmap Artwork::filling(const QString& name, QSizeF size, qreal devicePixelRatio) {
    QSvgRenderer renderer(QStringLiteral(":/%1.svg").arg(name));
    return draw(renderer, size, devicePixelRatio);
}
