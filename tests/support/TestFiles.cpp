/*
 * Reads file modes and contents for tests, reporting failure in the returned value.
 */
#include "TestFiles.h"

#include <sys/stat.h>
#include <QFile>

int fileModeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return -1;
    // Drops the file type bits.
    return static_cast<int>(status.st_mode & 07777);
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
