#include "RunnerOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// The longest time the run loop's timers take: well inside the clock's range of nanoseconds,
// counted from the moment the program starts.
constexpr double kLongestSeconds = 1e9;

// A count of seconds from 0 to kLongestSeconds; "" when good, else why not.
std::string parseSeconds(const std::string& text, double* out)
{
    char* end = nullptr;
    errno = 0;
    const double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    if (text.empty() || errno == EINVAL || *end != '\0' || std::isnan(value) || value < 0) {
        return "not a number of seconds";
    }
    if (errno == ERANGE || !(value <= kLongestSeconds)) return "more than the run loop's clock can time (at most 1000000000 seconds)";
    *out = value;
    return "";
}

plat::Result<RunnerEvent> parseEvent(const std::string& text)
{
    const std::size_t at = text.rfind('@');  // a URL may hold '@' itself
    if (at == std::string::npos) return plat::Result<RunnerEvent>::failure("event without @SECONDS: " + text);
    RunnerEvent event;
    if (std::string why = parseSeconds(text.substr(at + 1), &event.seconds); !why.empty()) {
        return plat::Result<RunnerEvent>::failure("bad event time: " + text + ": " + why);
    }
    const std::string name = text.substr(0, at);
    static const std::string kOpenURL = "open-url=";
    static const std::string kPress = "press=";
    static const std::string kScreenshot = "screenshot=";
    if (name == "resign-active") {
        event.event = plat::AppEvent::ResignActive;
    } else if (name == "become-active") {
        event.event = plat::AppEvent::BecomeActive;
    } else if (name == "background") {
        event.event = plat::AppEvent::EnterBackground;
    } else if (name == "foreground") {
        event.event = plat::AppEvent::EnterForeground;
    } else if (name.compare(0, kOpenURL.size(), kOpenURL) == 0 && name.size() > kOpenURL.size()) {
        event.event = plat::AppEvent::OpenURL;
        event.url = name.substr(kOpenURL.size());
    } else if (name.compare(0, kPress.size(), kPress) == 0) {
        const std::string index = name.substr(kPress.size());
        char* end = nullptr;
        errno = 0;
        const unsigned long n = std::strtoul(index.c_str(), &end, 10);
        if (index.empty() || index[0] < '0' || index[0] > '9' || *end != '\0' || errno != 0 || n > 99) {
            return plat::Result<RunnerEvent>::failure("bad button number (0 to 99): " + text);
        }
        event.pressButton = static_cast<unsigned>(n);
    } else if (name.compare(0, kScreenshot.size(), kScreenshot) == 0 && name.size() > kScreenshot.size()) {
        event.screenshot = name.substr(kScreenshot.size());
    } else {
        return plat::Result<RunnerEvent>::failure("unknown event: " + name);
    }
    return event;
}

// A store endpoint: https, a host, an optional port, nothing after; "" when good, else why not.
std::string checkStore(const std::string& url)
{
    static const std::string kHttps = "https://";
    if (url.compare(0, kHttps.size(), kHttps) != 0) return "not an https:// address";
    const std::string rest = url.substr(kHttps.size());
    if (rest.empty()) return "no host";
    for (char c : rest) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) return "only a host and a port may follow https://";
    }
    return "";
}

}  // namespace

const char* runnerUsage()
{
    return "usage: quellan --bundle DIR [--home DIR] [--seconds S | --frames N] [--screenshot FILE.png]\n"
           "               [--store URL] [--ca-file FILE.pem] [--event NAME@SECONDS ...] [--products FILE]\n"
           "  --seconds S  stop S seconds after the start (at most 1000000000)\n"
           "  --frames N   stop after N frames of the run loop: the frames the game draws, and while\n"
           "               it draws none (animation stopped, as in the background) each 1/60 s\n"
           "  --event      NAME at SECONDS after the start (at most 1000000000); NAME: resign-active,\n"
           "               become-active, background, foreground, open-url=URL, press=N (taps button N,\n"
           "               from 0, of the kit's alert on screen), screenshot=FILE.png (a picture then)\n"
           "  --store URL  the store the kit asks, for this run: https://HOST[:PORT]\n"
           "  --ca-file F  trusts the certificates in the PEM file F besides the system's\n"
           "  --products   the in-app purchase store's product file (property list); without it\n"
           "               payments are not allowed\n"
           "  SIGTERM or SIGINT ends the run, a download under way included\n";
}

plat::Result<RunnerOptions> parseRunnerOptions(const std::vector<std::string>& args)
{
    using R = plat::Result<RunnerOptions>;
    RunnerOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--bundle" || arg == "--home" || arg == "--seconds" || arg == "--frames" ||
            arg == "--screenshot" || arg == "--event" || arg == "--products" || arg == "--store" ||
            arg == "--ca-file") {
            if (!hasValue) return R::failure(arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--bundle") {
                options.bundle = value;
            } else if (arg == "--home") {
                options.home = value;
            } else if (arg == "--seconds") {
                double s = 0;
                if (std::string why = parseSeconds(value, &s); !why.empty()) {
                    return R::failure("bad --seconds: " + value + ": " + why);
                }
                options.seconds = s;
            } else if (arg == "--frames") {
                char* end = nullptr;
                errno = 0;
                const unsigned long n = std::strtoul(value.c_str(), &end, 10);
                if (value.empty() || value[0] == '-' || *end != '\0' || errno != 0 || n == 0 || n > 100000000ul) {
                    return R::failure("bad --frames: " + value);
                }
                options.frames = static_cast<unsigned>(n);
            } else if (arg == "--screenshot") {
                options.screenshot = value;
            } else if (arg == "--products") {
                options.products = value;
            } else if (arg == "--store") {
                if (std::string why = checkStore(value); !why.empty()) return R::failure("bad --store: " + value + ": " + why);
                options.store = value;
            } else if (arg == "--ca-file") {
                if (value.empty()) return R::failure("--ca-file needs a file");
                options.caFile = value;
            } else {
                auto event = parseEvent(value);
                if (!event) return R::failure(event.error());
                options.events.push_back(*event);
            }
        } else {
            return R::failure("unknown argument: " + arg);
        }
    }
    if (options.bundle.empty()) return R::failure("--bundle is required");
    if (options.seconds && options.frames) return R::failure("give --seconds or --frames, not both");
    return options;
}
