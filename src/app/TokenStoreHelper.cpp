/*
 * Serves one token store call in a short-lived process. `run` checks the arguments, reads the
 * token for a save, loads the keychain library and waits for `serve`; the outcome is the exit
 * status, and standard output carries the token or the error number.
 */
#include "TokenStoreHelper.h"

#include "BundledLibrary.h"
#include "KeychainLibrary.h"
#include "identity/HelperTokenStore.h"
#include "platform/MacBuild.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QTextStream>
#include <cstdio>
#include <memory>

namespace {

using Status = HelperTokenStore::Status;

// The flush is part of the test, because a buffered write can fail only when its bytes really
// leave.
bool writeOut(const QByteArray& bytes) {
    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly)) return false;
    return output.write(bytes) == bytes.size() && output.flush();
}

// `call` and `input` are taken by value so that the coroutine keeps them across its waits; `store`
// is a reference, which `run` keeps alive until the task ends.
QCoro::Task<Status> serve(TokenStore& store, QString call, QByteArray input) {
    if (call == HelperTokenStore::readCall) {
        const std::optional<QString> token = co_await store.read();
        // A missing token has a status of its own, so the caller can tell it from a failure.
        if (!token) co_return Status::noToken;
        co_return writeOut(token->toUtf8()) ? Status::done : Status::failed;
    }
    if (call == HelperTokenStore::saveCall) {
        const QString token = QString::fromUtf8(input);
        const Result<void, KeychainError> saved = co_await store.save(token);
        if (saved) co_return Status::done;
        // The keychain's error number goes out as decimal text beside the `refused` status.
        writeOut(QByteArray::number(saved.error().status));
        co_return Status::refused;
    }
    // Only the remove call is left, since `run` lets no other word through.
    co_await store.remove();
    co_return Status::done;
}

}  // namespace

bool TokenStoreHelper::requested(int argc, char* argv[]) {
    if constexpr (macBuild) return false;
    // Looks at the first argument alone: `wickly --token-store` without a call still enters the
    // helper mode, where `run` prints the usage.
    return argc >= 2 && QString::fromLocal8Bit(argv[1]) == HelperTokenStore::argument;
}

int TokenStoreHelper::run(int argc, char* argv[]) {
    const QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QStringList calls{HelperTokenStore::readCall, HelperTokenStore::saveCall,
                            HelperTokenStore::removeCall};
    // The three are the program, the mode and the call.
    if (arguments.size() != 3 || !calls.contains(arguments[2])) {
        QTextStream(stderr) << "wickly: " << HelperTokenStore::argument << " takes one of "
                            << calls.join(u", ") << ".\n";
        return int(Status::failed);
    }
    // The token to save, read to its end before anything else.
    QByteArray input;
    // Only a save reads standard input; the other calls would otherwise wait for an end of input
    // that may not come.
    if (arguments[2] == HelperTokenStore::saveCall) {
        QFile standardInput;
        if (!standardInput.open(stdin, QIODevice::ReadOnly)) return int(Status::failed);
        input = standardInput.readAll();
    }
    const Result<const KeychainLibrary*, QString> library = BundledLibrary::load<KeychainLibrary>();
    if (!library) {
        QTextStream(stderr) << "wickly: " << library.error() << ".\n";
        return int(Status::failed);
    }
    const std::unique_ptr<TokenStore> store((*library)->makeTokenStore());
    // waitFor runs an event loop until the task ends, which needs the application object made
    // above.
    return int(QCoro::waitFor(serve(*store, arguments[2], input)));
}
