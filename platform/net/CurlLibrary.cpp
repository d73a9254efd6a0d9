// libcurl opened on first use. The program does not link libcurl: these definitions of the
// libcurl functions the platform calls stand in for it and forward to the library, opened
// with dlopen the first time any of them is called, so that a start that has not reached the
// network yet pays neither for libcurl nor for the two dozen libraries it brings (TLS, ssh,
// LDAP, Kerberos, IDN), and every symbol lookup of a library opened before it (the GL
// driver's) walks a shorter list. The library is opened for good (RTLD_LOCAL: its symbols stay
// its own). Without it, every call fails the way libcurl reports a failure of its own: no
// handle, CURLE_FAILED_INIT or CURLM_INTERNAL_ERROR, and curl_easy_strerror says why.
//
// A libcurl function the platform starts to call is added to CURL_FUNCTIONS below.
#define CURL_DISABLE_TYPECHECK  // the checking macros would stand in for the definitions below
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <string>

namespace {

// X(name, return type, parameters, failure value)
#define CURL_FUNCTIONS(X)                                                                               \
    X(curl_global_init, CURLcode, (long flags), CURLE_FAILED_INIT)                                      \
    X(curl_easy_init, CURL*, (), nullptr)                                                               \
    X(curl_easy_cleanup, void, (CURL * handle), )                                                       \
    X(curl_easy_perform, CURLcode, (CURL * handle), CURLE_FAILED_INIT)                                  \
    X(curl_easy_setopt, CURLcode, (CURL * handle, CURLoption option, ...), CURLE_FAILED_INIT)           \
    X(curl_easy_getinfo, CURLcode, (CURL * handle, CURLINFO info, ...), CURLE_FAILED_INIT)              \
    X(curl_easy_strerror, const char*, (CURLcode code), nullptr)                                        \
    X(curl_slist_append, curl_slist*, (curl_slist * list, const char* text), nullptr)                   \
    X(curl_slist_free_all, void, (curl_slist * list), )                                                 \
    X(curl_multi_init, CURLM*, (), nullptr)                                                             \
    X(curl_multi_cleanup, CURLMcode, (CURLM * multi), CURLM_INTERNAL_ERROR)                             \
    X(curl_multi_add_handle, CURLMcode, (CURLM * multi, CURL* handle), CURLM_INTERNAL_ERROR)            \
    X(curl_multi_remove_handle, CURLMcode, (CURLM * multi, CURL* handle), CURLM_INTERNAL_ERROR)         \
    X(curl_multi_perform, CURLMcode, (CURLM * multi, int* running), CURLM_INTERNAL_ERROR)               \
    X(curl_multi_info_read, CURLMsg*, (CURLM * multi, int* queued), nullptr)                            \
    X(curl_multi_wakeup, CURLMcode, (CURLM * multi), CURLM_INTERNAL_ERROR)                              \
    X(curl_multi_poll, CURLMcode,                                                                       \
      (CURLM * multi, struct curl_waitfd* extra, unsigned int count, int timeoutMs, int* ready),        \
      CURLM_INTERNAL_ERROR)

struct Library {
#define CURL_POINTER(name, ret, params, failure) ret(*name) params = nullptr;
    CURL_FUNCTIONS(CURL_POINTER)
#undef CURL_POINTER
    std::string error;  // why the library is not there ("" when it is)
};

const Library& library() {
    static const Library lib = [] {
        Library l;
        void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            l.error = std::string("libcurl not loaded: ") + (why ? why : "libcurl.so.4");
            return l;
        }
        bool complete = true;
#define CURL_RESOLVE(name, ret, params, failure)                                  \
    l.name = reinterpret_cast<ret(*) params>(::dlsym(handle, #name));             \
    if (!l.name) {                                                                \
        complete = false;                                                         \
        l.error = "libcurl not loaded: libcurl.so.4 has no " #name;               \
    }
        CURL_FUNCTIONS(CURL_RESOLVE)
#undef CURL_RESOLVE
        if (!complete) {
            Library none;
            none.error = l.error;
            return none;
        }
        return l;
    }();
    return lib;
}

// The one variadic argument of curl_easy_setopt, read as the type the option takes.
CURLcode forwardOption(CURL* handle, CURLoption option, std::va_list args) {
    const auto setopt = library().curl_easy_setopt;
    if (!setopt) return CURLE_FAILED_INIT;
    const int kind = static_cast<int>(option) / 10000 * 10000;
    switch (kind) {
        case CURLOPTTYPE_LONG: return setopt(handle, option, va_arg(args, long));
        case CURLOPTTYPE_OFF_T: return setopt(handle, option, va_arg(args, curl_off_t));
        case CURLOPTTYPE_FUNCTIONPOINT: return setopt(handle, option, va_arg(args, void (*)()));
        default: return setopt(handle, option, va_arg(args, void*));  // object pointers, strings, blobs
    }
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const auto f = library().curl_global_init;
    return f ? f(flags) : CURLE_FAILED_INIT;
}
CURL* curl_easy_init() {
    const auto f = library().curl_easy_init;
    return f ? f() : nullptr;
}
void curl_easy_cleanup(CURL* handle) {
    if (const auto f = library().curl_easy_cleanup) f(handle);
}
CURLcode curl_easy_perform(CURL* handle) {
    const auto f = library().curl_easy_perform;
    return f ? f(handle) : CURLE_FAILED_INIT;
}
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    std::va_list args;
    va_start(args, option);
    const CURLcode rc = forwardOption(handle, option, args);
    va_end(args);
    return rc;
}
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    const auto f = library().curl_easy_getinfo;
    if (!f) return CURLE_FAILED_INIT;
    std::va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);  // every CURLINFO takes one pointer to its result
    va_end(args);
    return f(handle, info, out);
}
const char* curl_easy_strerror(CURLcode code) {
    const auto f = library().curl_easy_strerror;
    return f ? f(code) : library().error.c_str();
}
curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const auto f = library().curl_slist_append;
    return f ? f(list, text) : nullptr;
}
void curl_slist_free_all(curl_slist* list) {
    if (const auto f = library().curl_slist_free_all) f(list);
}
CURLM* curl_multi_init() {
    const auto f = library().curl_multi_init;
    return f ? f() : nullptr;
}
CURLMcode curl_multi_cleanup(CURLM* multi) {
    const auto f = library().curl_multi_cleanup;
    return f ? f(multi) : CURLM_INTERNAL_ERROR;
}
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    const auto f = library().curl_multi_add_handle;
    return f ? f(multi, handle) : CURLM_INTERNAL_ERROR;
}
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    const auto f = library().curl_multi_remove_handle;
    return f ? f(multi, handle) : CURLM_INTERNAL_ERROR;
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    const auto f = library().curl_multi_perform;
    return f ? f(multi, running) : CURLM_INTERNAL_ERROR;
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    const auto f = library().curl_multi_info_read;
    return f ? f(multi, queued) : nullptr;
}
CURLMcode curl_multi_wakeup(CURLM* multi) {
    const auto f = library().curl_multi_wakeup;
    return f ? f(multi) : CURLM_INTERNAL_ERROR;
}
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeoutMs, int* ready) {
    const auto f = library().curl_multi_poll;
    return f ? f(multi, extra, count, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

}  // extern "C"
