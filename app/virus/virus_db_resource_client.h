// What the virus-database downloader asks of the product-resource service, behind one seam so
// a test can give the downloader an entry list the service would never send, or refuse a
// submission as a closing service does.
#pragma once

#include <memory>
#include <string>

#include "app/online/resource_entry.h"

namespace sarnovel {
class ResourceService;
}

namespace sarnovel::virus {

class VirusDbResourceClient {
 public:
  virtual ~VirusDbResourceClient() = default;
  // Stops the work and waits for it: after it returns no observer call runs. The other calls
  // may still come from the worker while Close waits.
  virtual void Close() = 0;
  virtual bool Refresh(IResourceListObserver* observer, std::u16string& error) = 0;
  virtual bool HasResource(const std::u16string& mark) = 0;
  virtual bool FindResource(const std::u16string& mark, ResourceEntry& entry) = 0;
  virtual bool Download(const std::u16string& mark, const std::u16string& folder, IResourceDownloadObserver* observer,
                        std::u16string& error) = 0;
  // Stops the running refresh or download; never blocks.
  virtual void CancelCurrent() = 0;
};

// The real service, owned by the client.
std::unique_ptr<VirusDbResourceClient> MakeResourceServiceClient(std::unique_ptr<ResourceService> service);

}  // namespace sarnovel::virus
