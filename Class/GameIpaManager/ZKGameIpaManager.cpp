/*
 * Asks for a newer game package, downloads or installs it, and remembers the versions to be
 * ignored. The check goes through ZKStaticNetService, the download through one owned
 * ZKDownloadManager, and both report to the same delegate. The game record travels inside the
 * download task, so an event can hand it back without a lookup table. Installing does not use the
 * downloaded file: it opens a system link whose manifest address carries the record's fields. The
 * ignore list is a property list in Documents, read anew for each question.
 */
#include "ZKGameIpaManager.h"

#include <quellan/BuildSettings.h>

#include "ZKFileUtil.h"
#include "ZKGlobalConfig.h"
#include "ZKStaticNetService.h"
#include "ZKStringUtil.h"
#include "platform/ui/Application.h"
#include "platform/runtime/Dispatch.h"
#include "platform/files/Paths.h"
#include "platform/files/PropertyList.h"
#include "platform/base/UrlEscape.h"

namespace {

constexpr char kIgnoreListName[] = "updateIgnore.plist";
constexpr char kInstallLinkHead[] = "itms-services://?action=download-manifest&url=";
// Characters that would add or cut a field of the install query when left inside a value.
// "%" is not among them: the one escape of the whole query turns it into "%25", so an address
// that already holds an escape reaches the server as it was given.
constexpr char kQueryDelimiters[] = "&=#+";

// A missing text gives an empty value, so its field still stands in the query. A value "a&b"
// becomes "a%26b" here and "a%2526b" after the escape of the whole query, which keeps it apart
// from the & between fields.
std::string valueOf(const ZKText& text) {
    return plat::percentEscapeCharacters(text.value_or(std::string()), kQueryDelimiters);
}

std::string displayName() {
    const plat::Value* name = plat::bundleInfoValue("CFBundleDisplayName");
    const std::string* text = name ? name->asText() : nullptr;
    return text ? *text : std::string();
}

// The pointer form of any_cast gives null for another stored type instead of throwing. It matches
// the exact type only, so taskForGameInfo must store a ZKGameInfoRef and not, for example, a raw
// pointer.
ZKGameInfoRef recordOf(const ZKDownloadTaskRef& task) {
    ZKDownloadTaskInfo info = task->info();
    auto it = info.find(ZKGameIpaManager::kGameInfoKey);
    if (it == info.end()) return nullptr;
    const ZKGameInfoRef* record = std::any_cast<ZKGameInfoRef>(&it->second);
    return record ? *record : nullptr;
}

// The ignore list as an array; empty when missing, unreadable or not an array.
plat::Array readIgnoreList() {
    auto list = plat::readPropertyList(ZKFileUtil::getAbsoluteUrlOnDocumentDirectory(kIgnoreListName));
    if (!list) return {};
    const plat::Array* array = list->asArray();
    return array ? *array : plat::Array{};
}

}  // namespace

// Hands the download manager's events (main thread) to the owner. The owner destroys the
// download manager before this object, and a destroyed manager drops its pending events.
class ZKGameIpaManager::DownloadEvents : public ZKDownloadManagerDelegate {
public:
    explicit DownloadEvents(ZKGameIpaManager& owner) : owner_(owner) {}

    void downloadManagerDidReceiveData(const ZKDownloadTaskRef& task) override {
        // Locking keeps the delegate alive for the length of the call; when it is already gone,
        // the event is dropped.
        if (auto d = owner_.delegate_.lock()) d->xqGameIpaManagerDidDownloadling(owner_, recordOf(task), task);
    }
    void downloadManagerDidFinishLoading(const ZKDownloadTaskRef& task) override {
        if (auto d = owner_.delegate_.lock()) d->xqGameIpaManagerDidDownloadlingSuccess(owner_, recordOf(task));
    }
    void downloadManagerDidFailWithError(const ZKDownloadTaskRef& task) override {
        if (auto d = owner_.delegate_.lock()) d->xqGameIpaManagerDidDownloadlingFailed(owner_, recordOf(task));
    }

private:
    ZKGameIpaManager& owner_;
};

// DownloadEvents only stores the reference, so it can be made from *this before the constructor
// body runs. The settings and the delegate are in place before a task can be added.
ZKGameIpaManager::ZKGameIpaManager()
    : downloadEvents_(std::make_shared<DownloadEvents>(*this)), downloadManager_(std::make_unique<ZKDownloadManager>()) {
    downloadManager_->setMaxTaskCount(1);
    downloadManager_->setRetryCount(1);
    downloadManager_->setConnectTimeout(60);
    downloadManager_->setDelegate(downloadEvents_);
    (void)ZKGlobalConfig::share();
}

ZKGameIpaManager::~ZKGameIpaManager() {
    removeLoadTask();
    // Destroyed by hand so that the order does not depend on how the members are declared:
    // DownloadEvents refers back to this object and must receive nothing once its members start to
    // go.
    downloadManager_.reset();
}

