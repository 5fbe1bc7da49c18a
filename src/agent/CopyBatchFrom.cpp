#include "CopyBatchFrom.h"

CopyBatch copyBatchFrom(const std::vector<ChatMessage>& rows, const ContactMatcher& matcher) {
    CopyBatch batch;
    batch.watermark = rows.back().rowId;
    for (const ChatMessage& row : rows) {
        // A date the wire's time form cannot write would make the server refuse the whole
        // batch, and the same batch again at every tick: such a row is passed over.
        if (!matcher.matches(row) || !sentTimeCanSay(row.date)) continue;
        batch.messages.push_back(CopyMessage{row.guid, row.chatGuid, row.handles, row.from, row.fromMe,
                                             row.date, row.words, row.picture});
    }
    return batch;
}
