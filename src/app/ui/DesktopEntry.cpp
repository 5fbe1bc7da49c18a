// The desktop library's entry points (see app/DesktopLibrary.h).
#include "DesktopShell.h"
#include "EmbeddedPageWindow.h"
#include "MainWindow.h"
#include "app/DesktopLibrary.h"
#include "app/LibraryEntry.h"
#include "app/WebLibrary.h"

#include <QApplication>
#include <QSystemTrayIcon>

namespace {

QCoreApplication* makeApplication(int& argc, char** argv) {
    auto* application = new QApplication(argc, argv);
    // Closing the main window leaves Wickly running, in the menu bar or minimised.
    QApplication::setQuitOnLastWindowClosed(false);
    return application;
}

DesktopFace* makeFace(std::shared_ptr<QSettings> defaults, std::function<void(const QUrl&)> opened) {
    return new DesktopShell(std::move(defaults), QSystemTrayIcon::isSystemTrayAvailable(), std::move(opened));
}

Result<void, QString> loadWebLibrary() {
    const Result<const WebLibrary*, QString> library = MainWindow::webLibrary();
    if (!library) return std::unexpected(library.error());
    return {};
}

Result<void, QString> servePage(int channelDescriptor) {
    auto* window = new EmbeddedPageWindow(channelDescriptor);
    // The pages go before the application's web profile, which then writes out what they kept.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [window] { delete window; });
    return window->open();
}

const DesktopLibrary entryPoints{.makeApplication = makeApplication,
                                 .makeFace = makeFace,
                                 .loadWebLibrary = loadWebLibrary,
                                 .servePage = servePage};

}  // namespace

WICKLY_LIBRARY_ENTRY(DesktopLibrary, wicklyDesktopLibrary, entryPoints)
