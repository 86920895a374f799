#include "app/online/usage_record.h"

#include <json/json.h>

#include <memory>
#include <sstream>

#include "app/foundation/base/text_convert.h"
#include "app/foundation/formats/base64.h"
#include "app/foundation/formats/json_node.h"
#include "app/online/usage_channel.h"

namespace sarnovel {

std::string CCodeData::ToString() const {
  CjJsonCpp whole(*this);
  whole.SetObject(u"ext_data", ext_data_);
  return whole.CjJsonCpp::ToString();
}

EventPosition MakeEventPosition() { return {{u"function_module", u"other"}, {u"trigger_position", u"title"}}; }

EventPosition& ProcessEventPosition() {
  static EventPosition* position = new EventPosition(MakeEventPosition());  // kept until exit
  return *position;
}

void SendUsageEvent(const std::u16string& category, const CCodeData& record) {
  SendUsageRecord(category, Utf8ZToWide(record.ToString()));
}

void SendUsageRecord(const std::u16string& category, const std::u16string& json) {
  // Also the channel's setup follows the settings of the moment: a switch that turns reporting
  // off, or texts that were removed, stop every record here.
  if (!ConfigureUsageReporter()) return;
  UsageChannel::Instance().Send(category, json);
}

bool IsReportSwitchOn() { return EffectiveReportSwitch() == u"1"; }

void ReportLoadPageFail(const std::u16string& page_address) {
  if (!IsReportSwitchOn()) return;
  const std::string bytes = WideToUtf8(page_address);
  CBase64Ex base64;
  CCodeData record;
  record.SetWindow(u"");
  record.SetButton(u"");
  record.SetType(u"process");
  record.SetExtText(u"describe", u"load_web_page_fail");
  record.SetExtText(u"url", base64.EncodeW(bytes.data(), bytes.size()));
  SendUsageEvent(u"3", record);
}

void ReportComments(const std::u16string& message, bool fill_window) {
  try {
    const std::string text = WideToUtf8(message);
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return;
    const std::u16string log_type = Utf8ZToWide(root["log_type"].asString());
    Json::Value& content = root["log_content"];
    // Only an object has a window member; a string or number content is passed on as it is.
    if (fill_window && content.isObject() && content["window"].asString().empty()) content["window"] = "MainWnd";
    SendUsageRecord(log_type, Utf8ZToWide(JsonValueToText(content, false)));
  } catch (...) {
    // A message of the wrong shape is dropped like one that does not parse.
  }
}

void ReportPromotionClick(const std::u16string& trigger_position) {
  CCodeData record;
  record.SetWindow(u"MainWnd");
  record.SetButton(u"");
  record.SetType(u"click");
  record.SetExtText(u"event_type", u"promotion_page");
  record.SetExtText(u"trigger_position", trigger_position);
  SendUsageEvent(u"1", record);
}

void ReportInvitation(const EventPosition& position) {
  const auto it = position.find(u"function_module");
  CCodeData record;
  record.SetWindow(u"MainWnd");
  record.SetButton(u"");
  record.SetType(u"process");
  record.SetExtText(u"event_type", u"invitation");
  record.SetExtText(u"function_module", it != position.end() ? it->second : u"");
  SendUsageEvent(u"1", record);
}

}  // namespace sarnovel
