#pragma once
// The kit's two rich-text style sets and the tag names its alerts write: a passage enclosed
// in one of these tags is drawn in the style of that name (platform/ui/RichTextView.h).
#include <vector>

#include "platform/ui/RichTextView.h"

extern const char* const ZKCoreTextTagAlertTitle;        // "AlertTitle"
extern const char* const ZKCoreTextTagAlertContent;      // "AlertContent"
extern const char* const ZKCoreTextTagAlertGrayContent;  // "AlertGrayContent"
extern const char* const ZKCoreTextTagAlertGrayButton;   // "AlertGrayButton"
extern const char* const ZKCoreTextTagAlertBlueButton;   // "AlertBlueButton"

// The normal set: 15 styles, the default style first and "AlertBlueButton" last. A new list
// each call (the caller owns it).
std::vector<plat::RichTextStyle> ZKcreateCoreTextNormalStyle();
// The pressed-look set: 14 styles (no "blued"); the two button tags look as in the normal set.
std::vector<plat::RichTextStyle> ZKcreateCoreTextHighlightStyle();
