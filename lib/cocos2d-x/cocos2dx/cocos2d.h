#pragma once
// The engine's umbrella header.
#include "CCPlatformConfig.h"
#include "CCPlatformMacros.h"
#include "ccMacros.h"
#include "CCCommon.h"

#include "CCObject.h"
#include "CCAutoreleasePool.h"
#include "CCString.h"
#include "CCInteger.h"
#include "CCArray.h"
#include "CCDictionary.h"
#include "CCGeometry.h"
#include "CCAffineTransform.h"
#include "CCZone.h"
