#pragma once

#include "api/LookChoice.h"

class QSettings;

// The last look the server chose, kept under "QuilloForMacLook" so that the next launch
// starts in it. Anything unreadable is the default look.
LookChoice loadLook(const QSettings& defaults);
void saveLook(QSettings& defaults, const LookChoice& look);
