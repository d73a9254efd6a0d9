// The component's loading (until it lands here, the start-up ends by saying so).
#include "XQAppPlatformService.h"

#include "platform/Log.h"

void XQAppPlatformService::loadDylib() { plat::platformLog("XQAppPlatformService: load the component"); }
