/*
 * Holds one process-wide, non-owning services pointer, read and replaced atomically; null until
 * set.
 */
#include "kit/core/kit_services.h"

#include <atomic>

namespace SOUI {
namespace {
std::atomic<IKitServices*> g_services{nullptr};
}  // namespace

IKitServices* KitServices() { return g_services; }
void SetKitServices(IKitServices* services) { g_services = services; }

}  // namespace SOUI
