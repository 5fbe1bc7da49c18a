/*
 * Chooses the token store at compile time: a Mac build takes over the store the keychain library
 * makes, or returns the loading error; other builds start nothing here and return a
 * HelperTokenStore.
 */
#include "LiveTokenStore.h"

#include "BundledLibrary.h"
#include "KeychainLibrary.h"
#include "RunningProgram.h"
#include "identity/HelperTokenStore.h"
#include "platform/MacBuild.h"

Result<std::shared_ptr<TokenStore>, QString> makeLiveTokenStore() {
    if constexpr (macBuild) {
        const Result<const KeychainLibrary*, QString> library = BundledLibrary::load<KeychainLibrary>();
        if (!library) return std::unexpected(library.error());
        return std::shared_ptr<TokenStore>((*library)->makeTokenStore());
    }
    return std::make_shared<HelperTokenStore>(runningProgram());
}
