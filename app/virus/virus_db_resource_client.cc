/*
 * Passes each downloader call straight to the product-resource service and ties the service's
 * lifetime to Close. Once Close has returned the service is gone, so no other call may follow,
 * though destroying the client is still fine because resetting an empty owner does nothing.
 */
#include "app/virus/virus_db_resource_client.h"

#include "app/online/resource_service.h"

namespace sarnovel::virus {
namespace {

class ServiceClient : public VirusDbResourceClient {
 public:
  explicit ServiceClient(std::unique_ptr<ResourceService> service)
      : service_(service.get()), owner_(std::move(service)) {}
  ~ServiceClient() override { Close(); }
  // The worker may still call in while the service's destructor joins it, so calls go through
  // a pointer that stays put.
  void Close() override { owner_.reset(); }
  bool Refresh(IResourceListObserver* observer, std::u16string& error) override {
    return service_->RefreshAsync(observer, error);
  }
  bool HasResource(const std::u16string& mark) override { return service_->HasResource(mark); }
  bool FindResource(const std::u16string& mark, ResourceEntry& entry) override {
    return service_->FindResource(mark, entry);
  }
  bool Download(const std::u16string& mark, const std::u16string& folder, IResourceDownloadObserver* observer,
                std::u16string& error) override {
    return service_->DownloadAsync(mark, folder, observer, error);
  }
  void CancelCurrent() override { service_->CancelCurrent(); }

 private:
  // Must stay declared before owner_: members are initialised in this order, and get() has to run
  // before the move empties the argument.
  ResourceService* const service_;
  std::unique_ptr<ResourceService> owner_;
};

}  // namespace

std::unique_ptr<VirusDbResourceClient> MakeResourceServiceClient(std::unique_ptr<ResourceService> service) {
  // The client's forwarding calls use the pointer unchecked, so a missing service gives no client
  // at all.
  if (!service) return nullptr;
  return std::make_unique<ServiceClient>(std::move(service));
}

}  // namespace sarnovel::virus
