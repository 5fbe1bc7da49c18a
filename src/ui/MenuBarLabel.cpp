/*
 * Keeps the tray icon in step with the state, the screens and the colours, and turns a click on it
 * into opening or closing the panel. State changes, screen signals and the application's palette
 * event lead to redraw, which builds one icon with a pixmap per density and hands it to the tray.
 * The drawing itself takes all it needs as arguments and reads no member. The panel is asked for
 * only in toggle, so making the label makes no panel.
 */
#include "MenuBarLabel.h"

#include "Artwork.h"
#include "MenuBarView.h"
#include "PaletteColor.h"
#include "SystemScheme.h"
#include "app/AppState.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>

MenuBarLabel::MenuBarLabel(AppState& state, Panel panel, QObject* parent)
    : QObject(parent), state_(state), panel_(std::move(panel)), tray_(new QSystemTrayIcon(this)) {
    tray_->setToolTip(QStringLiteral("Wickly"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Context is the request for a context menu; it toggles the panel too, as the tray is
        // given no menu here. Double and middle clicks do nothing.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) toggle();
    });
    connect(&state_, &AppState::changed, this, &MenuBarLabel::redraw);
    // A screen plugged in, moved to another scale, or a new theme: the icon is drawn again.
    const auto watchScreen = [this](QScreen* screen) {
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &MenuBarLabel::redraw);
        connect(screen, &QScreen::physicalDotsPerInchChanged, this, &MenuBarLabel::redraw);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
        watchScreen(screen);
        redraw();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &MenuBarLabel::redraw);
    // A palette change reaches the application object as an event, so it is caught by a filter.
    qGuiApp->installEventFilter(this);
    // Drawn before show, so that the tray has its icon when it appears.
    redraw();
    tray_->show();
}

MenuBarLabel::~MenuBarLabel() = default;

QImage MenuBarLabel::draw(const std::optional<CheckInAnswer>& answer, qreal devicePixelRatio,
                          const QColor& ink, const QColor& dot) {
    // The mark, tinted: its shape kept, its colour the ink's.
    QImage mark = Artwork::filling(Artwork::menuBarMark, size, devicePixelRatio).toImage();
    mark.convertTo(QImage::Format_ARGB32_Premultiplied);
    {
        // The braces end this painter before the mark is drawn into the image below.
        QPainter tint(&mark);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), ink);
    }
    // In device pixels: at a ratio of 2 the 22 by 16 icon is 44 by 32, while the painter goes on
    // in 22 by 16 units.
    QImage image(QSizeF(size * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // With no answer yet the mark is drawn at full strength, as when not paused.
    painter.setOpacity(answer && answer->paused ? 0.4 : 1.0);
    painter.drawImage(QPointF(0, 0), mark);
    if (answer && answer->menu.needsYou) {
        // Back to full, so that the dot is not dimmed with a paused mark.
        painter.setOpacity(1.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        // In the top right corner: the dot spans 16 to 22 of the width of 22.
        painter.drawEllipse(QRectF(size.width() - 6, 0, 6, 6));
    }
    return image;
}

QList<qreal> MenuBarLabel::densities() {
    QList<qreal> ratios{1.0, 2.0};
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Screens of equal ratio add one entry: screens at 2 and 1.5 give 1, 2, 1.5.
        if (!ratios.contains(screen->devicePixelRatio())) ratios.append(screen->devicePixelRatio());
    }
    return ratios;
}

void MenuBarLabel::redraw() {
    const Palette palette = Palette::of(state_.look(), systemIsDark());
    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    for (const qreal ratio : densities())
        icon.addPixmap(QPixmap::fromImage(draw(state_.answer(), ratio, ink, paletteColor(palette.amber))));
#ifdef Q_OS_MACOS
    icon.setIsMask(true);  // a template image: the Mac's menu bar colours it
#endif
    tray_->setIcon(icon);
}

bool MenuBarLabel::eventFilter(QObject* watched, QEvent* event) {
    // The filter also sees events bound for other objects, so only the application's own counts;
    // the event then goes on its way.
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange) redraw();
    return QObject::eventFilter(watched, event);
}

void MenuBarLabel::toggle() {
    MenuBarView& panel = panel_();
    if (panel.isVisible()) {
        panel.hide();
        return;
    }
    QRect anchor = tray_->geometry();
    // Some Linux trays do not say where the icon is; the pointer is on it.
    if (anchor.isEmpty()) anchor = QRect(QCursor::pos(), QSize(1, 1));
    panel.popUp(anchor);
}
