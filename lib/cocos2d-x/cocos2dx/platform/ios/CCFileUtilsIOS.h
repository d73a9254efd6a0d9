#pragma once
// The file utilities on our platform: the resource root is the application bundle, the
// writable folder is Documents.
#include "CCFileUtils.h"

namespace cocos2d {

class CCFileUtilsIOS : public CCFileUtils {
public:
    std::string getWritablePath() override;
    bool isFileExist(const std::string& strFilePath) override;
    bool isDirectoryExist(const std::string& strDirPath) override;

protected:
    friend class CCFileUtils;
    CCFileUtilsIOS() = default;
    bool init() override;
};

}  // namespace cocos2d
