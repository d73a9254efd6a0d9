#pragma once
// Geometry from the texts property lists store: "{x,y}", "{w,h}" and "{{x,y},{w,h}}".
// A text of the wrong shape gives the zero value.
#include "CCGeometry.h"

NS_CC_BEGIN

CCRect CCRectFromString(const char* pszContent);
CCPoint CCPointFromString(const char* pszContent);
CCSize CCSizeFromString(const char* pszContent);

NS_CC_END
