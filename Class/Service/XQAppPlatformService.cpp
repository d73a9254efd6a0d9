// The component's loading. For now the start-up ends by saying that the component would load.
#include "XQAppPlatformService.h"

#include "platform/Log.h"

void XQAppPlatformService::loadDylib() { plat::platformLog("XQAppPlatformService: load the component"); }
