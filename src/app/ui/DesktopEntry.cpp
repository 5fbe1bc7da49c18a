// The desktop library's entry points (see app/DesktopLibrary.h).
#include "DesktopShell.h"
#include "app/DesktopLibrary.h"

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

const DesktopLibrary entryPoints{.makeApplication = makeApplication, .makeFace = makeFace};

}  // namespace

extern "C" {
Q_DECL_EXPORT extern const char wicklyLibraryVersion[] = WICKLY_APP_VERSION;
Q_DECL_EXPORT const DesktopLibrary* wicklyDesktopLibrary() {
    return &entryPoints;
}
}
