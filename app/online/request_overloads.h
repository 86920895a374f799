// The short request forms both HTTP clients offer: each fills in the defaults and calls the
// client's full form, so the two clients cannot drift apart. `Client` names the client (it
// brings these in with using-declarations beside its own full forms and lets this class reach
// its PostForm); `R` is what a request returns there.
#pragma once

#include <utility>

#include "app/online/http_types.h"

namespace async_http_client {

template <typename Client, typename R>
class RequestOverloads {
 public:
  R Get() { return self().Get(Params(), Headers(), nullptr, nullptr); }
  R Get(const Headers& headers) { return self().Get(Params(), headers, nullptr, nullptr); }
  R Get(const Params& params) { return self().Get(params, Headers(), nullptr, nullptr); }
  R Get(ProgressCallback progress) { return self().Get(Params(), Headers(), nullptr, std::move(progress)); }
  R Get(const Headers& headers, ProgressCallback progress) {
    return self().Get(Params(), headers, nullptr, std::move(progress));
  }
  R Get(const Params& params, const Headers& headers, ProgressCallback progress) {
    return self().Get(params, headers, nullptr, std::move(progress));
  }
  R Get(ReceiverCallback receiver) { return self().Get(Params(), Headers(), std::move(receiver), nullptr); }
  R Get(const Headers& headers, ReceiverCallback receiver) {
    return self().Get(Params(), headers, std::move(receiver), nullptr);
  }
  R Get(ReceiverCallback receiver, ProgressCallback progress) {
    return self().Get(Params(), Headers(), std::move(receiver), std::move(progress));
  }
  R Get(const Headers& headers, ReceiverCallback receiver, ProgressCallback progress) {
    return self().Get(Params(), headers, std::move(receiver), std::move(progress));
  }

  // Form posts: the parameters encoded as application/x-www-form-urlencoded.
  R Post(const Params& params) { return self().PostForm(Headers(), params, nullptr, nullptr); }
  R Post(const Params& params, ReceiverCallback receiver) {
    return self().PostForm(Headers(), params, std::move(receiver), nullptr);
  }
  R Post(const Headers& headers, const Params& params) { return self().PostForm(headers, params, nullptr, nullptr); }
  R Post(const Headers& headers, const Params& params, ProgressCallback progress) {
    return self().PostForm(headers, params, nullptr, std::move(progress));
  }

  // Multipart posts.
  R Post(const FormParts& parts, ProgressCallback progress) {
    return self().Post(Headers(), parts, FormPartProviders(), nullptr, std::move(progress));
  }
  R Post(const FormParts& parts, FormPartProviders providers, ProgressCallback progress) {
    return self().Post(Headers(), parts, std::move(providers), nullptr, std::move(progress));
  }
  R Post(const Headers& headers, const FormParts& parts, ProgressCallback progress) {
    return self().Post(headers, parts, FormPartProviders(), nullptr, std::move(progress));
  }

 private:
  Client& self() { return static_cast<Client&>(*this); }
};

}  // namespace async_http_client
