#pragma once

class LoginItem;
class QSettings;

// Adds Wickly to the login items once per sign-in (a user who removes it afterwards keeps
// it removed) and takes it away at sign-out. Refusals by the system are dropped.
void syncLoginItem(bool signedIn, QSettings& defaults, LoginItem& loginItem);
