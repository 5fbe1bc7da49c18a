/*
 * Puts off making its view until it is first shown, then fills its layout with the view or with
 * the reason there is none.
 */
#include "PageHolder.h"

#include <QLabel>
#include <QVBoxLayout>

PageHolder::PageHolder(MakeView makeView, QWidget* parent) : QWidget(parent), makeView_(std::move(makeView)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void PageHolder::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!makeView_) return;
    // makeView_ is emptied before the call, so a later show stops at the test above: the view is
    // made once, and a failure is not tried again.
    const Result<QWidget*, QString> made = std::exchange(makeView_, nullptr)();
    if (made) {
        view_ = *made;
        layout()->addWidget(view_);
        return;
    }
    auto* unavailable = new QLabel(QStringLiteral("Quillo's pages can't be shown: %1.").arg(made.error()));
    unavailable->setObjectName(QStringLiteral("pageUnavailable"));
    QFont font;
    font.setPixelSize(16);
    unavailable->setFont(font);
    unavailable->setTextFormat(Qt::PlainText);
    unavailable->setWordWrap(true);
    unavailable->setAlignment(Qt::AlignCenter);
    layout()->addWidget(unavailable);
}
