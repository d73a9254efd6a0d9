#pragma once
// Engine build options.
#define CC_ENABLE_GL_STATE_CACHE 1
#define CC_DIRECTOR_STATS_INTERVAL (0.1f)
// Sprites are positioned at whole pixels when 1.
#define CC_SPRITEBATCHNODE_RENDER_SUBPIXEL 1
#define CC_SPRITE_DEBUG_DRAW 0
