#pragma once
// One button of an alert: its title, its type (the skin and the title style) and what a press
// runs. Both callbacks are optional; a press runs `action`, then `indexAction`.
#include <cstdint>
#include <functional>
#include <string>

class ZKStaticPellAlertView;

struct ZKPellAlertItem {
    using Action = std::function<void(ZKStaticPellAlertView& alert)>;
    // `index` is the pressed button's place (0 for the first).
    using IndexAction = std::function<void(ZKStaticPellAlertView& alert, std::int64_t index)>;

    std::string title;
    std::int64_t type = 0;  // 0 one, 1 middle, 2 left, 3 right, 4 last or lone; others: no skin
    Action action;
    IndexAction indexAction;
};
