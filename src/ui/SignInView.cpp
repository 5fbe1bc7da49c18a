/*
 * Builds the sign-in page once, then keeps it in step with AppState. The constructor makes the
 * widgets and their layout; refresh() sets the colours, texts and visibility that can change, and
 * runs at the end of construction, on AppState::changed and when the application's palette
 * changes. The buttons only call AppState, so what a click leads to is seen here when the state
 * next signals a change. The picture over the card is outside the layout and is placed again by
 * hand whenever the card may have moved.
 */
#include "SignInView.h"

#include "Artwork.h"
#include "Decoration.h"
#include "PaletteColor.h"
#include "SystemScheme.h"
#include "app/AppState.h"
#include "identity/ServerBoundTokenStore.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Sizes are in pixels, not points, to go with the pixel margins of the layouts. The family stays
// the application's default.
QFont systemFont(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Plain text is set explicitly because a QLabel otherwise guesses, and would draw text that looks
// like markup as rich text; the problem's text comes from the state. The label has no parent yet:
// the layout it is added to gives it one, and with it an owner.
QLabel* wrapped(const QString& text, const QFont& font) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Bare declarations without a selector, so the result serves both as a label's whole style sheet
// and inside the braces of a rule, as the pills use it.
QString textColor(quint32 color) {
    return QStringLiteral("color: %1; background: transparent;").arg(styleColor(color));
}

}  // namespace

SignInView::SignInView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(36, 22, 36, 28);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* stepRow = new QWidget;
    stepRow->setObjectName(QStringLiteral("steps"));
    stepRow->setAccessibleName(QStringLiteral("Steps"));
    auto* pills = new QHBoxLayout(stepRow);
    pills->setContentsMargins(0, 0, 0, 0);
    pills->setSpacing(6);
    // Each pill holds two labels, the number and the title: index 0 gives "1" and "Sign in".
    for (qsizetype index = 0; index < steps.size(); ++index) {
        auto* pill = new QWidget;
        pill->setObjectName(QStringLiteral("pill"));
        // Asks for the style sheet's background, here a rounded fill, to be painted on a bare
        // QWidget.
        pill->setAttribute(Qt::WA_StyledBackground);
        auto* content = new QHBoxLayout(pill);
        content->setContentsMargins(12, 4, 12, 4);
        content->setSpacing(6);
        for (const QString& text : {QString::number(index + 1), steps[index]}) {
            auto* label = new QLabel(text);
            label->setFont(systemFont(12, QFont::DemiBold));
            content->addWidget(label);
        }
        // The current step; the others are only listed.
        pill->setAccessibleDescription(index == 0 ? QStringLiteral("selected") : QString());
        pills->addWidget(pill);
        pills_.append(pill);
    }
    pills->addStretch();
    column->addWidget(stepRow);
    // Room for the picture, which starts 72 pixels above the card: with 92 here its top is 20
    // pixels below the row of steps.
    column->addSpacing(92);

    card_ = new QFrame;
    card_->setObjectName(QStringLiteral("card"));
    auto* card = new QVBoxLayout(card_);
    card->setContentsMargins(32, 30, 32, 30);
    card->setSpacing(14);
    heading_ =
        wrapped(QStringLiteral("Send Quillo's texts from your own number"), systemFont(28, QFont::Black));
    card->addWidget(heading_);
    paragraphs_ = {
        wrapped(
            QStringLiteral("Your journeys, loan status updates and partner updates can each send a text. "
                           "Wickly sends those texts through Messages on this Mac. They come from your own "
                           "number, so clients see them in the same thread they already have with you."),
            systemFont(16)),
        wrapped(
            QStringLiteral("This Mac needs to stay on all the time. A Mac mini in your office works well."),
            systemFont(16)),
    };
    for (QLabel* paragraph : paragraphs_)
        card->addWidget(paragraph);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 6, 0, 0);
    buttonRow->setSpacing(14);
    button_ = new QPushButton(QStringLiteral("Sign in with Quillo"));
    button_->setObjectName(QStringLiteral("signIn"));
    button_->setFont(systemFont(15, QFont::DemiBold));
    button_->setCursor(Qt::PointingHandCursor);
    // Styled once and not in refresh(), since the accent is the same in every palette.
    button_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                          "border-radius: 6px; padding: 11px 18px; }")
                               .arg(styleColor(accentColor)));
    connect(button_, &QPushButton::clicked, this, [this] { state_.signIn(); });
    buttonRow->addWidget(button_);
    hint_ = wrapped(QStringLiteral("This opens your browser. After you sign in, it brings you back here."),
                    systemFont(14));
    // The stretch of 1 gives the hint the width the button leaves, and its text wraps within that.
    buttonRow->addWidget(hint_, 1, Qt::AlignVCenter);
    card->addLayout(buttonRow);
    // Which server the sign-in pairs this Mac with: the setting can be changed by any program
    // of the user's, so the user sees where the account will be connected.
    server_ = wrapped(
        QStringLiteral("Wickly will connect to %1.").arg(ServerBoundTokenStore::originOf(state_.base())),
        systemFont(13));
    server_->setObjectName(QStringLiteral("server"));
    card->addWidget(server_);

    // The text and its button share one parent, so that refresh() can show or hide the row with a
    // single call. While hidden it takes no room in the card.
    waiting_ = new QWidget;
    waiting_->setObjectName(QStringLiteral("waiting"));
    auto* waitingRow = new QHBoxLayout(waiting_);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(14);
    waitingText_ =
        wrapped(QStringLiteral("Your browser is open. Wickly is waiting for you to sign in there."),
                systemFont(14, QFont::DemiBold));
    waitingRow->addWidget(waitingText_, 1, Qt::AlignVCenter);
    // Its colours follow the palette, so refresh() styles it. The 2 pixel border is there even
    // without focus, only transparent, so that the focus ring does not shift the text when it
    // appears.
    again_ = new QPushButton(QStringLiteral("Open the sign-in page again"));
    again_->setObjectName(QStringLiteral("openAgain"));
    again_->setFont(systemFont(14, QFont::DemiBold));
    again_->setCursor(Qt::PointingHandCursor);
    connect(again_, &QPushButton::clicked, this, [this] { state_.openSignInPageAgain(); });
    waitingRow->addWidget(again_, 0, Qt::AlignVCenter);
    card->addWidget(waiting_);

    // Empty for now; refresh() fills it and hides it when there is no problem to tell.
    problem_ = wrapped(QString(), systemFont(14, QFont::DemiBold));
    problem_->setObjectName(QStringLiteral("problem"));
    card->addWidget(problem_);
    column->addWidget(card_);
    column->addStretch();

    // Drawn on top of the card, peeking over its top edge; not in the layout.
    peek_ = new QLabel(this);
    peek_->setObjectName(QStringLiteral("peek"));
    markDecorative(peek_);
    // Clicks on the picture go through to what lies under it.
    peek_->setAttribute(Qt::WA_TransparentForMouseEvents);

    setFocusPolicy(Qt::StrongFocus);
    // Focus given to the view as a whole lands on the sign-in button.
    setFocusProxy(button_);
    connect(&state_, &AppState::changed, this, &SignInView::refresh);
    // Has to come after the last widget is made: refresh() uses nearly every pointer member, and
    // those have no value before the constructor sets them.
    refresh();
}

