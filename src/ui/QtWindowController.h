#pragma once

#include "app/MainWindowController.h"

#include <QObject>
#include <QSize>
#include <QTimer>
#include <chrono>
#include <memory>

class MainWindow;
class QSettings;

// The main window as a Qt window: 900 by 720 points at first, at least 640 by 560, titled
// "Wickly", its frame kept under "QuilloForMacMain". Beside a tray, closing only hides it. A Mac
// also switches between a regular application (Dock icon) while it is shown and an accessory one
// after it closes; Linux has no such switch.
//
// On a desktop without a tray the window is the way in: it carries the panel's actions in its
// menu bar, says once that the tray icon is not available, and the user's close minimises it,
// so that Wickly keeps sending and stays in the task bar; quitting still closes it.
//
// A window closed beside the tray gives its page back after `keepPage` (the web view and the
// engine's renderer that drew it); showing it again loads a fresh page, as it always does. The
// web engine itself cannot be unloaded, so once it has been loaded, Wickly then also relaunches
// quietly through the update gate (AppState::relaunchQuietly), at most once per closing.
class QtWindowController final : public QObject, public MainWindowController {
    Q_OBJECT

public:
    enum class Road { besideTray, withoutTray };

    static inline const QString frameKey = QStringLiteral("QuilloForMacMain");
    static constexpr QSize contentSize{900, 720};
    static constexpr QSize minimumContentSize{640, 560};
    // How long a closed window keeps its page before giving it back.
    static constexpr std::chrono::milliseconds pageKept{std::chrono::minutes{5}};

    explicit QtWindowController(std::shared_ptr<QSettings> defaults, Road road = Road::besideTray,
                                std::chrono::milliseconds keepPage = pageKept);
    ~QtWindowController() override;

    bool hasWindow() const override { return window_ != nullptr; }
    void createWindow(AppState& state) override;
    void bringForward() override;
    bool isVisibleOrMiniaturised() const override;

    MainWindow* window() const { return window_.get(); }
    Road road() const { return road_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void saveFrame();

    std::shared_ptr<QSettings> defaults_;
    Road road_;
    AppState* state_ = nullptr;
    std::unique_ptr<MainWindow> window_;
    QTimer releasePage_;
};
