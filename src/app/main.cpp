#include "identity/DeviceFacts.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationDomain(QStringLiteral("quillo.com"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quillo"));
    QCoreApplication::setApplicationName(QStringLiteral("Wickly"));
    QCoreApplication::setApplicationVersion(currentAppVersion());

    QTextStream out(stdout);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--version"))) {
        out << "Wickly " << currentAppVersion() << '\n';
        return 0;
    }
    QTextStream(stderr) << "usage: wickly --version\n"
                           "The menu-bar application and its headless mode are not part of this build yet.\n";
    return 2;
}
