#include "MainWindow.h"

#include "PageHolder.h"
#include "PaletteColor.h"
#include "SignInView.h"
#include "SystemScheme.h"
#include "WebViewLoader.h"
#include "WebViewPlugin.h"
#include "app/AppState.h"
#include "app/window/StatePageSource.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* centredLabel(const QString& objectName) {
    auto* label = new QLabel;
    label->setObjectName(objectName);
    QFont font;
    font.setPixelSize(16);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

MainWindow::MainWindow(AppState& state, MakeWebWindow makeWebWindow, QWidget* parent)
    : QWidget(parent), state_(state), makeWebWindow_(std::move(makeWebWindow)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&state_, &AppState::changed, this, &MainWindow::refresh);
    shown_ = make(content_);
    layout->addWidget(shown_, 1);  // the content takes what a notice above it leaves
    refresh();
}

void MainWindow::setMenuBar(QMenuBar* menu) {
    layout()->setMenuBar(menu);
}

void MainWindow::setNotice(QWidget* notice) {
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, notice);
}

MainWindow::Content MainWindow::wanted() const {
    if (!state_.signedIn()) return Content::signIn;
    if (state_.windowLoad() && state_.windowLoad()->id != released_) return Content::page;
    if (state_.windowProblem()) return Content::problem;
    return Content::progress;
}

void MainWindow::releasePage() {
    if (content_ == Content::page && state_.windowLoad()) {
        released_ = state_.windowLoad()->id;
        refresh();
    }
    // The closed window's own memory too: its native window and the image it is drawn into,
    // made again when it is next shown.
    if (isVisible()) return;
    // The page's view goes first, while the native window it was drawn in is still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    destroy();
}

void MainWindow::refresh() {
    const Content content = wanted();
    const Palette palette = Palette::of(state_.look(), systemIsDark());
    if (content != content_) {
        // The web view lives while the page is shown: signing out drops it, and a later
        // sign-in makes a new one.
        QWidget* replacement = make(content);
        layout()->replaceWidget(shown_, replacement);
        // Off the window at once, deleted later: a button of it may be the one acting now.
        shown_->hide();
        shown_->deleteLater();
        shown_ = replacement;
        content_ = content;
        if (content == Content::signIn && isVisible()) shown_->setFocus();
    }
    if (content_ == Content::problem) {
        auto* problem = shown_->findChild<QLabel*>(QStringLiteral("problem"));
        problem->setText(state_.windowProblem().value_or(QString()));
        problem->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(palette.muted)));
    }
    update();
}

QWidget* MainWindow::make(Content content) {
    switch (content) {
        case Content::signIn:
            return new SignInView(state_);
        case Content::page: {
            const Result<QWidget*, QString> view = makeWebWindow_(state_);
            if (view) return *view;
            auto* holder = new QWidget;
            auto* centre = new QVBoxLayout(holder);
            QLabel* unavailable = centredLabel(QStringLiteral("pageUnavailable"));
            unavailable->setText(QStringLiteral("Quillo's pages can't be shown: %1.").arg(view.error()));
            centre->addWidget(unavailable);
            return holder;
        }
        case Content::problem: {
            // The problem, and a way to try again now; the next check-in that reaches Quillo
            // tries again by itself.
            auto* holder = new QWidget;
            holder->setObjectName(QStringLiteral("problemPage"));
            auto* centre = new QVBoxLayout(holder);
            centre->addStretch();
            centre->addWidget(centredLabel(QStringLiteral("problem")));
            auto* retry = new QPushButton(QStringLiteral("Try again"));
            retry->setObjectName(QStringLiteral("retry"));
            connect(retry, &QPushButton::clicked, this, [this] { state_.tryWindowAgain(); });
            centre->addWidget(retry, 0, Qt::AlignCenter);
            centre->addStretch();
            return holder;
        }
        case Content::progress: {
            auto* holder = new QWidget;
            auto* centre = new QVBoxLayout(holder);
            auto* spinner = new QProgressBar;
            spinner->setObjectName(QStringLiteral("progress"));
            spinner->setAccessibleName(QStringLiteral("Loading Quillo"));
            spinner->setRange(0, 0);  // indeterminate
            spinner->setTextVisible(false);
            spinner->setFixedWidth(160);
            centre->addWidget(spinner, 0, Qt::AlignCenter);
            return holder;
        }
    }
    return new QWidget;
}

Result<QWidget*, QString> MainWindow::pageView(AppState& state) {
    return new PageHolder([&state]() -> Result<QWidget*, QString> {
        const Result<WebViewPlugin*, QString> plugin = WebViewLoader::load();
        if (!plugin) return std::unexpected(plugin.error());
        auto* source = new StatePageSource(state);
        const Result<QWidget*, QString> view = (*plugin)->makeView(*source);
        if (!view) {
            delete source;
            return view;
        }
        source->setParent(*view);  // the last of the view's children to go
        return view;
    });
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), paletteColor(Palette::of(state_.look(), systemIsDark()).page));
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange) refresh();
    QWidget::changeEvent(event);
}
