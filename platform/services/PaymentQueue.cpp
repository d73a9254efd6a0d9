#include "platform/services/PaymentQueue.h"

#include "platform/services/LocalStore.h"

namespace plat {

namespace {
Store* s_installed = nullptr;
}  // namespace

Store& currentStore()
{
    if (s_installed) return *s_installed;
    static LocalStore noStore(LocalStoreConfig{false, false, {}});
    return noStore;
}

void setStore(Store* store)
{
    s_installed = store;
}

void ProductsRequest::start()
{
    currentStore().startProductsRequest(shared_from_this());
}

}  // namespace plat
