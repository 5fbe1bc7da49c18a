// Wickly's program. Built twice (src/launch/CMakeLists.txt): `wickly`, with the widgets
// (WICKLY_DESKTOP), and `wickly-headless`, which links none; a headless run of the first
// becomes the second.
#include "RunApplication.h"
#include "SingleInstance.h"
#include "app/HeadlessShell.h"
#include "identity/DeviceFacts.h"

#include <QCoreApplication>
#include <QTextStream>

#ifdef WICKLY_DESKTOP
#include "ui/DesktopShell.h"

#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSystemTrayIcon>
#endif

namespace {

bool asked(int argc, char** argv, QByteArrayView option) {
    for (int index = 1; index < argc; ++index) {
        if (QByteArrayView(argv[index]) == option) return true;
    }
    return false;
}

// Whether widgets can be shown: a Mac always has its window server; Linux needs a display, or
// a Qt platform named outright (QT_QPA_PLATFORM, as the tests' offscreen one).
bool displayAvailable() {
#ifdef Q_OS_MACOS
    return true;
#else
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
#endif
}

void nameApplication() {
    QCoreApplication::setOrganizationDomain(QStringLiteral("quillo.com"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quillo"));
    QCoreApplication::setApplicationName(QStringLiteral("Wickly"));
    QCoreApplication::setApplicationVersion(currentAppVersion());
}

int runVersion() {
    QTextStream(stdout) << "Wickly " << currentAppVersion() << '\n';
    return 0;
}

#ifndef WICKLY_DESKTOP
int runHeadless(int argc, char** argv, bool withoutDisplay) {
    QCoreApplication application(argc, argv);
    nameApplication();
    Result<SingleInstance, int> instance = SingleInstance::claim(QCoreApplication::arguments().mid(1));
    if (!instance) return instance.error();
    if (withoutDisplay) QTextStream(stderr) << "wickly: no display, running headless.\n";
    return runApplication(std::move(*instance), [](auto, auto) {
        const auto shell = std::make_shared<HeadlessShell>();
        return Face{.desktop = shell,
                    .window = shell,
                    .present = [shell](AppState& state) { shell->watch(state); },
                    .owner = shell};
    });
}

#else
// The headless program beside this one links no widgets: a headless run becomes it, keeping
// its process, arguments and output.
int becomeHeadless(int argc, char** argv) {
    const QByteArray program = [&] {
        const QCoreApplication application(argc, argv);
        return QFile::encodeName(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(WICKLY_HEADLESS_PROGRAM)));
    }();
    execv(program.constData(), argv);
    QTextStream(stderr) << "wickly: the headless program " << program << " can't be started.\n";
    return 1;
}

int runDesktop(int argc, char** argv) {
    // The web engine shares its graphics context with the window's; it asks for this before
    // the application is made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // Closing the main window leaves Wickly running, in the menu bar or minimised.
    QApplication::setQuitOnLastWindowClosed(false);
    nameApplication();
    Result<SingleInstance, int> instance = SingleInstance::claim(QCoreApplication::arguments().mid(1));
    if (!instance) return instance.error();
    return runApplication(std::move(*instance), [](std::shared_ptr<QSettings> defaults, auto opened) {
        const auto shell = std::make_shared<DesktopShell>(
            std::move(defaults), QSystemTrayIcon::isSystemTrayAvailable(), std::move(opened));
        return Face{.desktop = shell->desktop(),
                    .window = shell->window(),
                    .present = [shell = shell.get()](AppState& state) { shell->present(state); },
                    .started = [shell = shell.get()](AppState& state) { shell->started(state); },
                    .owner = shell};
    });
}
#endif

}  // namespace

int main(int argc, char* argv[]) {
    const bool headlessAsked = asked(argc, argv, "--headless");
    const bool withoutDisplay = !headlessAsked && !displayAvailable();
#ifdef WICKLY_DESKTOP
    if (headlessAsked || withoutDisplay) return becomeHeadless(argc, argv);
    if (asked(argc, argv, "--version")) return runVersion();
    return runDesktop(argc, argv);
#else
    if (asked(argc, argv, "--version")) return runVersion();
    return runHeadless(argc, argv, withoutDisplay);
#endif
}
