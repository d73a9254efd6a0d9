#pragma once
// A web view: loads one page at a time through the network policy (https, and http only when
// the build allows it) on a worker of the global queue and tells its delegate on the main
// queue when the load starts, finishes or fails. It keeps the page's address (after redirects)
// and its document title. There is no HTML engine behind it: it draws itself as a framed panel
// with the title and the address. Any HTTP reply counts as a finished load (an error page is
// a page); only transport failures and refused addresses fail.
//
// Create it with std::make_shared: the load's reports find it through a weak reference, so a
// web view released while its page loads gets no report and the transfer is abandoned.
// Main thread only.
#include <memory>
#include <string>

#include "platform/base/Error.h"
#include "platform/ui/View.h"

namespace plat {

class WebView;

// Every callback runs on the main thread, on a later turn of the run loop than the load
// request; a delegate may release the web view from inside one.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual void webViewDidStartLoad(WebView& webView) { (void)webView; }
    virtual void webViewDidFinishLoad(WebView& webView) { (void)webView; }
    // kURLErrorDomain: -1002 refused address, -999 cancelled, or the transport's code.
    virtual void webViewDidFailLoadWithError(WebView& webView, const ErrorRef& error) { (void)webView; (void)error; }
};

class WebView : public View {
public:
    explicit WebView(Rect frame = {});
    ~WebView() override;  // stops the load

    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }  // not owned
    WebViewDelegate* delegate() const { return delegate_; }
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool on) { scalesPageToFit_ = on; }

    // Stops the current load and loads `url`. An address the network policy refuses (another
    // scheme, or not an address at all) is logged and fails with -1002; nothing is fetched.
    void loadRequest(const std::string& url);
    // Abandons the current load: its reports never arrive.
    void stopLoading();
    bool isLoading() const { return loading_; }

    // The address asked for, then the one the page came from; "" before any request.
    const std::string& url() const { return url_; }
    // The document's title once the page has loaded, else "".
    const std::string& title() const { return title_; }

    void draw(GraphicsContext& ctx) const override;

private:
    struct Load;
    struct Outcome;
    void deliver(const std::shared_ptr<Load>& load, const Outcome& outcome);

    WebViewDelegate* delegate_ = nullptr;
    bool scalesPageToFit_ = false;
    bool loading_ = false;
    std::string url_;
    std::string title_;
    std::shared_ptr<Load> load_;  // the load in progress, or null
};

}  // namespace plat
