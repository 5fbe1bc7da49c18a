// The floor of a headless Wickly: an event loop and one network manager, idling.
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QNetworkAccessManager network;
    QTimer::singleShot(0, [] {
        std::puts("idling");
        std::fflush(stdout);
    });
    return application.exec();
}
