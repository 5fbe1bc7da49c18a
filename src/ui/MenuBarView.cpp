/*
 * Builds the panel's content from the state and paints the rounded background behind it. The
 * content is not updated in place: a change of the state or the palette runs rebuild, which makes
 * a new tree of labels, dividers and rows, swaps it for the one in content_ and gives the focus
 * back to the row of the same title. Rows and keyboard shortcuts both act through run, which hides
 * the panel first. popUp sizes the panel, then places it by its anchor within the screen before
 * showing it.
 */
#include "MenuBarView.h"

#include "Artwork.h"
#include "Decoration.h"
#include "MenuItem.h"
#include "MenuShortcut.h"
#include "PaletteColor.h"
#include "SystemScheme.h"
#include "app/AppState.h"
#include "app/MenuActions.h"
#include "app/MenuStatus.h"
#include "app/NextTextSentence.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

QFont systemFont(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The text is plain, so a status or message holding a character such as < shows it as it is. The
// label has no parent until a layout takes it.
QLabel* label(const QString& name, const QString& text, const QFont& font, quint32 color) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(styleColor(color)));
    return label;
}

// A block padded like every text block of the panel: 10 above, leading and trailing, 12 below.
QVBoxLayout* paddedColumn(QWidget* block, int spacing) {
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(10, 10, 10, 12);
    column->setSpacing(spacing);
    return column;
}

// The holder is there for the 8-pixel side margins; the line itself fills what they leave.
QWidget* divider(const Palette& palette) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(8, 0, 8, 0);
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(styleColor(palette.ink, 0.12)));
    row->addWidget(line);
    return holder;
}

// At a ratio of 2 the pixmap has 16 by 16 pixels, still drawn in 8 by 8 units, so the circle stays
// sharp.
QPixmap dot(quint32 color, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(8, 8) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paletteColor(color));
    painter.drawEllipse(QRectF(0, 0, 8, 8));
    return pixmap;
}

}  // namespace

MenuBarView::MenuBarView(AppState& state, Now now, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), state_(state), now_(std::move(now)) {
    // Keeps the corners outside the rounded shape of paintEvent clear.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(panelWidth);
    setWindowTitle(QStringLiteral("Wickly"));
    auto* layout = new QVBoxLayout(this);
    // nextText takes these margins off panelWidth to find the room for its words, so the two
    // change together.
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(0);
    // Shown beside their rows, on a Mac as Command-comma and Command-Q.
    for (auto& action : MenuActions::closing(state_)) {
        // An action without keys still gets its row in rebuild.
        if (action.shortcut == MenuActions::Shortcut::none) continue;
        // The shortcuts belong to the panel, not to its content, so they outlive each rebuild.
        // Inside the lambda the captured run hides the method of that name, hence this->run.
        connect(new QShortcut(menuShortcutKeys(action.shortcut), this), &QShortcut::activated, this,
                [this, run = std::move(action.run)] { this->run(run); });
    }
    connect(&state_, &AppState::changed, this, &MenuBarView::rebuild);
    // Gives the panel its content and size before the first change comes.
    rebuild();
}

// Hides QWidget::palette: in this class palette() means the app's colours, worked out afresh at
// each call.
Palette MenuBarView::palette() const {
    return Palette::of(state_.look(), systemIsDark());
}

