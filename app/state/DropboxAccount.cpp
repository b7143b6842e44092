// The interface's meta-object is made with this file.
#include "app/state/DropboxAccount.h"
