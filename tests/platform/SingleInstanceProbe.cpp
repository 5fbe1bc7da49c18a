// Starts the way wickly does: claims the one place a user has, or hands its URL to the process
// that holds it. Prints "running" when it won (then "opened URL" for each URL handed to it, and
// ends once `expected` have come or after five seconds), "handed" when it handed its URL over,
// and "unavailable" when neither happened.
//   single_instance_probe URL EXPECTED
#include "platform/OpenedUrls.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quillo"));
    QCoreApplication::setApplicationName(QStringLiteral("Wickly"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) return 2;
    const int expected = arguments[2].toInt();
    QTextStream out(stdout);

    const std::optional<QString> folder = OpenedUrls::privateFolder();
    if (!folder) {
        out << "no private folder" << Qt::endl;
        return 1;
    }
    OpenedUrls opened(*folder);
    int received = 0;
    QObject::connect(&opened, &OpenedUrls::opened, [&](const QUrl& url) {
        out << "opened " << url.toString() << Qt::endl;
        if (++received == expected) QCoreApplication::quit();
    });
    switch (opened.claim({arguments[1]}, std::chrono::seconds{5})) {
        case OpenedUrls::Role::handedOver:
            out << "handed" << Qt::endl;
            return 0;
        case OpenedUrls::Role::unavailable:
            out << "unavailable" << Qt::endl;
            return 1;
        case OpenedUrls::Role::running:
            out << "running" << Qt::endl;
            break;
    }
    QTimer::singleShot(5'000, &application, &QCoreApplication::quit);
    return expected == 0 ? 0 : application.exec();
}
