#pragma once
// The web overlay that scripts lay over the game view, through CCLuaObjcBridge:
//     CCLuaObjcBridge.callStaticMethod("JRUIWebViewBridge", "createWebView", {"https://...,x,y,w,h"})
//     CCLuaObjcBridge.callStaticMethod("JRUIWebViewBridge", "backClicked", nil)
// A bridge owns one platform web view on the root view controller's view and is its delegate;
// releasing the bridge takes the view off the screen. The process keeps one current companion
// (JRLayerWebView) and one current bridge. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/WebView.h"

class JRLayerWebView;

class JRUIWebViewBridge : public plat::WebViewDelegate {
public:
    // Registers the class "JRUIWebViewBridge" and its class methods "createWebView:" and
    // "backClicked" with the class runtime.
    static void registerClass();

    // createWebView: — `text` is the address and four numbers x, y, width and height, the five
    // separated by commas. Makes the current companion when there is none and calls its init.
    // Throws plat::rt::Exception (the script sees false, -4) when the text has fewer than five
    // parts; the companion stays, without a bridge. A number part that does not read as a
    // finite number reads as 0.
    static void createWebView(const std::string& text);
    // backClicked — deletes the current companion, when there is one (its web view leaves the
    // screen), and forgets it.
    static void backClicked();

    // The frame of a web view asked for at x, y, width, height on a view of that content
    // scale: halved at exactly 2.0, as given at any other scale.
    static plat::Rect overlayFrame(float x, float y, float width, float height, double contentScale);
    // A number part of the script's text: its leading decimal number, 0 when there is none or
    // when it is not finite.
    static float numberPart(const std::string& part);

    // The current companion and bridge (null when none); the tests look at them.
    static JRLayerWebView* currentLayerWebView();
    static JRUIWebViewBridge* currentBridge();
    // Makes a new bridge the current one (the caller has released the one before).
    static JRUIWebViewBridge& makeCurrentBridge();
    // Releases the current bridge, when there is one, and forgets it.
    static void releaseCurrentBridge();
    // Only for tests: deletes the current companion and bridge.
    static void resetForTesting();

    JRUIWebViewBridge() = default;
    // Clears the web view's delegate, takes it off its superview and releases it.
    ~JRUIWebViewBridge() override;
    JRUIWebViewBridge(const JRUIWebViewBridge&) = delete;
    JRUIWebViewBridge& operator=(const JRUIWebViewBridge&) = delete;

    // Puts a web view for `url` on the root view controller's view (frame by overlayFrame on
    // the root view's content scale; not opaque; page scaled to fit), starts the load and
    // turns touches off until the page has loaded. Remembers the companion (not owned).
    void setLayerWebView(JRLayerWebView* layerWebView, const char* url, float fx, float fy, float fw, float fh);

    // Web-view delegate: only a finished load acts (touches on, then the companion's hook).
    void webViewDidStartLoad(plat::WebView& webView) override;
    void webViewDidFinishLoad(plat::WebView& webView) override;
    void webViewDidFailLoadWithError(plat::WebView& webView, const plat::ErrorRef& error) override;

    const std::shared_ptr<plat::WebView>& webView() const { return mWebView; }

private:
    JRLayerWebView* mLayerWebView = nullptr;
    std::shared_ptr<plat::WebView> mWebView;
};
