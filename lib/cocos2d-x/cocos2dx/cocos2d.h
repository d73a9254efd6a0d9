#pragma once
// The engine's umbrella header.
#include "CCPlatformConfig.h"
#include "CCPlatformMacros.h"
#include "ccMacros.h"
#include "ccConfig.h"
#include "ccTypes.h"
#include "CCProtocols.h"
#include "CCCommon.h"

// cocoa
#include "CCObject.h"
#include "CCAutoreleasePool.h"
#include "CCString.h"
#include "CCInteger.h"
#include "CCArray.h"
#include "CCDictionary.h"
#include "CCGeometry.h"
#include "CCAffineTransform.h"
#include "CCZone.h"
#include "CCNS.h"

// platform
#include "CCGL.h"
#include "CCImage.h"
#include "CCApplicationProtocol.h"
#include "CCApplication.h"
#include "CCEGLViewProtocol.h"
#include "CCEGLView.h"
#include "CCFileUtils.h"

// matrices
#include "kazmath/kazmath.h"
#include "kazmath/GL/matrix.h"

// director, scheduler, notifications
#include "CCDirector.h"
#include "CCScheduler.h"
#include "CCNotificationCenter.h"

// scene graph
#include "CCNode.h"
#include "CCScene.h"
#include "CCLayer.h"
#include "CCSprite.h"
#include "CCSpriteFrame.h"
#include "CCSpriteFrameCache.h"
#include "CCSpriteBatchNode.h"
#include "CCGraySprite.h"
#include "CCProgressTimer.h"

// actions
#include "CCAction.h"
#include "CCActionManager.h"
#include "CCLinkPosition.h"

// textures and shaders
#include "CCTexture2D.h"
#include "CCTextureCache.h"
#include "CCTextureETC.h"
#include "CCTextureAtlas.h"
#include "CCGLProgram.h"
#include "CCShaderCache.h"
#include "ccGLStateCache.h"
#include "ccShaders.h"

// scripting
#include "CCScriptSupport.h"
