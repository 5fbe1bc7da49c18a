#pragma once

#include "async/Result.h"
#include "identity/TokenStore.h"

#include <memory>

// The token store of the running application, in the keychain library (KeychainLibrary).
//
// On Linux the long-running program never loads that library and the keychain's libraries behind
// it: each call runs the program's helper mode (TokenStoreHelper) through a HelperTokenStore,
// started from the very program image that runs (runningProgram). The Secret Service hands its items to any
// program of the user, so the helper gives away nothing the keychain does not.
//
// A Mac loads the library into the program itself. There the keychain gives the item to Wickly's
// own code without asking the user, so a helper mode would hand the token to any program that
// starts Wickly with it; and Qt maps the Mac's keychain framework anyway.
Result<std::shared_ptr<TokenStore>, QString> makeLiveTokenStore();
