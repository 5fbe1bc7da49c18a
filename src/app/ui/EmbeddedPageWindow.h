#pragma once

#include "app/ChannelPageSource.h"
#include "app/PageChannel.h"
#include "async/Result.h"

#include <QPointer>
#include <QWidget>

// The page process's side of the main window: Quillo's pages in a window that sits inside the
// window of the Wickly that started this process, following what that Wickly says over the
// channel ("embed" names the window to sit in, "size" its size, the rest the pages' load and
// look). The page process ends when the channel closes.
class EmbeddedPageWindow final : public QWidget {
    Q_OBJECT

public:
    explicit EmbeddedPageWindow(int channelDescriptor);
    ~EmbeddedPageWindow() override;

    // Loads the web library and makes the pages' view; the error, also told over the channel,
    // says why it cannot.
    Result<void, QString> open();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void heard(const QJsonObject& message);

    PageChannel channel_;
    ChannelPageSource source_;
    QPointer<QWindow> host_;  // the window of the Wickly that started this process
};
