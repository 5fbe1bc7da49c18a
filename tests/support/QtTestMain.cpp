// The main of every test program: GoogleTest under a Qt event loop application, with the
// organisation and application names the product uses.
#include <gtest/gtest.h>
#include <QCoreApplication>

int main(int argc, char* argv[]) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationDomain(QStringLiteral("quillo.com"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quillo"));
    QCoreApplication::setApplicationName(QStringLiteral("Wickly"));
    return RUN_ALL_TESTS();
}
