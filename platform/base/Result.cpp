// Result and Status are header-only; this unit anchors the library.
#include "platform/base/Result.h"
