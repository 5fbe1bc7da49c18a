#pragma once

#include "ChatMessage.h"

#include <QSet>
#include <QString>

// Which rows a search for a message Wickly just handed to Messages may take: rows added after
// `afterRowId` (the last row before the hand-over; Messages only ever appends rows), whose GUID
// no other text has already taken. An earlier identical text to the same handle is never
// mistaken for this one.
struct SentRowFilter {
    qint64 afterRowId = 0;
    QSet<QString> takenGuids;

    bool admits(const ChatMessage& row) const {
        return row.rowId > afterRowId && !takenGuids.contains(row.guid);
    }
};
