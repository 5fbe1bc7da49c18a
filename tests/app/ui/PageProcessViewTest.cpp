#include "AppFixture.h"
#include "app/ui/PageProcessView.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

namespace {

class PageProcessViewTest : public AppStateTest {};

// A page process that does not come to show the page: the view says why in the page's place,
// the first reason given.
TEST_F(PageProcessViewTest, SaysWhyThePageCannotBeShown) {
    make();
    QTemporaryDir folder;
    const auto standIn = [&](const QString& name, const QByteArray& script) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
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

}  // namespace
