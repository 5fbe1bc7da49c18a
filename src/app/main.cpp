#include "identity/DeviceFacts.h"
#include "platform/OpenedUrls.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QUrl>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationDomain(QStringLiteral("quillo.com"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quillo"));
    QCoreApplication::setApplicationName(QStringLiteral("Wickly"));
    QCoreApplication::setApplicationVersion(currentAppVersion());

    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.contains(QStringLiteral("--version"))) {
        QTextStream(stdout) << "Wickly " << currentAppVersion() << '\n';
        return 0;
    }
    QStringList urls;
    for (const QString& argument : arguments) {
        if (QUrl(argument, QUrl::StrictMode)
                .scheme()
                .compare(QStringLiteral("quillomac"), Qt::CaseInsensitive) == 0) {
            urls.append(argument);
        }
    }

    // One Wickly per user: a second one hands its URLs to the first and ends.
    OpenedUrls opened;
    if (opened.handToRunning(urls)) return 0;
    if (!opened.listen()) {
        QTextStream(stderr) << "wickly: another Wickly is starting; try again.\n";
        return 1;
    }
    // Until the application state takes them, opened URLs are only acknowledged; the one-time
    // code a callback carries is never printed.
    QObject::connect(&opened, &OpenedUrls::opened, [](const QUrl& url) {
        QTextStream(stdout) << "received " << url.scheme() << "://" << url.host() << Qt::endl;
    });
    for (const QString& url : urls)
        emit opened.opened(QUrl(url));
    return application.exec();
}
