// A URL handed to Wickly, read as the opened-URL handler reads it and then as a pairing callback.

#include "Property.h"
#include "identity/Pairing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = textOf(data, size);
    for (const QUrl::ParsingMode mode : {QUrl::StrictMode, QUrl::TolerantMode}) {
        const QUrl url(text, mode);
        const std::optional<QString> code = Pairing::oneTimeCode(url);
        if (!code) continue;
        require(!code->isEmpty(), "a callback's code is never empty");
        require(url.scheme().compare(u"quillomac", Qt::CaseInsensitive) == 0,
                "only quillomac URLs carry a code");
        // A valid URL written out again reads the same.
        if (url.isValid())
            require(Pairing::oneTimeCode(QUrl(url.toString(QUrl::FullyEncoded), QUrl::StrictMode)) == code,
                    "a callback written out again carries the same code");
    }
    return 0;
}