void MenuBarView::rebuild() {
    // The keyboard stays on its row when the panel is drawn again.
    const auto* focused = qobject_cast<const MenuItem*>(QApplication::focusWidget());
    // Only a row of this panel counts; with the focus elsewhere the title stays empty and the
    // focus is left alone. The title is copied because the row itself is about to go.
    const QString focusedTitle = focused && isAncestorOf(focused) ? focused->text() : QString();
    const Palette palette = this->palette();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header(palette));

    const auto& answer = state_.answer();
    // The answer is read below without a test of its own, so this block relies on canPause being
    // true only when there is one.
    if (MenuActions::canPause(state_)) {
        column->addWidget(divider(palette));
        // The block brings its own divider, so that without a next text no two dividers meet.
        if (answer->menu.next) {
            column->addWidget(nextText(palette));
            column->addWidget(divider(palette));
        }
        auto* today = new QWidget;
        paddedColumn(today, 0)->addWidget(
            label(QStringLiteral("today"), answer->menu.today, systemFont(13), palette.ink));
        column->addWidget(today);
        column->addWidget(divider(palette));
        column->addWidget(rows(palette, MenuActions::pauses(state_)));
    }
    column->addWidget(divider(palette));
    column->addWidget(rows(palette, MenuActions::opening(state_)));
    column->addWidget(divider(palette));
    column->addWidget(rows(palette, MenuActions::closing(state_)));

    // Null on the first call, from the constructor.
    if (content_) {
        // Out of the panel at once, deleted later: a row of it may be the one acting now.
        content_->hide();
        content_->setParent(nullptr);
        // A click can run the action, change the state and come back here through
        // AppState::changed, all on one stack; the old row has to last until that click returns.
        content_->deleteLater();
    }
    content_ = content;
    layout()->addWidget(content);
    if (!focusedTitle.isEmpty()) {
        content->show();  // a hidden row cannot take the focus
        for (MenuItem* item : content->findChildren<MenuItem*>()) {
            // Matched by title, not position, since rows may have come or gone above it. When no
            // row has the title any more, none takes the focus.
            if (item->text() == focusedTitle) item->setFocus(Qt::OtherFocusReason);
        }
    }
    update();
    // The content's height varies with the state; the width stays at panelWidth.
    adjustSize();
}

QWidget* MenuBarView::header(const Palette& palette) {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 10, 10, 12);
    row->setSpacing(12);
    auto* peek = new QLabel;
    peek->setObjectName(QStringLiteral("peek"));
    peek->setPixmap(Artwork::fitted(Artwork::peek, {34, 34}, devicePixelRatioF()));
    peek->setFixedSize(34, 34);
    peek->setAlignment(Qt::AlignCenter);
    markDecorative(peek);
    row->addWidget(peek, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(
        label(QStringLiteral("title"), QStringLiteral("Wickly"), systemFont(15, QFont::Bold), palette.ink));
    const MenuStatus status = state_.menuStatus();
    // Without a status line the dot is left out too, and the header has only the picture and the
    // title.
    if (status.line) {
        auto* statusRow = new QHBoxLayout;
        statusRow->setSpacing(6);
        auto* statusDot = new QLabel;
        statusDot->setObjectName(QStringLiteral("dot"));
        statusDot->setPixmap(
            dot(status.dot == MenuStatus::Dot::green ? palette.green : palette.amber, devicePixelRatioF()));
        statusDot->setFixedSize(8, 8);
        const QFont font = systemFont(13);
        // On the first line's middle, as on its baseline the eye reads them together.
        const int firstLine = QFontMetrics(font).height();
        auto* dotHolder = new QVBoxLayout;
        dotHolder->setContentsMargins(0, (firstLine - 8) / 2, 0, 0);
        dotHolder->addWidget(statusDot);
        dotHolder->addStretch();
        statusRow->addLayout(dotHolder);
        auto* line = label(QStringLiteral("status"), *status.line, font, palette.muted);
        line->setWordWrap(true);
        statusRow->addWidget(line, 1);
        texts->addLayout(statusRow);
    }
    row->addLayout(texts, 1);
    return header;
}

// To be called only when there is an answer with a next text, as rebuild checks: both are
// dereferenced here untested.
QWidget* MenuBarView::nextText(const Palette& palette) {
    const MacMenu::Next& next = *state_.answer()->menu.next;
    auto* block = new QWidget;
    auto* column = paddedColumn(block, 3);
    // The time is read when the block is built, so the sentence stays as it is until the next
    // rebuild.
    column->addWidget(label(QStringLiteral("nextWhen"), nextTextSentence(next.at, now_()),
                            systemFont(12, QFont::DemiBold), palette.muted));

    // The name and the space in ink, bold; where the text comes from in muted.
    auto* who = new QLabel;
    who->setObjectName(QStringLiteral("nextWho"));
    who->setTextFormat(Qt::RichText);
    who->setFont(systemFont(14));
    who->setStyleSheet(QStringLiteral("background: transparent;"));
    // Two colours in one label need rich text, so the name and the source are escaped; a < in a
    // name would otherwise start a tag. All four values go in by one arg call, so a %1 inside a
    // name is not filled in by a later one.
    who->setText(QStringLiteral("<span style=\"color: %1; font-weight: 700;\">%2 </span>"
                                "<span style=\"color: %3;\">%4</span>")
                     .arg(styleColor(palette.ink), next.name.toHtmlEscaped(), styleColor(palette.muted),
                          next.from.toHtmlEscaped()));
    column->addWidget(who);

    const QFont wordsFont = systemFont(13);
    // 340 - 12 - 20 = 308 pixels: the panel less its own margins and those of paddedColumn.
    const int room = panelWidth - 2 * 6 - 2 * 10;
    const QString quoted = u'"' + next.words + u'"';
    QString oneLine = quoted;
    // The row shows a single line; the tooltip gets the whole text with its line breaks.
    oneLine.replace(u'\n', u' ');
    auto* words =
        label(QStringLiteral("nextWords"), QFontMetrics(wordsFont).elidedText(oneLine, Qt::ElideRight, room),
              wordsFont, palette.muted);
    words->setToolTip(quoted);
    column->addWidget(words);
    return block;
}

