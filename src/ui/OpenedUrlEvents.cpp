/*
 * Turns a file-open event carrying a URL that is not a local file's into the opened signal and
 * consumes it, passing other events on.
 */
#include "OpenedUrlEvents.h"

#include <QCoreApplication>
#include <QFileOpenEvent>

bool OpenedUrlEvents::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FileOpen || watched != QCoreApplication::instance())
        return QObject::eventFilter(watched, event);
    const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
    if (!url.isValid() || url.scheme().isEmpty() || url.isLocalFile())
        return QObject::eventFilter(watched, event);
    emit opened(url);
    return true;
}
