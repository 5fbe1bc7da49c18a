#pragma once

#include "app/Palette.h"

#include <QStringList>
#include <QWidget>

class AppState;
class QFrame;
class QLabel;
class QPushButton;

// What a Mac without a device token shows: what Wickly does, where the user is in the setup,
// and the one button that starts pairing in the browser. While the browser is out signing in,
// the view says it waits for it and offers to open the page again. A failed callback's reason
// is shown under the button until it is pressed again. Return presses the focused button.
class SignInView final : public QWidget {
    Q_OBJECT

public:
    static inline const QStringList steps{QStringLiteral("Sign in"), QStringLiteral("Copying texts"),
                                          QStringLiteral("This Mac"), QStringLiteral("Test text")};

    explicit SignInView(AppState& state, QWidget* parent = nullptr);

    QPushButton* button() const { return button_; }
    QPushButton* againButton() const { return again_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void placePeek();

    AppState& state_;
    QList<QWidget*> pills_;
    QFrame* card_;
    QLabel* heading_;
    QList<QLabel*> paragraphs_;
    QPushButton* button_;
    QLabel* hint_;
    QLabel* server_;
    QWidget* waiting_;
    QLabel* waitingText_;
    QPushButton* again_;
    QLabel* problem_;
    QLabel* peek_;
};
