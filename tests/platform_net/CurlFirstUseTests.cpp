// libcurl, with the libraries it brings, is opened by the first transfer, not when the program
// starts. This program runs alone so that no transfer ran before its first check.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "LoopbackServer.h"
#include "PlainHttpSwitch.h"
#include "platform/net/Transfer.h"

namespace {

bool loaded(const char* library) {
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

TEST(CurlFirstUse, TheFirstTransferOpensLibcurlAndRuns) {
#ifndef QUELLAN_LIBRARIES_LINKED_AT_START  // the sanitizer builds link them at start
    ASSERT_FALSE(loaded("libcurl.so.4"));
#endif

    qtest::PlainHttpSwitch plainHttp{true};
    qtest::LoopbackServer server;
    server.server().Get("/body", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("0123456789", "text/plain");
    });
    server.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/body"); });
    server.start();

    plat::net::Transfer transfer(server.url("/moved"));
    std::string body;
    transfer.setBodyHandler([&](const char* data, std::size_t size) {
        body.append(data, size);
        return true;
    });
    const plat::net::TransferOutcome& outcome = transfer.perform();
    EXPECT_TRUE(loaded("libcurl.so.4"));
    EXPECT_TRUE(outcome.succeeded()) << outcome.message;
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(body, "0123456789");
    EXPECT_EQ(transfer.effectiveUrl(), server.url("/body"));  // an answer read through curl_easy_getinfo
}

// An error text comes from the library through the forwarding definitions.
TEST(CurlFirstUse, ErrorsKeepLibcurlsText) {
    qtest::PlainHttpSwitch plainHttp{true};
    plat::net::Transfer transfer("http://127.0.0.1:1/x");
    const plat::net::TransferOutcome& outcome = transfer.perform();
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.urlError, -1004);
    EXPECT_NE(outcome.message.find("onnect"), std::string::npos) << outcome.message;
}

}  // namespace
