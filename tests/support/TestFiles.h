#pragma once

#include <QByteArray>
#include <QString>

// The permission bits of the file or folder at path (such as 0700), or -1 when it cannot be read.
int fileModeOf(const QString& path);

// The whole file at path; empty when it cannot be read.
QByteArray contentsOf(const QString& path);
