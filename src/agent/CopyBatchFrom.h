#pragma once

#include "api/CopyBatch.h"
#include "messages/ChatMessage.h"
#include "messages/ContactMatcher.h"

#include <vector>

// The upload for one batch of rows read from Messages: the rows that involve a contact and
// whose date the wire can say, and the last row's id as the watermark. `rows` is not empty and
// ascends by row id.
CopyBatch copyBatchFrom(const std::vector<ChatMessage>& rows, const ContactMatcher& matcher);
