/*
 * Passes each load to one replaceable loader function shared by all instances, and keeps the
 * texture name and size it reports.
 */
#include "CCTextureETC.h"

NS_CC_BEGIN

static CCTextureETC::Loader& installedLoader()
{
    static CCTextureETC::Loader loader;
    return loader;
}

void CCTextureETC::setLoader(Loader loader)
{
    installedLoader() = std::move(loader);
}

CCTextureETC::CCTextureETC() : m_uName(0), m_uWidth(0), m_uHeight(0) {}

CCTextureETC::~CCTextureETC() {}

bool CCTextureETC::initWithFile(const char* file)
{
    const Loader& loader = installedLoader();
    if (!file || !loader) return false;
    // Filled in locally so that a failed load leaves the members unchanged.
    Upload upload;
    if (!loader(file, &upload)) return false;
    m_uName = upload.name;
    m_uWidth = upload.width;
    m_uHeight = upload.height;
    return true;
}

NS_CC_END
