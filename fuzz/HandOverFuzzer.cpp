// A line a second wickly hands the running one over the local socket, cut where the socket's
// readLine would cut it.

#include "Property.h"
#include "platform/OpenedUrls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray line = bytesOf(data, size);
    if (const qsizetype end = line.indexOf('\n'); end >= 0) line.truncate(end + 1);
    const std::optional<OpenedUrls::HandOver> message = OpenedUrls::readHandOver(line);
    if (!message) return 0;
    require(line.endsWith('\n'), "only an ended line is a message");
    require(line.size() <= OpenedUrls::maxUrlBytes + 1, "no message is longer than the limit");
    if (!message->url) {
        require(line == "\n", "only an empty line asks for the window");
        return 0;
    }
    require(message->url->isValid() && !message->url->scheme().isEmpty(), "a URL handed over has a scheme");
    return 0;
}
