/*
 * Checks that PrivateFolder takes the rights of group and others away from a folder and the files
 * directly in it, and adds none. The tests' files get exact modes from make(), and modeOf() reads
 * them back after narrowing. A link, a file outside and an inner folder are there to show where
 * the narrowing stops.
 */
#include "platform/PrivateFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

mode_t modeOf(const QString& path) {
    // lstat describes a link itself and not its target. The mask drops the file type and keeps the
    // permission bits.
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

void make(const QString& path, mode_t mode) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("handles and digests");
    file.close();
    // Set by chmod after writing, because the umask would cut down a mode given at creation and
    // 0400 would forbid opening the file to write.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// A folder a wider umask made, and the files in it, are narrowed to the owner's alone; what is
// already narrower stays as it is, and nothing beyond the folder's own files is touched.
TEST(PrivateFolder, NarrowsTheFolderAndItsFilesToTheOwner) {
    QTemporaryDir root;
    const QString folder = root.filePath("Wickly"), outside = root.filePath("outside");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const std::pair<const char*, mode_t> files[] = {{"send-ledger.sqlite", 0644},
                                                    {"send-ledger.sqlite-wal", 0664},
                                                    {".hidden", 0666},
                                                    {"owner-only", 0400}};
    for (const auto& [name, mode] : files)
        make(QDir(folder).filePath(name), mode);
    make(outside, 0644);
    ASSERT_TRUE(QFile::link(outside, QDir(folder).filePath("link")));
    ASSERT_TRUE(QDir(folder).mkdir("inner"));
    ASSERT_EQ(::chmod(QFile::encodeName(QDir(folder).filePath("inner")).constData(), 0755), 0);

    EXPECT_TRUE(PrivateFolder::narrow(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
    // Rights are only removed: 0664 becomes 0600, while 0400 stays 0400 and is not widened to
    // 0600.
    for (const auto& [name, mode] : files)
        EXPECT_EQ(modeOf(QDir(folder).filePath(name)), name == std::string("owner-only") ? 0400u : 0600u)
            << name;
    EXPECT_EQ(modeOf(outside), 0644u) << "a link is not followed";
    EXPECT_EQ(modeOf(QDir(folder).filePath("inner")), 0755u) << "behind a 0700 folder";

    EXPECT_TRUE(PrivateFolder::narrow(folder)) << "a private folder stays as it is";
    EXPECT_FALSE(PrivateFolder::narrow(root.filePath("missing")));
    // Widens the file again, so that narrowFile() has something to do when given a path directly.
    make(outside, 0666);
    EXPECT_TRUE(PrivateFolder::narrowFile(outside));
    EXPECT_EQ(modeOf(outside), 0600u);
}

}  // namespace
