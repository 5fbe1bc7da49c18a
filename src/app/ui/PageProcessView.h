#pragma once

#include "app/StatePageSource.h"

#include <QPointer>
#include <QProcess>
#include <QWidget>

class AppState;
class PageChannel;
class QLabel;

// Quillo's pages drawn by a process of their own inside this widget, so that the web engine
// and all it holds end with the page: the program is started again with
// `PageChannel::processArgument`, finds its end of the channel at
// `PageChannel::processDescriptor`, and places its window inside this one. The state's load and look go over
// the channel; what the pages do comes back to the window's bridge. Only where the window system lets one
// process draw inside another's window (X11). When the process cannot start or ends, the widget says so in
// the page's place.
class PageProcessView final : public QWidget {
    Q_OBJECT

public:
    // `program` is Wickly's own program file, started when the view is first shown.
    PageProcessView(AppState& state, QString program, QWidget* parent = nullptr);
    ~PageProcessView() override;

    // Whether this window system can show a page process inside a window.
    static bool supported();

    // The page process while it runs.
    const QProcess* process() const { return process_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void start();
    void heard(const QJsonObject& message);
    void sendState();
    void sendSize();
    void fail(const QString& why);

    StatePageSource source_;
    QString program_;
    QWidget* surface_;  // the native window the page process draws in
    QLabel* unavailable_;
    bool failed_ = false;
    PageChannel* channel_ = nullptr;
    QPointer<QProcess> process_;
    QJsonObject sent_;
};
