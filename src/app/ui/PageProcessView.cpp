#include "PageProcessView.h"

#include "SystemScheme.h"
#include "app/ChannelPageSource.h"
#include "app/PageChannel.h"
#include "app/Palette.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How long a page process may take to end once its channel closed before it is killed; the
// web engine writes its cookies and storage out as it ends.
constexpr std::chrono::seconds endingPatience{10};

// Page processes let go that may still be writing the web profile out.
QList<QPointer<QProcess>>& endingProcesses() {
    static QList<QPointer<QProcess>> processes;
    return processes;
}

// A page process let go that has not ended yet, if any.
QProcess* stillEnding() {
    QList<QPointer<QProcess>>& processes = endingProcesses();
    processes.removeIf([](const QPointer<QProcess>& process) {
        return !process || process->state() == QProcess::NotRunning;
    });
    return processes.isEmpty() ? nullptr : processes.constFirst().data();
}

// Lets a page process end by itself, killing it only when it overstays; the application waits
// for it too, so that quitting Wickly does not cut its writes short.
void letEnd(QProcess* process) {
    endingProcesses().append(process);
    process->setParent(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QTimer::singleShot(endingPatience, process, [process] { process->kill(); });
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, process, [process] {
        process->waitForFinished(std::chrono::milliseconds(endingPatience).count());
    });
}

}  // namespace

PageProcessView::PageProcessView(AppState& state, QString program, QWidget* parent)
    : QWidget(parent),
      source_(state),
      program_(std::move(program)),
      surface_(new QWidget),
      unavailable_(new QLabel) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    surface_->setAttribute(Qt::WA_NativeWindow);
    layout->addWidget(surface_);
    unavailable_->setObjectName(QStringLiteral("pageUnavailable"));
    unavailable_->setTextFormat(Qt::PlainText);
    unavailable_->setWordWrap(true);
    unavailable_->setAlignment(Qt::AlignCenter);
    QFont font;
    font.setPixelSize(16);
    unavailable_->setFont(font);
    unavailable_->hide();
    layout->addWidget(unavailable_);
    connect(&source_, &PageSource::changed, this, &PageProcessView::sendState);
}

PageProcessView::~PageProcessView() {
    if (channel_) channel_->close();
    if (process_ && process_->state() != QProcess::NotRunning) letEnd(process_);
}

bool PageProcessView::supported() {
    return QGuiApplication::platformName() == u"xcb";
}

void PageProcessView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Once in the window, the native window to draw in is where it stays.
    if (!channel_ && !failed_) start();
}

void PageProcessView::start() {
    // Two web engines on one profile would fight over its files: a new page process waits for
    // the last one to end.
    if (QProcess* ending = stillEnding()) {
        connect(
            ending, &QProcess::finished, this,
            [this] {
                if (!channel_ && !failed_) start();
            },
            Qt::QueuedConnection);
        return;
    }
    const auto ends = PageChannel::makePair();
    if (!ends) {
        fail(QStringLiteral("the system gave no channel to a page process"));
        return;
    }
    const int theirs = (*ends)[1];
    channel_ = new PageChannel((*ends)[0], this);
    connect(channel_, &PageChannel::received, this, &PageProcessView::heard);

    process_ = new QProcess(this);
    process_->setProcessChannelMode(QProcess::ForwardedChannels);
    process_->setProgram(program_);
    process_->setArguments({PageChannel::processArgument});
    process_->setChildProcessModifier([theirs] {
        // The end moves to where the page process looks for it, open across the exec.
        if (theirs == PageChannel::processDescriptor)
            ::fcntl(theirs, F_SETFD, 0);
        else
            ::dup2(theirs, PageChannel::processDescriptor);
    });
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) fail(QStringLiteral("the page process did not start"));
    });
    connect(process_, &QProcess::finished, this, [this](int status, QProcess::ExitStatus how) {
        fail(how == QProcess::CrashExit
                 ? QStringLiteral("the page process crashed")
                 : QStringLiteral("the page process ended with status %1").arg(status));
    });
    process_->start();
    ::close(theirs);

    channel_->send({{QStringLiteral("embed"), QString::number(surface_->winId())},
                    {QStringLiteral("base"), source_.base().toString(QUrl::FullyEncoded)}});
    sendSize();
    sendState();
}

void PageProcessView::sendState() {
    const QJsonObject state = ChannelPageSource::describe(source_.load(), source_.look(),
                                                          Palette::of(source_.look(), systemIsDark()).page);
    if (!channel_ || state == sent_) return;
    sent_ = state;
    channel_->send(state);
}

void PageProcessView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange) sendState();
    QWidget::changeEvent(event);
}

void PageProcessView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sendSize();
}

void PageProcessView::sendSize() {
    if (channel_)
        channel_->send({{QStringLiteral("size"), QJsonArray{surface_->width(), surface_->height()}}});
}

void PageProcessView::heard(const QJsonObject& message) {
    const auto url = [&](const QString& key) {
        return QUrl(message.value(key).toString(), QUrl::StrictMode);
    };
    if (message.contains(QStringLiteral("post"))) {
        source_.received(url(QStringLiteral("url")), message.value(QStringLiteral("post")).toVariant());
    } else if (message.contains(QStringLiteral("open"))) {
        source_.openInBrowser(url(QStringLiteral("open")));
    } else if (message.contains(QStringLiteral("loaded"))) {
        source_.loaded(url(QStringLiteral("loaded")));
    } else if (const QJsonValue why = message.value(QStringLiteral("unavailable")); why.isString()) {
        fail(why.toString());
    }
}

void PageProcessView::fail(const QString& why) {
    if (std::exchange(failed_, true)) return;  // the first reason is the one that counts
    surface_->hide();
    unavailable_->setText(QStringLiteral("Quillo's pages can't be shown: %1.").arg(why));
    unavailable_->show();
}
