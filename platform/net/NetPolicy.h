#pragma once
// What the program may fetch. Downloads and requests use https with certificate and host
// checks; plain http only when the build setting allows it (tests switch it on for loopback).
#include <functional>
#include <string>

typedef void CURL;

namespace plat::net {

bool plainHttpAllowed();
// For tests on loopback only: overrides the build setting for the process.
void setPlainHttpAllowedForTesting(bool allowed);

// A PEM file of certificates trusted for https besides the system's (a loopback store's own
// certificate, say); empty: the system's only. Checks of the peer and the host name stay on.
void setTrustedCertificatesFile(const std::string& path);
std::string trustedCertificatesFile();

// Called with the server ("host" or "host:port", as the address gives it) of every transfer
// refused for the server's certificate (not trusted, or not made for that host), on the
// thread that ran the transfer; empty: none. Any thread.
void setUntrustedCertificateObserver(std::function<void(const std::string& server)> observer);
// Tells the observer of a transfer to `url` refused for its certificate. Any thread.
void reportUntrustedCertificate(const std::string& url);

// True for https:// addresses, and http:// ones while plain http is allowed. Every other
// scheme (file://, ftp://, ...) is refused. The first http:// address refused in the process
// logs one line saying how a build allows them. Any thread.
bool isAllowedUrl(const std::string& url);
// For tests: the next refused http:// address logs its line again.
void resetPlainHttpNoticeForTesting();

// Sets the transfer's protocol, redirect and certificate options on a curl easy handle:
// allowed protocols (https, plus http when allowed), at most `maxRedirects` redirects
// to allowed protocols only, peer and host verification on (with the trusted certificates
// file, when set), no signals.
void applyCurlPolicy(CURL* handle, long maxRedirects = 5);

// Maps a CURLcode to the platform's URL error codes: -999 cancelled (aborted by callback),
// -1001 timed out, -1003 host not found, -1004 cannot connect, -1009 not connected (libcurl
// only tells this apart as "no usable network interface"), -1 otherwise; 0 for success.
int urlErrorFromCurl(int curlCode);

// libcurl's global initialisation, once per process; call from the main thread at start-up.
void initCurlOnce();

}  // namespace plat::net
