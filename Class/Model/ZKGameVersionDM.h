#pragma once
// One earlier version of the game, listed in a game-package reply.
#include "ZKStaticBaseDataModel.h"

class ZKGameVersionDM : public ZKStaticBaseDataModel {
public:
    ZKGameVersionDM() = default;

    // The version text (the name is the record's own, spelt so).
    const ZKText& historyVerson() const { return historyVerson_; }
    void setHistoryVerson(ZKText v) { historyVerson_ = std::move(v); }
    const ZKText& gameDescription() const { return gameDescription_; }
    void setGameDescription(ZKText v) { gameDescription_ = std::move(v); }

    // No copying of its own: a new empty record of this class.
    std::shared_ptr<ZKStaticBaseDataModel> copyWithZone() const override { return std::make_shared<ZKGameVersionDM>(); }
    // No archive keys of its own: the coder is ignored and a new empty record of this class given.
    static std::shared_ptr<ZKGameVersionDM> initWithCoder(const plat::Dictionary&) { return std::make_shared<ZKGameVersionDM>(); }

private:
    ZKText historyVerson_;
    ZKText gameDescription_;
};
