/*
 * Turns a request into an alert on screen, adapting its plain index handler to the alert's own
 * button callback.
 */
#include "ZKAlertPresenter.h"

#include "ZKStaticPellAlertView.h"

std::shared_ptr<ZKStaticPellAlertView> ZKShowAlert(ZKAlertRequest request) {
    auto alert = ZKStaticPellAlertView::initWithTitle(std::move(request.title), std::move(request.message));
    // Style 0 is not passed on, so a class-wide default still applies.
    if (request.msgAlignStyle != 0) alert->setMsgAlignStyle(request.msgAlignStyle);
    auto handler = std::move(request.handler);
    alert->addButtonWithTitles(request.buttonTitles, [handler](ZKStaticPellAlertView&, std::int64_t index) {
        if (handler) handler(long(index));
    });
    alert->show();
    return alert;
}
