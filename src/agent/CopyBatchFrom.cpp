#include "CopyBatchFrom.h"

CopyBatch copyBatchFrom(const std::vector<ChatMessage>& rows, const ContactMatcher& matcher) {
    CopyBatch batch;
    batch.watermark = rows.back().rowId;
    for (const ChatMessage& row : rows) {
        if (!matcher.matches(row)) continue;
        batch.messages.push_back(CopyMessage{row.guid, row.chatGuid, row.handles, row.from, row.fromMe,
                                             row.date, row.words, row.picture});
    }
    return batch;
}