void ZKGameIpaManager::checkGameUpdate() {
    // A weak pointer that expires together with this manager. The callbacks carry a plain this,
    // which may dangle by the time they run, so only the token may be touched before it has been
    // tested.
    std::weak_ptr<char> alive = alive_;
    // Results come on the request layer's completion queue; the delegate hears of them on the
    // main thread, and only while this manager still exists there.
    auto deliver = [this, alive](std::function<void(XQGameIpaManagerDelegate&)> call) {
        plat::dispatchMain([this, alive, call = std::move(call)] {
            // Must come before delegate_ is read. The test holds for the whole block only if the
            // manager is destroyed on the main thread, where this block runs too.
            if (!alive.lock()) return;
            if (auto d = delegate_.lock()) call(*d);
        });
    };
    ZKStaticNetService::share().checkAppUpdateWithUserInfo(
        nullptr,
        [this, deliver](std::shared_ptr<ZKStaticBaseDataModel> record, const plat::Dictionary&) {
            // A null record, or one of another type, becomes a null info, and the delegate still
            // hears that the check was answered.
            auto info = std::dynamic_pointer_cast<ZKGameInfoDM>(record);
            deliver([this, info](XQGameIpaManagerDelegate& d) { d.xqGameIpaManagerDidCheckUpdate(*this, info); });
        },
        [this, deliver](std::int64_t, const std::optional<std::string>&, const plat::Dictionary&) {
            deliver([this](XQGameIpaManagerDelegate& d) { d.xqGameIpaManagerDidFailedCheckUpdate(*this); });
        });
}

std::string ZKGameIpaManager::installQuery(const ZKGameInfoDM& info) {
    const std::string name = plat::percentEscapeCharacters(displayName(), kQueryDelimiters);
    std::string query;
    query += "item0-url=" + valueOf(info.ipaUrl()) + "&";
    query += "item1-url=" + valueOf(info.iconUrl()) + "&";
    query += "item2-url=" + valueOf(info.bigIconUrl()) + "&";
    query += "metadata-bundle-identifier=" + valueOf(info.bundleId()) + "&";
    query += "metadata-bundle-version=" + valueOf(info.appVersion()) + "&";
    query += "metadata-kind=software&";
    query += "metadata-title=" + name + "&";
    query += "metadata-subtitle=" + name;
    return query;
}

// The query is escaped as a whole and then encoded in Base64, so the & and = between its fields
// cannot be taken for parameters of the outer link.
std::string ZKGameIpaManager::createServerPlistURL(const ZKGameInfoDM& info) {
    std::string escaped = plat::addingPercentEscapes(installQuery(info));
    std::string encoded = ZKStringUtil::encodeStringToBase64URLFormat(escaped).value_or(std::string());
    return std::string(kInstallLinkHead) + QUELLAN_INSTALL_MANIFEST_HOST + "/c/" + encoded + ".plist";
}

void ZKGameIpaManager::installGameUpdateIpa(const ZKGameInfoDM& info) {
    (void)plat::Application::shared().openURL(createServerPlistURL(info));
}

// Builds a new task from the record alone. The same package address gives the same destination and
// cache path, since both come from its MD5; a null record counts as an empty address.
ZKDownloadTaskRef ZKGameIpaManager::taskForGameInfo(const ZKGameInfoRef& info) {
    const std::string url = info ? info->ipaUrl().value_or(std::string()) : std::string();
    auto task = std::make_shared<ZKDownloadTask>();
    task->setUrlStr(url);
    const std::string destination = ZKFileUtil::getAbsoluteUrlOnDocumentDirectory(ZKStringUtil::md5(url));
    task->setDestinationPath(destination);
    task->setCachePath(destination + "_tmp");
    task->setTag(kDownloadTag);
    task->setInfo({{kGameInfoKey, info}});
    return task;
}

void ZKGameIpaManager::downloadGameIpa(const ZKGameInfoRef& info) { downloadManager_->addTask(taskForGameInfo(info)); }

// Passes a newly built task, not the object that was added, so a match can rest only on the values
// taskForGameInfo derives from the record. Change those values for both calls together.
void ZKGameIpaManager::cancelDownload(const ZKGameInfoRef& info) { downloadManager_->removeTask(taskForGameInfo(info)); }

void ZKGameIpaManager::removeLoadTask() { downloadManager_->removeAllTask(); }

// A record without a version leaves the list untouched. A version ignored twice is listed twice,
// which does not change the answer of isGameUpdateIgnored, as that stops at the first match.
void ZKGameIpaManager::ignoreGameUpdate(const ZKGameInfoDM& info) {
    if (!info.appVersion()) return;
    plat::Array list = readIgnoreList();
    list.emplace_back(*info.appVersion());
    (void)plat::writePropertyList(ZKFileUtil::getAbsoluteUrlOnDocumentDirectory(kIgnoreListName), plat::Value(std::move(list)));
}

bool ZKGameIpaManager::isGameUpdateIgnored(const ZKGameInfoDM& info) const {
    if (!info.appVersion()) return false;
    for (const plat::Value& entry : readIgnoreList()) {
        // Entries that are not text are skipped. The comparison is of exact text, so an ignored
        // "1.2" does not cover "1.2.0".
        const std::string* text = entry.asText();
        if (text && *text == *info.appVersion()) return true;
    }
    return false;
}
