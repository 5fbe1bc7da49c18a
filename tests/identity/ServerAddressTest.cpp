#include "identity/ServerAddress.h"

#include <gtest/gtest.h>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>

namespace {

TEST(ServerAddress, TheOverrideIsUsedOnlyWhenItIsHttpsOrHttpToThisComputer) {
    QTemporaryDir folder;
    QSettings defaults(folder.filePath("Wickly.conf"), QSettings::IniFormat);
    EXPECT_EQ(serverBase(defaults), defaultServer());
    EXPECT_EQ(defaultServer().scheme(), "https");

    struct Case {
        QVariant stored;
        std::optional<QString> expected;  // none: the default server
        bool complains = false;           // a line on standard error says it was refused
    };
    const Case cases[] = {
        {QString("  https://staging.quillo.example/base \n"), QString("https://staging.quillo.example/base")},
        {QString("HTTPS://staging.quillo.example"), QString("https://staging.quillo.example")},
        {QString("http://127.0.0.1:8123"), QString("http://127.0.0.1:8123")},
        {QString("http://127.45.6.7:8123/base"), QString("http://127.45.6.7:8123/base")},
        {QString("http://LocalHost:8123"), QString("http://localhost:8123")},
        {QString("http://[::1]:8123"), QString("http://[::1]:8123")},
        {QString("http://staging.quillo.example"), std::nullopt, true},
        {QString("http://user:secret@10.0.0.5:8123/base"), std::nullopt, true},
        {QString("http://128.0.0.1"), std::nullopt, true},
        {QString("http://localhost.quillo.example"), std::nullopt, true},
        {QString("http://[::2]"), std::nullopt, true},
        {QString("ftp://files.quillo.example"), std::nullopt},
        {QString("https://"), std::nullopt},
        {QString("https:///path-only"), std::nullopt},
        {QString(""), std::nullopt},
        {QString("not a url at all"), std::nullopt},
        {QString("https://bad host.example"), std::nullopt},
        {42, std::nullopt},
    };
    for (const Case& c : cases) {
        defaults.setValue("QuilloServer", c.stored);
        testing::internal::CaptureStderr();
        EXPECT_EQ(serverBase(defaults), c.expected ? QUrl(*c.expected) : defaultServer())
            << c.stored.toString().toStdString();
        const std::string complaint = testing::internal::GetCapturedStderr();
        if (c.complains) {
            EXPECT_EQ(std::count(complaint.begin(), complaint.end(), '\n'), 1) << complaint;
            EXPECT_NE(complaint.find("refused"), std::string::npos) << complaint;
            EXPECT_EQ(complaint.find("secret"), std::string::npos) << "the setting's password was shown";
        } else {
            EXPECT_EQ(complaint, "") << c.stored.toString().toStdString();
        }
    }
}

TEST(ServerAddress, OwnPagesAreMacPagesOnTheSameOrigin) {
    const QUrl base("https://app.quillo.example/prefix");
    struct Case {
        const char* url;
        bool own;
    };
    const Case cases[] = {
        {"about:blank", true},
        {"https://app.quillo.example/mac/today", true},
        {"https://app.quillo.example/mac", true},
        {"HTTPS://APP.quillo.example/mac/setup", true},
        {"https://app.quillo.example/macintosh", false},
        {"https://app.quillo.example/settings", false},
        {"https://app.quillo.example:8443/mac/today", false},
        {"https://app.quillo.example:443/mac/today", false},
        {"https://other.quillo.example/mac/today", false},
        {"http://app.quillo.example/mac/today", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isOwnPage(QUrl(c.url), base), c.own) << c.url;
}

}  // namespace
