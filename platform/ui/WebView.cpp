/*
 * Runs page loads for the web view and paints its panel. loadRequest makes a fresh Load token,
 * fetches on a worker and sends each Outcome back through the main queue to deliver, which drops
 * it unless its token is still the current one. stopLoading both flags the token for the worker
 * and forgets it for the view, so late results have no effect. draw shows just the stored title,
 * address and loading flag.
 */
#include "platform/ui/WebView.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "platform/runtime/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/net/NetPolicy.h"
#include "platform/net/PageFetch.h"
#include "platform/net/Transfer.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/HtmlTitle.h"

namespace plat {

// One load: the worker watches `cancelled`; the view knows its current load by identity.
struct WebView::Load {
    // Atomic because the main thread sets it while the worker reads it. The worker shares
    // ownership of the Load, so the flag outlives the view's own pointer.
    std::atomic<bool> cancelled{false};
};

// What a load ended with, handed from the worker to the main thread.
struct WebView::Outcome {
    bool started = false;  // only "the load started"
    ErrorRef error;
    std::string url;
    std::string title;
};

namespace {

// The scheme of an address for the log ("" when it has none that reads as one).
std::string schemeOf(const std::string& url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 32) return {};
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return scheme;
}

}  // namespace

WebView::WebView(Rect frame) : View(frame) {}

WebView::~WebView() { stopLoading(); }

void WebView::stopLoading() {
    // The flag tells the worker to give up; dropping load_ afterwards makes deliver reject reports
    // that are already queued.
    if (load_) load_->cancelled = true;
    load_.reset();
    loading_ = false;
}

void WebView::loadRequest(const std::string& url) {
    stopLoading();
    url_ = url;
    title_.clear();
    auto load = std::make_shared<Load>();
    load_ = load;
    // Held weakly so that a running load does not keep the view alive.
    std::weak_ptr<View> self = weak_from_this();
    auto post = [self, load](Outcome outcome) {
        dispatchMain([self, load, outcome = std::move(outcome)] {
            // The locked pointer keeps the view alive until deliver returns, even if the delegate
            // lets go of it during the callback.
            if (auto view = std::static_pointer_cast<WebView>(self.lock())) view->deliver(load, outcome);
        });
    };

    if (!net::isAllowedUrl(url)) {
        // Only the scheme goes to the log, not the address itself.
        const std::string scheme = schemeOf(url);
        platformLog("WebView: refused to load " +
                    (scheme.empty() ? std::string("a text that is not an address") : "a \"" + scheme + ":\" address") +
                    (net::plainHttpAllowed() ? " (only https and http pages load)" : " (only https pages load)"));
        Outcome refused;
        refused.error = makeError(kURLErrorDomain, net::kURLErrorUnsupportedURL,
                                  {{kLocalizedDescriptionKey, Value("unsupported URL")}});
        // The refusal is posted rather than reported here, so the delegate is not called from
        // inside loadRequest. load_ stays set until then, or deliver would discard the report.
        post(std::move(refused));
        return;
    }

    loading_ = true;
    net::initCurlOnce();
    Outcome started;
    started.started = true;
    // Posted before the worker is queued, so the start report is in line ahead of the result.
    post(std::move(started));
    dispatchGlobal([url, load, post] {
        net::PageFetch page = net::fetchPage(url, load->cancelled);
        // Saves a pointless report; a load stopped after this check is still caught by the
        // identity test in deliver.
        if (load->cancelled) return;
        Outcome done;
        done.error = std::move(page.error);
        done.url = std::move(page.url);
        if (!done.error) done.title = htmlDocumentTitle(page.head);
        post(std::move(done));
    });
}

void WebView::deliver(const std::shared_ptr<Load>& load, const Outcome& outcome) {
    if (load != load_) return;  // stopped, or another load took its place
    if (outcome.started) {
        if (delegate_) delegate_->webViewDidStartLoad(*this);
        return;
    }
    // Cleared before the delegate is called, so a delegate that starts a new load from its
    // callback does not have that load wiped out on return.
    load_.reset();
    loading_ = false;
    if (outcome.error) {
        // After a failure url_ still holds the address asked for and title_ stays empty.
        if (delegate_) delegate_->webViewDidFailLoadWithError(*this, outcome.error);
        return;
    }
    url_ = outcome.url;
    title_ = outcome.title;
    if (delegate_) delegate_->webViewDidFinishLoad(*this);
}

void WebView::draw(GraphicsContext& ctx) const {
    const Rect b = bounds();
    if (b.width <= 0 || b.height <= 0) return;
    const double radius = std::min(6.0, std::min(b.width, b.height) / 4);
    ctx.fillRect(b, Color::white(0.97), radius);
    ctx.strokeRect(b, Color::white(0.35), 1, radius);

    // The bar: the title over the address, then a line under them; the page area below.
    const double pad = std::min(8.0, b.width / 8);
    const double titleSize = std::clamp(b.height / 10, 6.0, 15.0);
    const double addressSize = titleSize * 0.8;
    const double titleHeight = titleSize * 1.4;
    const double addressHeight = addressSize * 1.4;
    // For a panel 200 x 200: pad 8, title size 15 (20 before the clamp), address size 12, line
    // heights 21 and 16.8, so the bar is 4 + 21 + 16.8 + 4 = 45.8 high.
    const double barHeight = std::min(b.height, pad / 2 + titleHeight + addressHeight + pad / 2);
    ctx.fillRect({b.x, b.y, b.width, barHeight}, Color::white(0.9), radius);

    TextStyle title;
    title.font = Font::boldSystem(titleSize);
    title.color = Color::white(0.1);
    title.maxLines = 1;
    title.centreVertically = true;
    const std::string shown = !title_.empty() ? title_ : (loading_ ? std::string("Loading…") : std::string());
    if (!shown.empty()) ctx.drawText(shown, {b.x + pad, b.y + pad / 2, b.width - 2 * pad, titleHeight}, title);

    TextStyle address = title;
    address.font = Font::system(addressSize);
    address.color = Color::rgba(0.1, 0.35, 0.7);
    if (!url_.empty())
        ctx.drawText(url_, {b.x + pad, b.y + pad / 2 + titleHeight, b.width - 2 * pad, addressHeight}, address);
    if (barHeight < b.height) ctx.fillRect({b.x, b.y + barHeight, b.width, 1}, Color::white(0.75), 0);
}

}  // namespace plat
