/*
 * Runs each request to its end on the calling thread: reset the handle, fill a new RequestState
 * through the matching set-up function, then let Finish perform the transfer and build the Result.
 * The state is a local of the calling method, so it outlives the transfer that uses it.
 */
#include "app/online/http_client.h"

#include "app/online/http_text.h"
#include "app/online/request_setup.h"

namespace async_http_client {
namespace {

// The header text is parsed whatever the code is, so a transfer that times out after its headers
// still reports their status. Parsing must come before the response is moved out.
Result Finish(internal::CurlHandle& handle, internal::RequestState& state) {
  const int code = handle.Perform();
  ParseResponseHeader(state.header_text, state.response);
  state.Release();
  return Result{std::move(state.response), code};
}

}  // namespace

Result HttpClient::Get(const Params& params, const Headers& headers, ReceiverCallback receiver,
                       ProgressCallback progress) {
  ResetHandle();
  internal::RequestState state;
  internal::SetupGet(Handle(), Url(), state, params, headers, std::move(receiver), std::move(progress));
  return Finish(Handle(), state);
}

Result HttpClient::Post(const Headers& headers, std::string_view body, const std::string& content_type,
                        ReceiverCallback receiver, ProgressCallback progress) {
  ResetHandle();
  internal::RequestState state;
  // Without a copy, the caller's bytes must stay valid and unchanged until Finish returns.
  internal::SetupPost(Handle(), Url(), state, headers, body, /*copy=*/false, content_type, std::move(receiver),
                      std::move(progress));
  return Finish(Handle(), state);
}

Result HttpClient::PostForm(const Headers& headers, const Params& params, ReceiverCallback receiver,
                            ProgressCallback progress) {
  // This local outlives the blocking Post below, which only borrows it.
  const std::string body = EncodeParams(params);
  return Post(headers, std::string_view(body), "application/x-www-form-urlencoded", std::move(receiver),
              std::move(progress));
}

Result HttpClient::Post(const Headers& headers, const FormParts& parts, FormPartProviders providers,
                        ReceiverCallback receiver, ProgressCallback progress) {
  ResetHandle();
  internal::RequestState state;
  internal::SetupMultipart(Handle(), Url(), state, headers, parts, std::move(providers), std::move(receiver),
                           std::move(progress));
  return Finish(Handle(), state);
}

}  // namespace async_http_client
