#include "AppFixture.h"
#include "app/ui/PageProcessView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

namespace {

class PageProcessViewTest : public AppStateTest {};

QString standInProgram(const QTemporaryDir& folder, const QString& name, const QByteArray& script) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + script);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A page process that does not come to show the page: the view says why in the page's place,
// the first reason given.
TEST_F(PageProcessViewTest, SaysWhyThePageCannotBeShown) {
    make();
    QTemporaryDir folder;
    const auto standIn = [&](const QString& name, const QByteArray& script) {
        return standInProgram(folder, name, script);
    };
    const std::pair<QString, QString> cases[] = {
        {folder.filePath("missing"), "the page process did not start"},
        {standIn("fails", "exit 4\n"), "the page process ended with status 4"},
        {standIn("crashes", "kill -SEGV $$\n"), "the page process crashed"},
        // The reason the page process gives over the channel, before it ends.
        {standIn("unavailable", "printf '{\"unavailable\":\"no web engine here\"}\\n' >&3\nexit 1\n"),
         "no web engine here"},
    };
    for (const auto& [program, why] : cases) {
        SCOPED_TRACE(program.toStdString());
        PageProcessView view(*state, program);
        view.show();
        auto* label = view.findChild<QLabel*>("pageUnavailable");
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(runUntil([&] { return !label->isHidden(); }));
        settle();
        EXPECT_EQ(label->text().toStdString(),
                  QStringLiteral("Quillo's pages can't be shown: %1.").arg(why).toStdString());
    }
}

// A page process let go is still writing the web profile out when the window shows a page
// again: the next page process starts only once it has ended, never two on one profile.
TEST_F(PageProcessViewTest, ANewPageProcessWaitsForTheLastToEnd) {
    make();
    QTemporaryDir folder;
    const QString log = folder.filePath("log");
    const QString release = folder.filePath("release");
    ASSERT_EQ(::mkfifo(release.toLocal8Bit().constData(), 0600), 0);
    // Held open for reading and writing, the pipe never blocks the test; each line written lets
    // one ending stand-in go.
    const int releaseEnd = ::open(release.toLocal8Bit().constData(), O_RDWR);
    ASSERT_GE(releaseEnd, 0);
    const QString program =
        standInProgram(folder, "page",
                       "echo start >> '" + log.toLocal8Bit() + "'\ncat <&3 > /dev/null\nread line < '" +
                           release.toLocal8Bit() + "'\necho end >> '" + log.toLocal8Bit() + "'\n");
    const auto letOneGo = [&] { ASSERT_EQ(::write(releaseEnd, "go\n", 3), 3); };

    auto first = std::make_unique<PageProcessView>(*state, program);
    first->show();
    ASSERT_TRUE(runUntil([&] { return readAll(log) == "start\n"; }));
    first.reset();  // the page is given back; its process is still ending

    auto second = std::make_unique<PageProcessView>(*state, program);
    second->show();
    settle();
    EXPECT_EQ(second->process(), nullptr);

    letOneGo();
    EXPECT_TRUE(runUntil([&] { return readAll(log) == "start\nend\nstart\n"; }));
    ASSERT_NE(second->process(), nullptr);
    EXPECT_NE(second->process()->state(), QProcess::NotRunning);

    second.reset();
    letOneGo();
    EXPECT_TRUE(runUntil([&] { return readAll(log).count("end") == 2; }));
    ::close(releaseEnd);
}

}  // namespace
