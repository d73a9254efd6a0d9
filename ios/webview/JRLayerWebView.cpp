/*
 * Ties the life of a web overlay to its companion object: init replaces the current bridge with a
 * new one, and the destructor releases whichever bridge is current. The page hooks only inform an
 * observer, if one is set.
 */
#include "JRLayerWebView.h"

#include <memory>
#include <utility>

#include "JRUIWebViewBridge.h"

namespace {

std::function<void(const char*)>& hookObserver()
{
    static std::function<void(const char*)> observer;
    return observer;
}

void notifyHook(const char* hook)
{
    if (hookObserver()) hookObserver()(hook);
}

}  // namespace

JRLayerWebView::JRLayerWebView() = default;

JRLayerWebView::~JRLayerWebView()
{
    JRUIWebViewBridge::releaseCurrentBridge();
}

bool JRLayerWebView::init(const char* url, float x, float y, float width, float height)
{
    // One overlay at a time: the bridge shown before goes, with its web view.
    JRUIWebViewBridge::releaseCurrentBridge();
    JRUIWebViewBridge& bridge = JRUIWebViewBridge::makeCurrentBridge();
    // The bridge keeps this companion as a plain pointer, which holds because the destructor
    // releases the current bridge.
    bridge.setLayerWebView(this, url, x, y, width, height);
    return true;
}

void JRLayerWebView::webViewDidFinishLoad()
{
    notifyHook("webViewDidFinishLoad");
}

void JRLayerWebView::onBackbuttonClick()
{
    notifyHook("onBackbuttonClick");
}

void JRLayerWebView::setHookObserverForTesting(std::function<void(const char* hook)> observer)
{
    hookObserver() = std::move(observer);
}
