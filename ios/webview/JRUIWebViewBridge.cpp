/*
 * Puts a web page over the game view at a script's request and takes it off again. createWebView
 * splits the script's text and hands the parts to the current companion, whose init makes a new
 * current bridge, which builds and loads the web view. backClicked deletes the companion, whose
 * destructor releases the bridge, whose own destructor removes the view. The overlay state owns
 * companion and bridge; the bridge only points back at the companion.
 */
#include "JRUIWebViewBridge.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "AppController.h"
#include "JRLayerWebView.h"
#include "RootViewController.h"
#include "platform/runtime/ClassRuntime.h"

namespace rt = plat::rt;

namespace {

// The process-wide overlay state. Never destroyed: the companion and the bridge stay as they
// are while the process ends (their release touches views that are going away by then).
struct OverlayState {
    std::unique_ptr<JRLayerWebView> layerWebView;  // the current companion
    std::unique_ptr<JRUIWebViewBridge> bridge;     // the current bridge
};

OverlayState& overlay()
{
    static OverlayState* state = new OverlayState;
    return *state;
}

std::vector<std::string> splitAtCommas(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty part.
    // The last part has no comma after it and is added below the loop.
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        parts.push_back(text.substr(start, comma - start));
    parts.push_back(text.substr(start));
    return parts;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void JRUIWebViewBridge::registerClass()
{
    rt::Class& c = rt::registerClass("JRUIWebViewBridge");
    c.addClassMethod("createWebView:", {'v', "@"}, [](rt::Object*, rt::Invocation& inv) {
        // Both a missing argument and one that is not a text end up as null here.
        const std::string* text = inv.args.empty() ? nullptr : inv.args[0].value.asText();
        if (!text) throw rt::Exception("NSInvalidArgumentException", "createWebView: takes a text");
        createWebView(*text);
    });
    c.addClassMethod("backClicked", {'v', ""}, [](rt::Object*, rt::Invocation&) { backClicked(); });
}

void JRUIWebViewBridge::createWebView(const std::string& text)
{
    if (!overlay().layerWebView) overlay().layerWebView = std::make_unique<JRLayerWebView>();
    const std::vector<std::string> parts = splitAtCommas(text);
    // Checked before init runs, so a text that is too short leaves a page already on the screen in
    // place. Parts after the fifth are not looked at.
    if (parts.size() < 5) {
        throw rt::Exception("NSRangeException", "createWebView: needs the address, x, y, width and height "
                                                "separated by commas; got " + std::to_string(parts.size()) + " parts");
    }
    overlay().layerWebView->init(parts[0].c_str(), numberPart(parts[1]), numberPart(parts[2]), numberPart(parts[3]),
                         numberPart(parts[4]));
}

void JRUIWebViewBridge::backClicked()
{
    // The companion's destructor releases the current bridge, so nothing more is needed here.
    overlay().layerWebView.reset();
}

plat::Rect JRUIWebViewBridge::overlayFrame(float x, float y, float width, float height, double contentScale)
{
    // At scale 2.0 a request for 100, 40, 640, 200 becomes 50, 20, 320, 100; at 1.0 or 3.0 it
    // stays as it is.
    if (contentScale == 2.0) return {x / 2.0, y / 2.0, width / 2.0, height / 2.0};
    return {x, y, width, height};
}

float JRUIWebViewBridge::numberPart(const std::string& part)
{
    // The leading decimal number: white space, a sign, digits with an optional point and an
    // optional exponent; whatever follows is ignored.
    std::size_t i = 0;
    while (i < part.size() && (part[i] == ' ' || part[i] == '\t' || part[i] == '\n' || part[i] == '\r')) ++i;
    // The sign is taken off by hand because std::from_chars does not accept a leading plus. For
    // "-12.5e1px" the scan then covers "12.5e1", which reads as 125, and the result is -125.
    const bool negative = i < part.size() && part[i] == '-';
    if (i < part.size() && (part[i] == '-' || part[i] == '+')) ++i;
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < part.size() && isDigit(part[i])) ++i, ++digits;
    if (i < part.size() && part[i] == '.') {
        ++i;
        while (i < part.size() && isDigit(part[i])) ++i, ++digits;
    }
    // Covers an empty part, a lone sign or point, and text such as "abc".
    if (digits == 0) return 0;
    if (i < part.size() && (part[i] == 'e' || part[i] == 'E')) {
        std::size_t k = i + 1;
        if (k < part.size() && (part[k] == '-' || part[k] == '+')) ++k;
        // The exponent counts only when a digit follows it, so "3em" reads as 3 and "2e+" as 2.
        if (k < part.size() && isDigit(part[k])) {
            while (k < part.size() && isDigit(part[k])) ++k;
            i = k;
        }
    }
    float value = 0;
    const auto [end, ec] = std::from_chars(part.data() + start, part.data() + i, value);
    (void)end;
    // A number too large for a float, such as 1e99, is reported through ec and reads as 0.
    if (ec != std::errc() || !std::isfinite(value)) return 0;
    return negative ? -value : value;
}

JRLayerWebView* JRUIWebViewBridge::currentLayerWebView()
{
    return overlay().layerWebView.get();
}

JRUIWebViewBridge* JRUIWebViewBridge::currentBridge()
{
    return overlay().bridge.get();
}

JRUIWebViewBridge& JRUIWebViewBridge::makeCurrentBridge()
{
    overlay().bridge = std::make_unique<JRUIWebViewBridge>();
    return *overlay().bridge;
}

void JRUIWebViewBridge::releaseCurrentBridge()
{
    // Moved out first: the release may come back here (nothing does today, but a bridge half
    // gone must never be reachable as the current one).
    std::unique_ptr<JRUIWebViewBridge> old = std::move(overlay().bridge);
    old.reset();
}

void JRUIWebViewBridge::resetForTesting()
{
    // The companion's destructor already releases the current bridge; the next call covers a
    // bridge made without a companion.
    overlay().layerWebView.reset();
    releaseCurrentBridge();
}

JRUIWebViewBridge::~JRUIWebViewBridge()
{
    // A bridge that never had setLayerWebView called has no view to take down.
    if (!mWebView) return;
    // The web view is shared and may outlive this bridge, so it must first stop calling back into
    // it.
    mWebView->setDelegate(nullptr);
    mWebView->removeFromSuperview();
    mWebView.reset();
}

void JRUIWebViewBridge::setLayerWebView(JRLayerWebView* layerWebView, const char* url, float fx, float fy, float fw,
                                        float fh)
{
    std::shared_ptr<RootViewController> root = AppController::getRootViewController();
    mLayerWebView = layerWebView;
    std::shared_ptr<plat::View> rootView = root ? root->view() : nullptr;
    // Without a root view the main screen's scale decides the frame, and the web view is made and
    // loaded but put on no view.
    const double scale = rootView ? rootView->contentScaleFactor() : plat::mainScreen().scale;

    mWebView = std::make_shared<plat::WebView>(overlayFrame(fx, fy, fw, fh, scale));
    // Set before the load starts, so that the bridge hears when the page has finished.
    mWebView->setDelegate(this);
    mWebView->setOpaque(false);
    mWebView->setScalesPageToFit(true);
    if (rootView) rootView->addSubview(mWebView);

    mWebView->loadRequest(url ? url : "");
    mWebView->setUserInteractionEnabled(false);
}

void JRUIWebViewBridge::webViewDidStartLoad(plat::WebView& webView)
{
    (void)webView;
}

void JRUIWebViewBridge::webViewDidFinishLoad(plat::WebView& webView)
{
    // Undoes the setting made in setLayerWebView, before the companion's hook runs.
    webView.setUserInteractionEnabled(true);
    if (mLayerWebView) mLayerWebView->webViewDidFinishLoad();
}

void JRUIWebViewBridge::webViewDidFailLoadWithError(plat::WebView& webView, const plat::ErrorRef& error)
{
    (void)webView;
    (void)error;
}
