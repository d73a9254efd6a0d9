#pragma once
// The scripts' companion of a web overlay: JRUIWebViewBridge createWebView: makes one (kept
// as the current companion) and calls init for each page; backClicked deletes it, and its
// destructor releases the current bridge, which takes the web view off the screen.
// Main thread only.
#include <functional>

class JRLayerWebView {
public:
    JRLayerWebView();
    // Releases the current bridge, when there is one, and forgets it.
    ~JRLayerWebView();
    JRLayerWebView(const JRLayerWebView&) = delete;
    JRLayerWebView& operator=(const JRLayerWebView&) = delete;

    // Shows `url` in a web view at x, y, width, height (points, before the screen-scale rule
    // of JRUIWebViewBridge) through a new bridge, which becomes the current one. A bridge
    // that was current before is released first, so its web view leaves the screen. Returns
    // true.
    bool init(const char* url, float x, float y, float width, float height);

    // Hooks: the current page finished loading; the back button was pressed. Nothing to do.
    void webViewDidFinishLoad();
    void onBackbuttonClick();

    // Only for tests: called with the hook's name each time a hook runs (empty: no one).
    static void setHookObserverForTesting(std::function<void(const char* hook)> observer);
};
