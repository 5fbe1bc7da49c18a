#pragma once

#include <QString>

// The permission bits of the file or folder at path (such as 0700), or -1 when it cannot be read.
int fileModeOf(const QString& path);
