#pragma once
// Which platform the engine is built for. Our stand-in is one build: the iOS shape of the
// engine, running on the platform layer.
#define CC_PLATFORM_UNKNOWN 0
#define CC_PLATFORM_IOS     1
#define CC_PLATFORM_ANDROID 2
#define CC_PLATFORM_WIN32   3
#define CC_PLATFORM_LINUX   5
#define CC_PLATFORM_MAC     8

#define CC_TARGET_PLATFORM CC_PLATFORM_IOS
