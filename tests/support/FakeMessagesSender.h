#pragma once

#include "async/Wakeup.h"
#include "messages/MessagesSending.h"

#include <functional>
#include <vector>

// Records every send and answers it as told: success unless `answer` says otherwise. While
// `hold` is set and not yet woken, a text send waits for it: Messages is busy with the text.
class FakeMessagesSender final : public MessagesSending {
public:
    struct Send {
        QString what;  // the words, or the picture file's path
        QString handle;
        SendService service;
        bool picture;
    };
    using Answer = std::function<Result<void, MessagesError>(const Send&)>;

    std::vector<Send> sends;
    std::shared_ptr<Wakeup> hold;
    Answer answer = [](const Send&) {
        return Result<void, MessagesError>(std::expected<void, MessagesError>{});
    };

    QCoro::Task<Result<void, MessagesError>> sendText(QString words, QString handle,
                                                      SendService service) override {
        sends.push_back({words, handle, service, false});
        const Send send = sends.back();
        if (const auto waitFor = hold; waitFor && !waitFor->woken()) co_await waitFor->wait();
        co_return answer(send);
    }
    QCoro::Task<Result<void, MessagesError>> sendPicture(QUrl file, QString handle,
                                                         SendService service) override {
        sends.push_back({file.toLocalFile(), handle, service, true});
        co_return answer(sends.back());
    }
};
