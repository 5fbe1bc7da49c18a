#pragma once

#include "async/Result.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class DesktopFace;
class QCoreApplication;
class QSettings;

// The entry points of the desktop library: the widgets and all that Wickly shows with them.
// A headless Wickly never loads it.
struct DesktopLibrary {
    static constexpr const char* name = "wickly-desktop";
    static constexpr const char* entry = "wicklyDesktopLibrary";

    // The application object widgets need, made before any other Qt object.
    QCoreApplication* (*makeApplication)(int& argc, char** argv);
    // The face, its settings in `defaults`; each URL the system hands the running application
    // (a Mac's opened-URL event) goes to `opened`.
    DesktopFace* (*makeFace)(std::shared_ptr<QSettings> defaults, std::function<void(const QUrl&)> opened);
    // Loads the web library as the main window does when it first shows a page; the error says
    // why it cannot be.
    Result<void, QString> (*loadWebLibrary)();
    // Makes this process a page process, its channel at `channelDescriptor`: the window that
    // shows Quillo's pages inside the main window of the Wickly that started it. The error says
    // why it cannot be.
    Result<void, QString> (*servePage)(int channelDescriptor);
};
