/*
 * Turns a request's URL, headers, body and callbacks into options on a libcurl easy handle. Each
 * setup function moves the callbacks into the RequestState and builds the header list before it
 * sets the handle, because libcurl keeps raw pointers into the state. The state therefore has to
 * stay at its address, with list and form unreleased, until the transfer ends. If a step throws,
 * whatever was already built still belongs to the state and is freed by Release.
 */
#include "app/online/request_setup.h"

#include "app/online/curl_adapters.h"
#include "app/online/http_text.h"

namespace async_http_client::internal {
namespace {

void Append(curl_slist*& list, const std::string& line) {
  // On failure curl_slist_append returns null and leaves the old list intact, so the result is
  // checked before it replaces `list`; otherwise the old nodes would leak.
  curl_slist* grown = curl_slist_append(list, line.c_str());
  if (grown == nullptr) throw RuntimeError("Error when trying to curl_slist_append() a header");
  list = grown;
}

void AppendHeaders(curl_slist*& list, const Headers& headers) {
  for (const auto& [name, value] : headers) Append(list, name + ": " + value);
}

// Header list, body target and header collection: shared by every request kind.
void SetTargets(CurlHandle& handle, RequestState& state) {
  // The list must be complete here: an empty one is a null pointer, and a first node appended
  // later would not reach the handle.
  handle.SetOption(CURLOPT_HTTPHEADER, state.header_list);
  // With a receiver the body bytes go to it alone, and response.body gets none of them.
  if (state.receiver) {
    handle.SetOption(CURLOPT_WRITEFUNCTION, &ReceiverAdapter);
    handle.SetOption(CURLOPT_WRITEDATA, static_cast<void*>(&state.receiver));
  } else {
    handle.SetOption(CURLOPT_WRITEFUNCTION, &AppendAdapter);
    handle.SetOption(CURLOPT_WRITEDATA, static_cast<void*>(&state.response.body));
  }
  handle.SetOption(CURLOPT_HEADERFUNCTION, &AppendAdapter);
  handle.SetOption(CURLOPT_HEADERDATA, static_cast<void*>(&state.header_text));
}

void SetProgress(CurlHandle& handle, RequestState& state) {
  if (!state.progress) return;
  // libcurl leaves progress reporting off by default and would not call the function without this.
  handle.SetOption(CURLOPT_NOPROGRESS, 0L);
  handle.SetOption(CURLOPT_XFERINFOFUNCTION, &ProgressAdapter);
  handle.SetOption(CURLOPT_XFERINFODATA, static_cast<void*>(&state.progress));
}

void CheckMime(CURLcode rc) {
  if (rc != CURLE_OK) throw LibcurlRuntimeError(curl_easy_strerror(rc), static_cast<int>(rc));
}

}  // namespace

void RequestState::Release() {
  // Both free functions accept null, and the pointers are reset, so a second call, such as the
  // destructor's, does nothing.
  curl_mime_free(form);
  form = nullptr;
  curl_slist_free_all(header_list);
  header_list = nullptr;
}

void SetupGet(CurlHandle& handle, const std::string& url, RequestState& state, const Params& params,
              const Headers& headers, ReceiverCallback receiver, ProgressCallback progress) {
  state.receiver = std::move(receiver);
  state.progress = std::move(progress);
  AppendHeaders(state.header_list, headers);
  // libcurl copies string options, so the temporary URL may die after this statement.
  handle.SetOption(CURLOPT_URL, BuildUrl(url, params).c_str());
  SetTargets(handle, state);
  SetProgress(handle, state);
}

void SetupPost(CurlHandle& handle, const std::string& url, RequestState& state, Headers headers, std::string_view body,
               bool copy, const std::string& content_type, ReceiverCallback receiver, ProgressCallback progress) {
  state.progress = std::move(progress);
  state.receiver = std::move(receiver);
  if (copy) {
    state.post_body.assign(body.data(), body.size());
    // The view now points at the copy, because CURLOPT_POSTFIELDS below stores only the pointer.
    body = state.post_body;
  }
  curl_slist_free_all(state.header_list);
  state.header_list = nullptr;
  if (!content_type.empty()) headers.emplace("Content-Type", content_type);
  AppendHeaders(state.header_list, headers);
  Append(state.header_list, "Expect:");
  handle.SetOption(CURLOPT_URL, url.c_str());
  SetTargets(handle, state);
  handle.SetOption(CURLOPT_POST, 1L);
  handle.SetOption(CURLOPT_POSTFIELDS, body.data());
  // The explicit size lets the body hold zero bytes; without it libcurl would stop at the first
  // one.
  handle.SetOption(CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  SetProgress(handle, state);
}

void SetupMultipart(CurlHandle& handle, const std::string& url, RequestState& state, const Headers& headers,
                    const FormParts& parts, FormPartProviders providers, ReceiverCallback receiver,
                    ProgressCallback progress) {
  state.progress = std::move(progress);
  state.receiver = std::move(receiver);
  // An earlier form may point into the old providers, so it is freed before they are replaced.
  state.Release();
  state.providers = std::move(providers);
  AppendHeaders(state.header_list, headers);
  Append(state.header_list, "Expect:");
  handle.SetOption(CURLOPT_URL, url.c_str());
  SetTargets(handle, state);
  if (!parts.empty() || !state.providers.empty()) {
    state.form = curl_mime_init(handle.Raw());
    if (state.form == nullptr) throw RuntimeError("Error when trying to curl_mime_init() a form");
  }
  for (const FormPart& p : parts) {
    curl_mimepart* part = curl_mime_addpart(state.form);
    if (part == nullptr) throw RuntimeError("Error when trying to curl_mime_addpart() a part");
    CheckMime(curl_mime_name(part, p.name.c_str()));
    CheckMime(curl_mime_type(part, p.content_type.empty() ? nullptr : p.content_type.c_str()));
    // curl_mime_data copies the content, so `parts` need not outlive this call, unlike the
    // providers below.
    CheckMime(curl_mime_data(part, p.content.data(), p.content.size()));
    if (!p.filename.empty()) CheckMime(curl_mime_filename(part, p.filename.c_str()));
  }
  // The providers are not moved again while the transfer runs: libcurl holds their addresses.
  for (FormPartProvider& p : state.providers) {
    curl_mimepart* part = curl_mime_addpart(state.form);
    if (part == nullptr) throw RuntimeError("Error when trying to curl_mime_addpart() a part");
    CheckMime(curl_mime_name(part, p.name.c_str()));
    CheckMime(curl_mime_type(part, p.content_type.empty() ? nullptr : p.content_type.c_str()));
    // `p` must be a reference to the element in the state, since its address is what the adapter
    // receives. No seek function is given, so libcurl can only read a provider forward.
    CheckMime(curl_mime_data_cb(part, static_cast<curl_off_t>(p.length), &ProviderReadAdapter, nullptr, nullptr, &p));
    if (!p.filename.empty()) CheckMime(curl_mime_filename(part, p.filename.c_str()));
  }
  handle.SetOption(CURLOPT_MIMEPOST, state.form);
  SetProgress(handle, state);
}

}  // namespace async_http_client::internal
