// brevalo_loopback_server [--tls --ca-out FILE] [--root DIR] [--port-file FILE]
//                         [--resource-key KEY --resource-file NAME]
// Serves the files below DIR (with byte ranges) on 127.0.0.1 until SIGINT or SIGTERM. With
// --tls it makes a CA and a certificate for 127.0.0.1 and localhost and writes the CA to FILE.
// With --resource-key it also stands in for the product-resource service at "/svc/" (the
// base address to configure), announcing DIR/NAME as "sarnovel_virusdb".
// Prints "port N" once listening. Routes for trying clients by hand: /status/<code>,
// /redirect (302 to /status/200), /interim (103 then 200), /stall, /reset.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/online/resource_codec.h"
#include "app/online/testing/loopback_server.h"
#include "app/online/testing/resource_stand_in.h"
#include "app/online/testing/test_pki.h"

using sarnovel::online_testing::CapturedRequest;
using sarnovel::online_testing::LoopbackServer;
using sarnovel::online_testing::Reply;
using sarnovel::online_testing::TestCa;

int main(int argc, char** argv) {
  bool tls = false;
  std::string ca_out, root, port_file, resource_key, resource_file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--tls") {
      tls = true;
    } else if (a == "--ca-out" && i + 1 < argc) {
      ca_out = argv[++i];
    } else if (a == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (a == "--port-file" && i + 1 < argc) {
      port_file = argv[++i];
    } else if (a == "--resource-key" && i + 1 < argc) {
      resource_key = argv[++i];
    } else if (a == "--resource-file" && i + 1 < argc) {
      resource_file = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--tls --ca-out FILE] [--root DIR] [--port-file FILE]\n", argv[0]);
      return 2;
    }
  }
  if (!resource_key.empty() && (root.empty() || resource_file.empty())) {
    std::fprintf(stderr, "--resource-key needs --root DIR and --resource-file NAME\n");
    return 2;
  }
  if (tls && ca_out.empty()) {
    std::fprintf(stderr, "--tls needs --ca-out FILE\n");
    return 2;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts

  TestCa ca;
  sarnovel::online_testing::CertifiedKey cert;
  if (tls) {
    cert = ca.Issue({"localhost"}, {"127.0.0.1"});
    if (!cert.certificate || !ca.WriteCertificate(ca_out)) {
      std::fprintf(stderr, "cannot make the test certificates\n");
      return 1;
    }
  }
  LoopbackServer server(tls ? &cert : nullptr);
  if (!server.ok()) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
    return 1;
  }
  if (!root.empty()) server.ServeFolder(root);
  for (const int code : {200, 201, 204, 301, 302, 400, 403, 404, 500, 503}) {
    Reply r;
    r.status = code;
    r.body = code == 204 ? "" : "status " + std::to_string(code) + "\n";
    server.Static("/status/" + std::to_string(code), r);
  }
  Reply redirect;
  redirect.status = 302;
  redirect.headers = {{"Location", "/status/200"}};
  server.Static("/redirect", redirect);
  Reply interim;
  interim.interim = {103};
  interim.body = "after an interim answer\n";
  server.Static("/interim", interim);
  Reply stall;
  stall.body = std::string(1024, 's');
  stall.fault = Reply::Fault::kStallAfterHeaders;
  server.Static("/stall", stall);
  Reply reset;
  reset.body = std::string(65536, 'r');
  reset.fault = Reply::Fault::kResetMidBody;
  server.Static("/reset", reset);

  std::unique_ptr<sarnovel::online_testing::ResourceStandIn> stand_in;
  if (!resource_key.empty()) {
    std::ifstream in(root + "/" + resource_file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && bytes.empty()) {
      std::fprintf(stderr, "cannot read %s/%s\n", root.c_str(), resource_file.c_str());
      return 1;
    }
    stand_in = std::make_unique<sarnovel::online_testing::ResourceStandIn>(server, "/svc/", resource_key);
    stand_in->SetEntry({server.Url("/" + resource_file), sarnovel::CngMd5Hex(bytes, false), resource_file,
                        static_cast<int64_t>(bytes.size())});
    std::printf("resource service %s\n", stand_in->BaseUrl().c_str());
  }
  if (!port_file.empty()) std::ofstream(port_file) << server.port() << "\n";
  std::printf("port %u\n", server.port());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  server.Stop();
  return 0;
}
