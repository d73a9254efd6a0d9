#pragma once
// Game analytics as the game's scripts see it, through the script bridge's class methods of
// the runtime class "VeldrinManager", each given one table with named fields and answering
// nothing: account_NO_Init:, accountInit:, addLevel:, onChargeRequest:, onChargeSuccess:,
// onPurchase:, onUse:, onBegin:, onCompleted:, onFailed:. Each becomes reports of the
// platform's analytics client. Main thread only.
class VeldrinManager {
public:
    // Registers the runtime class "VeldrinManager" and its class methods (again: nothing changes).
    static void registerClass();
};
