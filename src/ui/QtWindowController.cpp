#include "QtWindowController.h"

#include "MainWindow.h"
#include "NoTrayNotice.h"
#include "WebViewLoader.h"
#include "WindowMenu.h"
#include "app/AppState.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

QtWindowController::QtWindowController(std::shared_ptr<QSettings> defaults, Road road,
                                       std::chrono::milliseconds keepPage)
    : defaults_(std::move(defaults)), road_(road) {
    releasePage_.setSingleShot(true);
    releasePage_.setInterval(keepPage);
    connect(&releasePage_, &QTimer::timeout, this, [this] {
        if (!window_ || window_->isVisible()) return;
        window_->releasePage();
        // The web engine's browser side stays loaded until the process ends: a Wickly that has
        // loaded it starts afresh once the Agent has nothing in hand, unless the window is back.
        if (WebViewLoader::loaded())
            state_->relaunchQuietly(
                [this] { return window_ && !window_->isVisible() && !window_->isMinimized(); });
    });
}

QtWindowController::~QtWindowController() {
    if (window_) saveFrame();
}

void QtWindowController::createWindow(AppState& state) {
    state_ = &state;
    window_ = std::make_unique<MainWindow>(state);
    window_->setWindowTitle(QStringLiteral("Wickly"));
    if (road_ == Road::withoutTray) {
        window_->setMenuBar(new WindowMenu(state));
        if (NoTrayNotice::due(*defaults_)) {
            window_->setNotice(new NoTrayNotice(state));
            NoTrayNotice::markSaid(*defaults_);
        }
    }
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
    releasePage_.stop();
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
    if (watched == window_.get() && event->type() == QEvent::Close) {
        saveFrame();
        // Without a tray a hidden window could not be found again: the user's close minimises
        // it instead. A close that is not the user's (quitting closes every window) goes on.
        if (road_ == Road::withoutTray && event->spontaneous()) {
            event->ignore();
            window_->showMinimized();
            return true;
        }
        releasePage_.start();
    }
    return QObject::eventFilter(watched, event);
}

void QtWindowController::saveFrame() {
    defaults_->setValue(frameKey, window_->saveGeometry());
}
