#include "EventLoop.h"
#include "platform/linux/AutostartLoginItem.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

namespace {

QString contents(const QString& path) {
    QFile file(path);
    // A file that can't be opened reads as empty, so the checks on its text then fail.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(AutostartLoginItem, AnEntryThatStartsWicklyAsALoginItem) {
    QTemporaryDir folder;
    // The path holds a quote, a percent sign and a backslash, the characters the Exec line must
    // escape. Quoting and then the entry's own string escaping apply in turn, so one backslash
    // ends up as four, while the percent sign is simply doubled.
    AutostartLoginItem item(R"(/opt/My "Apps"/100%/wick\ly)", folder.filePath("autostart"));
    EXPECT_FALSE(await(item.enabled()));

    ASSERT_TRUE(await(item.add()));
    EXPECT_TRUE(await(item.enabled()));
    EXPECT_EQ(item.entryPath(), folder.filePath("autostart/com.quillo.wickly.desktop"));
    const QString entry = contents(item.entryPath());
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\nType=Application\n"));
    EXPECT_TRUE(entry.contains(R"(Exec="/opt/My \\"Apps\\"/100%%/wick\\\\ly" --login-item)"
                               "\n"))
        << entry.toStdString();

    // Turned off in the desktop's settings.
    QFile file(item.entryPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    // The file still exists here, so enabled() has to read it and not just look for it.
    EXPECT_FALSE(await(item.enabled()));

    EXPECT_TRUE(await(item.remove()));
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    EXPECT_TRUE(await(item.remove()));  // nothing left to remove is no failure
}

TEST(AutostartLoginItem, ALaunchFromTheEntryIsALoginItemLaunch) {
    EXPECT_TRUE(LoginItem::launchedAsLoginItem({"--login-item"}));
    EXPECT_FALSE(LoginItem::launchedAsLoginItem({"--headless", "quillomac://connected?code=1"}));
}

}  // namespace
