#include "QtWindowController.h"

#include "MainWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

QtWindowController::QtWindowController(std::shared_ptr<QSettings> defaults)
    : defaults_(std::move(defaults)) {}

QtWindowController::~QtWindowController() {
    if (window_) saveFrame();
}

void QtWindowController::createWindow(AppState& state) {
    window_ = std::make_unique<MainWindow>(state);
    window_->setWindowTitle(QStringLiteral("Wickly"));
    window_->setMinimumSize(minimumContentSize);
    window_->resize(contentSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), contentSize);
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    // A frame saved in an earlier run replaces the centred one.
    window_->restoreGeometry(defaults_->value(frameKey).toByteArray());
    window_->installEventFilter(this);
}

void QtWindowController::bringForward() {
    // A Mac first makes the application regular (Dock icon) and activates it.
    if (!window_) return;
    if (window_->isMinimized()) window_->showNormal();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool QtWindowController::isVisibleOrMiniaturised() const {
    return window_ && (window_->isVisible() || window_->isMinimized());
}

bool QtWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Closing hides the window (a Mac then returns to an accessory application).
    if (watched == window_.get() && event->type() == QEvent::Close) saveFrame();
    return QObject::eventFilter(watched, event);
}

void QtWindowController::saveFrame() {
    defaults_->setValue(frameKey, window_->saveGeometry());
}
