#pragma once

#include "async/Result.h"
#include "platform/OpenedUrls.h"

#include <QStringList>
#include <QUrl>
#include <memory>
#include <vector>

// One Wickly per user. A second one hands its quillomac URLs to the first and ends; one started
// by an update (--relaunched) waits for the one it replaces to end; one started as a login item
// while Wickly already runs ends without asking it for anything.
struct SingleInstance {
    std::unique_ptr<OpenedUrls> opened;  // hears the URLs later Wicklys hand over
    std::vector<QUrl> urls;              // the ones this process was started with
    bool asLoginItem = false;

    // This user's place for `arguments` (the process's own, without the program), or the status
    // the process ends with: 0 when it handed its URLs over, 1 when it could not know.
    static Result<SingleInstance, int> claim(const QStringList& arguments);
};
