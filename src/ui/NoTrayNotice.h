#pragma once

#include <QFrame>

class AppState;
class QLabel;
class QPushButton;
class QSettings;

// The line at the top of the main window, said once (on the first launch that finds no tray),
// that the tray icon is not available on this desktop: the window is the way in, its menu has
// what the panel has, and closing it keeps Wickly sending. "OK" puts it away. Drawn on the
// palette's surface colour.
class NoTrayNotice final : public QFrame {
    Q_OBJECT

public:
    static inline const QString text = QStringLiteral(
        "The tray icon isn't available on this desktop, so Wickly lives in this window. Pause, "
        "Settings and Quit are in the Wickly menu. Closing the window minimizes it, and Wickly "
        "keeps sending.");
    static inline const QString saidKey = QStringLiteral("QuilloForMacToldNoTray");

    // Whether the notice is still to be said on this account.
    static bool due(const QSettings& defaults);
    static void markSaid(QSettings& defaults);

    explicit NoTrayNotice(AppState& state, QWidget* parent = nullptr);

    QLabel* label() const { return label_; }
    QPushButton* dismiss() const { return dismiss_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    AppState& state_;
    QLabel* label_;
    QPushButton* dismiss_;
};
