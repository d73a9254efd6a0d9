#pragma once
// A scroll view: clips its content and shows it from the content offset (its bounds' origin).
// Scrolling itself is only the offset; there is no deceleration here.
#include "platform/ui/View.h"

namespace plat {

class ScrollView : public View {
public:
    explicit ScrollView(Rect frame = {});

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s) { contentSize_ = s; }
    Point contentOffset() const { return bounds().origin(); }
    void setContentOffset(Point p);
    bool scrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool s) { showsVertical_ = s; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }

private:
    Size contentSize_{};
    bool scrollEnabled_ = true;
    bool showsVertical_ = true;
    bool bounces_ = true;
};

}  // namespace plat
