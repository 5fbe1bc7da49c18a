/*
 * Shows a message with an OK button, in colours that follow the app's look and the system's. The
 * widget itself neither reads nor sets the said flag: whoever shows it asks due first and calls
 * markSaid. The row is built once, and refresh only restyles it.
 */
#include "NoTrayNotice.h"

#include "PaletteColor.h"
#include "SystemScheme.h"
#include "app/AppState.h"
#include "app/Palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

bool NoTrayNotice::due(const QSettings& defaults) {
    // A key not yet written reads as an invalid value, which toBool turns into false, so the
    // notice is due.
    return !defaults.value(saidKey).toBool();
}

void NoTrayNotice::markSaid(QSettings& defaults) {
    defaults.setValue(saidKey, true);
}

NoTrayNotice::NoTrayNotice(AppState& state, QWidget* parent) : QFrame(parent), state_(state) {
    setObjectName(QStringLiteral("noTrayNotice"));
    setAccessibleName(QStringLiteral("Notice"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);  // the page below takes the height
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(14);
    label_ = new QLabel(text);
    label_->setObjectName(QStringLiteral("noTrayText"));
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    QFont font;
    font.setPixelSize(13);
    label_->setFont(font);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    dismiss_ = new QPushButton(QStringLiteral("OK"));
    dismiss_->setObjectName(QStringLiteral("dismiss"));
    dismiss_->setAccessibleDescription(QStringLiteral("Put this notice away"));
    // Only hides it; the notice still exists and follows the state.
    connect(dismiss_, &QPushButton::clicked, this, &QWidget::hide);
    row->addWidget(dismiss_, 0, Qt::AlignVCenter);
    connect(&state_, &AppState::changed, this, &NoTrayNotice::refresh);
    refresh();
}

void NoTrayNotice::refresh() {
    const Palette palette = Palette::of(state_.look(), systemIsDark());
    // The selectors go by object name, so the background and border stay off the label, which is a
    // QFrame too.
    const QString sheet =
        QStringLiteral(
            "QFrame#noTrayNotice { background: %1; border-bottom: 1px solid %2; }"
            "QLabel#noTrayText { color: %3; background: transparent; }")
            .arg(styleColor(palette.surface), styleColor(palette.ink, 0.12), styleColor(palette.ink));
    // Every check-in changes the state; the style is set again only when the colours change.
    if (sheet != styleSheet()) setStyleSheet(sheet);
}

void NoTrayNotice::changeEvent(QEvent* event) {
    // Setting the style sheet brings a StyleChange event here; refreshing on the palette event
    // alone keeps that from leading back into refresh.
    if (event->type() == QEvent::ApplicationPaletteChange) refresh();
    QFrame::changeEvent(event);
}
