/*
 * Hosts the pages' view in a frameless window placed inside a window named by its id. Messages
 * from the channel drive it: the embedding and the size are handled here, then the message goes on
 * to the page source, whose changes repaint the background.
 */
#include "EmbeddedPageWindow.h"

#include "MainWindow.h"
#include "PaletteColor.h"
#include "app/WebLibrary.h"

#include <fcntl.h>
#include <QCoreApplication>
#include <QJsonArray>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

EmbeddedPageWindow::EmbeddedPageWindow(int channelDescriptor)
    : channel_(channelDescriptor), source_(channel_) {
    // Nothing this process starts inherits the channel.
    ::fcntl(channelDescriptor, F_SETFD, FD_CLOEXEC);
    setWindowFlag(Qt::FramelessWindowHint);
    connect(&channel_, &PageChannel::received, this, &EmbeddedPageWindow::heard);
    connect(&channel_, &PageChannel::closed, qApp, &QCoreApplication::quit);
    connect(&source_, &PageSource::changed, this, qOverload<>(&QWidget::update));
}

EmbeddedPageWindow::~EmbeddedPageWindow() {
    // The host's window would take this one with it.
    hide();
    if (windowHandle()) windowHandle()->setParent(nullptr);
    delete host_;
}

Result<void, QString> EmbeddedPageWindow::open() {
    const Result<const WebLibrary*, QString> library = MainWindow::webLibrary();
    if (!library) {
        // The other end of the channel learns the reason before the caller gets the error.
        channel_.send({{QStringLiteral("unavailable"), library.error()}});
        return std::unexpected(library.error());
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget((*library)->makeWebWindow(source_));
    return {};
}

void EmbeddedPageWindow::heard(const QJsonObject& message) {
    // Only the first usable id counts, since a set host blocks later ones. The id is decimal text,
    // and text that is no number drops the whole message.
    if (const QJsonValue host = message.value(QStringLiteral("embed")); host.isString() && !host_) {
        bool ok = false;
        const WId id = host.toString().toULongLong(&ok);
        if (!ok) return;
        host_ = QWindow::fromWinId(id);
        // Asking for the id creates the native window; without it, the window handle on the next
        // line could be null.
        winId();
        windowHandle()->setParent(host_);
        move(0, 0);
        show();
    }
    // A missing or malformed size reads as an empty array and leaves the geometry alone; [800,
    // 600] fills 800 by 600 from the host's corner.
    if (const QJsonArray size = message.value(QStringLiteral("size")).toArray(); size.size() == 2)
        setGeometry(0, 0, size[0].toInt(), size[1].toInt());
    source_.apply(message);
}

void EmbeddedPageWindow::paintEvent(QPaintEvent*) {
    if (const std::optional<quint32> background = source_.background())
        QPainter(this).fillRect(rect(), paletteColor(*background));
}
