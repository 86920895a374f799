// Usage records: one CCodeData (window, button, type and an "ext_data" object) written as
// compact UTF-8 JSON and handed with a category text to the usage-report channel, and the
// builders of the program's fixed records. UI thread; nothing reports an error.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/foundation/formats/json_builder.h"

namespace sarnovel {

class CCodeData : public CjJsonCpp {
 public:
  CCodeData() = default;
  ~CCodeData() override = default;

  void SetWindow(const std::u16string& text) { SetString(u"window", text); }
  void SetButton(const std::u16string& text) { SetString(u"button", text); }
  void SetType(const std::u16string& text) { SetString(u"type", text); }
  void SetExtText(const std::u16string& key, const std::u16string& text) { ext_data_.SetString(key, text); }
  void SetExtTextList(const std::u16string& key, const std::vector<std::u16string>& list) {
    ext_data_.SetList(key, list);
  }
  void SetExtObject(const std::u16string& key, const CjJsonCpp& object) { ext_data_.SetObject(key, object); }
  void SetExtObjectList(const std::u16string& key, const std::vector<CjJsonCpp>& list) {
    ext_data_.SetObjectList(key, list);
  }
  CjJsonCpp& ExtData() { return ext_data_; }

  // {"button":..,"ext_data":{..},"type":..,"window":..}: members in key order, no blanks.
  std::string ToString() const override;

 private:
  CjJsonCpp ext_data_;
};

using EventPosition = std::map<std::u16string, std::u16string>;
// {"function_module": "other", "trigger_position": "title"}.
EventPosition MakeEventPosition();
// The process-wide record, made on first use (UI thread).
EventPosition& ProcessEventPosition();

// Writes the record and hands it to SendUsageRecord.
void SendUsageEvent(const std::u16string& category, const CCodeData& record);
// Hands (category, JSON text) to the usage-report channel, unless the reporting settings
// turn reporting off (ShouldEnableLogReporter); dropped when the channel is not ready.
void SendUsageRecord(const std::u16string& category, const std::u16string& json);

// The report switch is exactly "1".
bool IsReportSwitchOn();
// Category "3": the page address's UTF-8 bytes in Base64; only while IsReportSwitchOn.
void ReportLoadPageFail(const std::u16string& page_address);
// A web page's log message {"log_type":..,"log_content":{..}}: log_content alone, under the
// log type; with `fill_window`, an object's empty or missing "window" becomes "MainWnd". A message
// that is not JSON sends nothing.
void ReportComments(const std::u16string& message, bool fill_window);
void ReportPromotionClick(const std::u16string& trigger_position);
void ReportInvitation(const EventPosition& position);

}  // namespace sarnovel
