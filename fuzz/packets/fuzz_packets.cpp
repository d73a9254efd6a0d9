// Arbitrary bytes read as each kind of store reply, and walked field by field by a reader.
#include <cstddef>
#include <cstdint>

#include "ZKBuffer.h"
#include "ZKStaticNetService.h"
#include "platform/base/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ZKStaticNetService& service = [] () -> ZKStaticNetService& {
        auto* s = new ZKStaticNetService();
        // Replies that name no bundle identifier take it from the settings: fixed ones here.
        s->setRequestFactsSource([] {
            StoreRequestFacts f;
            f.bundleId = "com.quellan.fuzz";
            return f;
        });
        return *s;
    }();
    static const bool quiet = [] {
        plat::setLogSink([](const plat::LogLine&) {});
        return true;
    }();
    (void)quiet;

    const plat::Data reply(data, data + size);
    std::optional<NetError> error;
    service.parseCheckAppUpdateData(reply, error, 3);
    service.parseCheckAppUpdateData(reply, error, 2);
    service.parseCheckDylibUpdateData(reply, error, 0);
    service.parseCheckDylibUpdateData(reply, error, 5);
    service.parseReportDylibInvacationData(reply, error);

    // The reader alone, driven by the first byte as a script of field kinds.
    if (size > 0) {
        auto r = ZKBuffer::initWithBuffNoCopy(data + 1, size - 1);
        std::uint8_t script = data[0];
        for (int i = 0; i < 64 && !r->failed(); ++i) {
            switch ((script >> (i % 4 * 2)) & 3) {
            case 0: r->readInt8(); break;
            case 1: r->readInt16(); break;
            case 2: r->readInt32(); break;
            default: r->readString(); break;
            }
            if (i % 8 == 7) r->readInt64();
            if (i % 16 == 15) r->readFloat32();
        }
    }
    return 0;
}
