#include "EventLoop.h"
#include "identity/DeviceFacts.h"
#include "platform/ComputerName.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

TEST(DeviceFacts, VersionsComeInTheirForms) {
    EXPECT_EQ(currentAppVersion(), QStringLiteral(WICKLY_EXPECTED_VERSION));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^\d+\.\d+\.\d+$)")).match(currentMacosVersion()).hasMatch())
        << currentMacosVersion().toStdString();

    struct Case {
        const char* product;
        const char* expected;
    };
    const Case cases[] = {
        {"15.1", "15.1.0"}, {"14.5.2", "14.5.2"}, {"12", "12.0.0"},
        {"", "0.0.0"},      {"13.x.1", "13.0.1"}, {"1.2.3.4", "1.2.3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(threePartVersion(c.product), c.expected) << c.product;
}

TEST(DeviceFacts, MacNameIsTrimmedCutAndNeverEmpty) {
    struct Case {
        std::optional<QString> system;
        QString expected;
    };
    const Case cases[] = {
        {std::nullopt, "This Mac"},
        {QString("   "), "This Mac"},
        {QString(" \tFront desk\n"), "Front desk"},
        {QString(120, u'm'), QString(80, u'm')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(macNameFrom(c.system), c.expected);
    // Here the system's name is Linux's.
    EXPECT_EQ(await(currentMacName()), macNameFrom(linuxComputerName()));
    EXPECT_EQ(await(DeviceFacts::current()),
              (DeviceFacts{currentAppVersion(), currentMacosVersion(), macNameFrom(linuxComputerName())}));
}

TEST(ComputerName, ReadsThePrettyHostName) {
    QTemporaryDir folder;
    const QString path = folder.filePath("machine-info");
    struct Case {
        const char* content;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"PRETTY_HOSTNAME=\"Lisa's iMac\"\nCHASSIS=desktop\n", QString("Lisa's iMac")},
        {"CHASSIS=desktop\nPRETTY_HOSTNAME=Office\n", QString("Office")},
        {"PRETTY_HOSTNAME='Loan \"Desk\"'\n", QString("Loan \"Desk\"")},
        {"PRETTY_HOSTNAME=\"A \\\"quoted\\\" name\"\n", QString("A \"quoted\" name")},
        {"CHASSIS=laptop\n", std::nullopt},
    };
    for (const Case& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        EXPECT_EQ(prettyHostName(path), c.expected) << c.content;
    }
    EXPECT_EQ(prettyHostName(folder.filePath("missing")), std::nullopt);
}

}  // namespace
