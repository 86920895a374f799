#include "app/content/virus_db_texts.h"

#include <optional>

#include "app/content/flow_texts.h"
#include "app/online/product_facts.h"
#include "app/virus/system_virus_db.h"
#include "platform/text/utf.h"

namespace sarnovel::content {

bool VirusDbFromService(const Environment& env) {
  const std::optional<ProductFacts> facts = LoadProductFacts(env);
  return facts && !facts->resource_base_url.empty();
}

std::u16string_view VirusDbNotInstalledText(const Environment& env) {
  return VirusDbFromService(env) ? u"病毒库尚未安装。首次使用需要联网下载。"
                                 : u"%s 中没有病毒库：需由 freshclam 联网下载，下载完成后请点击「重试」。";
}

std::u16string_view VirusEngineFailedText(const Environment& env) {
  return VirusDbFromService(env) ? u"检测引擎启动失败，请点击「重试」；若仍失败，请重新下载病毒库。"
                                 : u"检测引擎启动失败，请点击「重试」；若仍失败，请用 freshclam 更新系统病毒库。";
}

std::u16string_view VirusDbFailedText(const Environment& env) {
  if (VirusDbFromService(env)) return u"暂时无法获取病毒库，请检查网络后重试。";
  if (!virus::SystemVirusDbRefusal(virus::LoadSystemVirusDbFolder(env)).empty()) {
    return u"系统的 ClamAV 病毒库目录可被他人更改，未使用。请让该目录及其中的文件只属于 root 或 clamav、"
           u"他人不可写入，然后点击「重试」。";
  }
  return u"系统的 ClamAV 病毒库无法使用，请用 freshclam 更新后点击「重试」。";
}

std::u16string_view VirusDbFetchLabel(const Environment& env) {
  return VirusDbFromService(env) ? u"下载病毒库" : u"重试";
}

std::u16string VirusDbTextShown(std::u16string_view source, const Environment& env) {
  if (source.find(u"%s") == std::u16string_view::npos) return Translate(source);
  return FormatTranslated(source, {platform::Utf8ToUtf16Lossless(virus::LoadSystemVirusDbFolder(env))});
}

}  // namespace sarnovel::content
