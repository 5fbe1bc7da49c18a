// The keychain library's entry point (see app/KeychainLibrary.h).
#include "app/KeychainLibrary.h"
#include "app/LibraryEntry.h"
#include "identity/KeychainTokenStore.h"

namespace {

TokenStore* makeTokenStore() {
    return new KeychainTokenStore();
}

const KeychainLibrary entryPoints{.makeTokenStore = makeTokenStore};

}  // namespace

WICKLY_LIBRARY_ENTRY(KeychainLibrary, wicklyKeychainLibrary, entryPoints)
