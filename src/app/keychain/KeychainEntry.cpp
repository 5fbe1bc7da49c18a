// The keychain library's entry point (see app/KeychainLibrary.h).
#include "app/KeychainLibrary.h"
#include "identity/KeychainTokenStore.h"

namespace {

TokenStore* makeTokenStore() {
    return new KeychainTokenStore();
}

const KeychainLibrary entryPoints{.makeTokenStore = makeTokenStore};

}  // namespace

extern "C" {
Q_DECL_EXPORT extern const char wicklyLibraryVersion[] = WICKLY_APP_VERSION;
Q_DECL_EXPORT const KeychainLibrary* wicklyKeychainLibrary() {
    return &entryPoints;
}
}
