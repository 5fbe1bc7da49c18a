#pragma once

#include <QString>

// Wickly's own folders (its data and send ledger, the picture staging, the runtime folder's
// files) hold the handles and digests of every text: they are 0700 and the files in them 0600,
// on every system, whatever the process's umask made them.
namespace PrivateFolder {

// Narrows `folder`, when it exists, to 0700 and each file directly in it to 0600, wherever
// either allows more. False when the folder is missing or could not be narrowed.
bool narrow(const QString& folder);

// Narrows one file to 0600 when it allows more. False when it could not be.
bool narrowFile(const QString& file);

}  // namespace PrivateFolder
