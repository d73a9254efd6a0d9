#pragma once
// A button: a control with a title, a title colour and a background image per state (normal,
// highlighted, disabled, selected; a state without its own falls back to normal). The title
// is a label centred in the button.
#include <map>
#include <memory>
#include <string>

#include "platform/ui/Bitmap.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

namespace plat {

class Button : public Control {
public:
    explicit Button(Rect frame = {});

    void setTitle(const std::string& title, unsigned state);
    std::string titleForState(unsigned state) const;
    void setTitleColor(Color c, unsigned state);
    Color titleColorForState(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<const Bitmap> image, unsigned state);
    std::shared_ptr<const Bitmap> backgroundImageForState(unsigned state) const;
    // The title as it is shown now.
    std::string currentTitle() const { return titleForState(state()); }
    const std::shared_ptr<Label>& titleLabel() const { return title_; }

    void layoutSubviews() override;
    void draw(GraphicsContext& ctx) const override;

protected:
    void stateChanged() override;

private:
    void refresh();
    std::shared_ptr<Label> title_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> colors_;
    std::map<unsigned, std::shared_ptr<const Bitmap>> backgrounds_;
};

}  // namespace plat
