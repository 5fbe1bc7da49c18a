// The main of the web engine tests: GoogleTest under a QApplication whose web profile, cache
// and settings live in a folder of their own, removed afterwards.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char* argv[]) {
    testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home;
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        qputenv(variable, home.filePath(QString::fromLatin1(variable)).toUtf8());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // as the program does
    QApplication application(argc, argv);
    QApplication::setOrganizationDomain(QStringLiteral("quillo.com"));
    QApplication::setOrganizationName(QStringLiteral("Quillo"));
    QApplication::setApplicationName(QStringLiteral("Wickly"));
    return RUN_ALL_TESTS();
}
