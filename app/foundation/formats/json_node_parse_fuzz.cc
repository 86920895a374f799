// Fuzz target for JsonNode::Parse: any text parses or is refused without a crash, a refused
// text leaves the node as it was, and every lookup answers or throws one of the node's texts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/foundation/formats/json_node.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  sarnovel::JsonNode node(R"({"kept":"yes"})");
  if (!node.Parse(text)) {
    if (node.GetString("kept") != "yes") std::abort();
    return 0;
  }
  try {
    if (node.is_array()) {
      for (const auto& item : node.GetArray()) (void)item.is_array();
    } else {
      (void)node.HasKey("a");
      (void)node.GetObject("a").HasKey("b");
      (void)sarnovel::JsonToWideString(node.value());
    }
  } catch (const char*) {
  } catch (const std::exception&) {
  }
  return 0;
}