// Takes the actions by value, so that each run can be moved into the row that will call it.
QWidget* MenuBarView::rows(const Palette& palette, std::vector<MenuActions::Action> actions) {
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    for (auto& action : actions) {
        column->addWidget(new MenuItem(action.title, menuShortcutText(action.shortcut), palette,
                                       [this, run = std::move(action.run)] { this->run(run); }));
    }
    return block;
}

// The panel closes before a row acts, as a menu does: what the row opens comes to the front.
void MenuBarView::run(const std::function<void()>& action) {
    hide();
    // The action lives in the lambda of the row or shortcut that called; it outlasts a rebuild set
    // off here because old rows are deleted later.
    action();
}

// Down or Tab from nowhere goes to the first row, Up to the last.
void MenuBarView::keyPressEvent(QKeyEvent* event) {
    // Reached for Up and Down when no row has the focus, since a focused MenuItem handles them
    // itself. The rows are found in the order they were added, top to bottom. Other keys go to
    // QWidget, which closes a popup on Escape.
    const QList<MenuItem*> items = content_ ? content_->findChildren<MenuItem*>() : QList<MenuItem*>{};
    if (!items.isEmpty() && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        (event->key() == Qt::Key_Down ? items.first() : items.last())->setFocus(Qt::TabFocusReason);
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuBarView::popUp(const QRect& anchor) {
    // Sized first, as the placing below needs the real height.
    adjustSize();
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    // An anchor whose centre is on no screen falls back to the primary one.
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(anchor.topLeft(), size());
    // Centred under the icon with a gap of 4. With the icon's top at 1056, a panel 400 high and a
    // room that ends at 1055, it does not fit below and goes to 1056 - 4 - 400 = 652.
    QPoint place(anchor.center().x() - panelWidth / 2, anchor.bottom() + 4);
    // A panel at the bottom of the screen (a Linux task bar) opens above its icon instead.
    if (place.y() + height() > room.bottom()) place.setY(anchor.top() - 4 - height());
    // std::clamp needs its upper bound not to be under its lower one; std::max sees to that when
    // the room is smaller than the panel, and then the left and top edges win.
    place.setX(std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - panelWidth)));
    place.setY(std::clamp(place.y(), room.top(), std::max(room.top(), room.bottom() - height())));
    move(place);
    show();
    raise();
    activateWindow();
}

void MenuBarView::paintEvent(QPaintEvent*) {
    const Palette palette = this->palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    // The menu material: the system's translucent menu background on a Mac; here its colour.
    painter.fillPath(shape, palette.dark ? QColor(0x2A, 0x2A, 0x2E, 245) : QColor(0xF2, 0xF2, 0xF4, 245));
    // Laid over the base colour, so it has to come second.
    painter.fillPath(shape, paletteColor(palette.menuTint, palette.menuTintOpacity));
}

void MenuBarView::changeEvent(QEvent* event) {
    // The colours are set into the labels' styles, the dot and the rows when they are made, so a
    // repaint alone would keep the old ones.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        rebuild();
    QWidget::changeEvent(event);
}

Instant MenuBarView::systemNow() {
    // The system clock may tick finer than a microsecond, which does not convert by itself, so the
    // rest is cut off.
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}
