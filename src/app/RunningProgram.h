#pragma once

#include <QString>

// The program file this process runs, to start it again in one of its helper modes: on Linux
// /proc/self/exe, which stays the running image even when an update has replaced the file on
// disk, so a helper is always the same version as its parent; elsewhere the file's path.
QString runningProgram();
