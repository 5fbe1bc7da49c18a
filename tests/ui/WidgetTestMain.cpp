// The main of the widget tests: GoogleTest under a QApplication, with the product's names, a
// fixed locale and a fixed time zone so that times and screenshots read the same on every
// machine, however the program is started. (It stands in for the support library's main, which
// has no widgets.)
#include <gtest/gtest.h>
#include <QApplication>
#include <QLocale>
#include <ctime>

int main(int argc, char* argv[]) {
    testing::InitGoogleTest(&argc, argv);
    qputenv("TZ", "America/New_York");
    tzset();
    QApplication application(argc, argv);
    QApplication::setOrganizationDomain(QStringLiteral("quillo.com"));
    QApplication::setOrganizationName(QStringLiteral("Quillo"));
    QApplication::setApplicationName(QStringLiteral("Wickly"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return RUN_ALL_TESTS();
}
