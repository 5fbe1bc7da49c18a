// The floor of Wickly with widgets: an application with a small icon in the system tray, idling.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QPixmap mark(22, 22);
    mark.fill(QColor(0x5b, 0x3c, 0xc4));
    QSystemTrayIcon icon{QIcon(mark)};
    icon.show();
    QTimer::singleShot(0, [] {
        std::printf("idling; tray available: %s\n", QSystemTrayIcon::isSystemTrayAvailable() ? "yes" : "no");
        std::fflush(stdout);
    });
    return application.exec();
}
