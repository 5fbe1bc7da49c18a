// The main of the widget tests: GoogleTest under a QApplication, with the product's names and
// a fixed locale so that times and screenshots read the same on every machine. (It stands in
// for the support library's main, which has no widgets.)
#include <gtest/gtest.h>
#include <QApplication>
#include <QLocale>

int main(int argc, char* argv[]) {
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    QApplication::setOrganizationDomain(QStringLiteral("quillo.com"));
    QApplication::setOrganizationName(QStringLiteral("Quillo"));
    QApplication::setApplicationName(QStringLiteral("Wickly"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return RUN_ALL_TESTS();
}
