#pragma once

#include <QObject>
#include <QUrl>

// The opened-URL event on a Mac. Launch Services hands the running application each URL of a
// scheme its Info.plist declares (a quillomac link the browser opened), starting the
// application first when it is not running; Qt delivers it to the application object as a
// QFileOpenEvent that carries the URL. Installed as the application's event filter, this takes
// such events and emits `opened`, the same signal OpenedUrls gives for a second wickly's
// hand-over on Linux. A file opened with the application (an event without a URL of its own,
// or a local file's) is not a URL event and is left alone.
class OpenedUrlEvents : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void opened(const QUrl& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
