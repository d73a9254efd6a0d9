/*
 * Wraps an MD5 context that takes bytes through update, is closed once by finalize, and then
 * yields its digest as hex.
 */
#include "CCMD5.h"

CCMD5::CCMD5() : m_context(std::make_unique<plat::crypto::Md5>()), m_finished(false), m_digest{} {}

CCMD5::CCMD5(const std::string& text) : CCMD5()
{
    update(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    finalize();
}

CCMD5::~CCMD5() = default;

void CCMD5::update(const unsigned char* input, std::size_t length)
{
    if (m_finished || !input || length == 0) return;
    m_context->update(input, length);
}

CCMD5& CCMD5::finalize()
{
    if (!m_finished) {
        m_digest = m_context->finish();
        // The context is gone from here on; m_finished keeps update and a second finalize from
        // touching it.
        m_context.reset();
        m_finished = true;
    }
    return *this;
}

std::string CCMD5::hexdigest() const
{
    if (!m_finished) return {};
    return plat::crypto::toHex(m_digest);
}

std::string CCMD5::md5(const std::string& text)
{
    return CCMD5(text).hexdigest();
}
