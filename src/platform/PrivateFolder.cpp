/*
 * Removes group and other access from a folder and the files directly in it, or from a single
 * file, through one shared helper that only ever takes permissions away.
 */
#include "PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr QFile::Permissions ownerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions ownerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// Nothing for the group or others: only what the owner may do, of what `allowed` gives, is kept.
bool narrowTo(const QString& path, QFile::Permissions allowed) {
    const QFile::Permissions now = QFile::permissions(path);
    if (!(now & others)) return true;
    // A file at 0644 becomes 0600, and one at 0444 becomes 0400, since masking never adds a right.
    return QFile::setPermissions(path, now & allowed);
}

}  // namespace

bool PrivateFolder::narrow(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink()) return false;
    bool narrowed = narrowTo(folder, ownerOnlyFolder);
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : files) {
        // isFile() follows links, so links are excluded separately; otherwise the target's
        // permissions would change. narrowTo stands before `&& narrowed` so that one failure
        // doesn't skip the remaining files.
        if (file.isFile() && !file.isSymLink())
            narrowed = narrowTo(file.filePath(), ownerOnlyFile) && narrowed;
    }
    return narrowed;
}

bool PrivateFolder::narrowFile(const QString& file) {
    return narrowTo(file, ownerOnlyFile);
}