void SignInView::refresh() {
    const Palette palette = Palette::of(state_.look(), systemIsDark());
    for (qsizetype index = 0; index < pills_.size(); ++index) {
        // This view is always the first step. The constructor marks the same index as "selected"
        // for accessibility, so the two must change together.
        const bool current = index == 0;
        // The #pill selector keeps the fill and the rounding to the pill itself, while the QLabel
        // rule reaches the two labels inside it. The current pill gets the accent at 0.25 on a
        // dark palette and at 0.1 on a light one.
        pills_[index]->setStyleSheet(
            QStringLiteral("#pill { background: %1; border-radius: 11px; } QLabel { %2 }")
                .arg(current ? styleColor(accentColor, palette.dark ? 0.25 : 0.1)
                             : QStringLiteral("transparent"),
                     textColor(current ? palette.purpleInk : palette.quiet)));
    }
    card_->setStyleSheet(
        QStringLiteral("#card { background: %1; border-radius: 12px; }").arg(styleColor(palette.surface)));
    heading_->setStyleSheet(textColor(palette.ink));
    for (QLabel* paragraph : paragraphs_)
        paragraph->setStyleSheet(textColor(palette.muted));
    hint_->setStyleSheet(textColor(palette.muted));
    server_->setStyleSheet(textColor(palette.muted));
    waiting_->setVisible(state_.waitingForBrowser());
    waitingText_->setStyleSheet(textColor(palette.ink));
    // A link-like button: the accent's text on nothing, with a ring where the keyboard is.
    again_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: 2px solid "
                       "transparent; border-radius: 6px; padding: 4px 6px; }"
                       "QPushButton:focus { border-color: %1; }")
            .arg(styleColor(palette.dark ? palette.purpleInk : accentColor)));
    problem_->setStyleSheet(textColor(palette.red));
    problem_->setText(state_.signInProblem().value_or(QString()));
    // Shown by whether there is a problem, not by its text, so the label leaves no gap in the card
    // when there is none.
    problem_->setVisible(state_.signInProblem().has_value());
    peek_->setPixmap(Artwork::fitted(Artwork::peek, {150, 1000}, devicePixelRatioF()));
    // No layout sizes this label, so it has to take the pixmap's size itself before it is placed.
    peek_->adjustSize();
    placePeek();
}

// The card and the picture are both children of this view, so the card's geometry can be used as
// it is: a card at (36, 150) puts the picture at (76, 78). Raising it keeps it above its siblings,
// so the card does not cover its lower part.
void SignInView::placePeek() {
    peek_->move(card_->geometry().topLeft() + QPoint(40, -72));
    peek_->raise();
}

// The palette is worked out at each paint, from the same look and system scheme as in refresh(),
// so the page and the card on it agree.
void SignInView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), paletteColor(Palette::of(state_.look(), systemIsDark()).page));
}

// Return or Enter comes here when the focused child leaves it unhandled. It presses the "again"
// button only if that has the focus, and the sign-in button in every other case. Returning without
// the base call keeps the event accepted, so it goes no further up.
void SignInView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        (again_->hasFocus() ? again_ : button_)->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SignInView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePeek();
}

// The refresh() in the constructor may have placed the picture before the layout gave the card its
// geometry, so it is placed again here.
void SignInView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placePeek();
}

// Under the automatic look the system can turn dark or light without any change in AppState, so
// the palette's own event has to refresh the colours too.
void SignInView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange) refresh();
    QWidget::changeEvent(event);
}
