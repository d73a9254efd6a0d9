/*
 * Turns the command-line words into a RunnerOptions, or into one line of text telling the first
 * thing wrong. parseRunnerOptions walks the words from left to right and hands a value with a
 * syntax of its own to a helper; parseSeconds, parseFrames and checkStore answer "" or a reason,
 * which the caller puts after the option and the text given. Rules that span several options wait
 * until the walk is over, since the options may come in any order. No file or folder is opened
 * here: a path is only checked for not being empty.
 */
#include "RunnerOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

// The longest time the run loop's timers take: well inside the clock's range of nanoseconds,
// counted from the moment the program starts.
constexpr double kLongestSeconds = 1e9;

// Digits with at most one decimal point among or after them ("2", "0.25", ".5", "3."): no
// sign, blank, exponent, hexadecimal digits, infinity or NaN, all of which strtod would take.
bool isPlainDecimal(const std::string& text)
{
    // A digit must turn up somewhere: "" and "." run through the loop without a refusal and fail
    // only at the end.
    bool digit = false;
    bool point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            // A second point finds `point` already set and falls to the refusal below, so "1.2.3"
            // is no number.
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

// A plain decimal number after a minus sign.
bool isNegativeDecimal(const std::string& text)
{
    // Serves only to choose the message: "-5" is told that it is negative, while "-" and "-x" are
    // told that they are no plain decimal.
    return !text.empty() && text[0] == '-' && isPlainDecimal(text.substr(1));
}

// A count of seconds from 0 to kLongestSeconds; "" when good, else why not.
std::string parseSeconds(const std::string& text, double* out)
{
    // The sign is looked at first, because isPlainDecimal refuses a minus as well and its message
    // would say less. `*out` is written only when every check has passed.
    if (isNegativeDecimal(text)) return "a time cannot be negative";
    if (!isPlainDecimal(text)) return "not a plain decimal number of seconds (as 2 or 0.25)";
    const double value = std::strtod(text.c_str(), nullptr);  // the C locale's decimal point
    // A run of digits too long for a double comes back from strtod as infinity and is refused here
    // too; 1000000000 itself passes.
    if (!(value <= kLongestSeconds)) return "more than the run loop's clock can time (at most 1000000000 seconds)";
    *out = value;
    return "";
}

// Splits NAME@SECONDS and fills in one kind of event. For press= and screenshot= the field `event`
// keeps its default, OpenURL, so whoever reads the result must look at pressButton and screenshot
// before `event`.
plat::Result<RunnerEvent> parseEvent(const std::string& text)
{
    // The last '@' splits the text: "open-url=a@b@2" gives the name "open-url=a@b" and the time
    // "2".
    const std::size_t at = text.rfind('@');  // a URL may hold '@' itself
    if (at == std::string::npos) return plat::Result<RunnerEvent>::failure("event without @SECONDS: " + text);
    RunnerEvent event;
    // The time is checked before the name, so a text with both wrong is reported for its time.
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
        // The comparison covers only the first characters of the name; a name shorter than the
        // prefix simply compares unequal.
        event.event = plat::AppEvent::EnterForeground;
    } else if (name.compare(0, kOpenURL.size(), kOpenURL) == 0) {
        if (name.size() == kOpenURL.size()) {
            return plat::Result<RunnerEvent>::failure("the open-url event needs an address: " + text);
        }
        event.event = plat::AppEvent::OpenURL;
        event.url = name.substr(kOpenURL.size());
    } else if (name.compare(0, kPress.size(), kPress) == 0) {
        const std::string index = name.substr(kPress.size());
        char* end = nullptr;
        errno = 0;
        const unsigned long n = std::strtoul(index.c_str(), &end, 10);
        // strtoul would skip leading blanks and take a sign, turning "-1" into a huge number,
        // hence the test of the first character. `*end` catches a tail as in "3x", and errno a
        // number too large for unsigned long. Leading zeros pass: "07" is button 7.
        if (index.empty() || index[0] < '0' || index[0] > '9' || *end != '\0' || errno != 0 || n > 99) {
            return plat::Result<RunnerEvent>::failure("bad button number (0 to 99): " + text);
        }
        event.pressButton = static_cast<unsigned>(n);
    } else if (name.compare(0, kScreenshot.size(), kScreenshot) == 0) {
        if (name.size() == kScreenshot.size()) {
            return plat::Result<RunnerEvent>::failure("the screenshot event needs a file: " + text);
        }
        event.screenshot = name.substr(kScreenshot.size());
    } else {
        return plat::Result<RunnerEvent>::failure("unknown event: " + name);
    }
    return event;
}

// A count of frames from 1 to kMostFrames; "" when good, else why not.
constexpr unsigned long kMostFrames = 100000000ul;
// Sets `*out` only for a good count, so on failure the caller's optional stays as it was.
std::string parseFrames(const std::string& text, std::optional<unsigned>* out)
{
    if (isNegativeDecimal(text)) return "a count of frames cannot be negative";
    if (!isPlainDecimal(text)) return "not a plain decimal number of frames (as 60)";
    // isPlainDecimal lets "1.5" and "60." through; without this test strtoul would stop at the
    // point and quietly take 1 or 60.
    if (text.find('.') != std::string::npos) return "frames are counted in whole numbers";
    // strtoul sets errno on overflow but does not clear it on success, so an old value would make
    // a good count look too large.
    errno = 0;
    const unsigned long n = std::strtoul(text.c_str(), nullptr, 10);
    if (n == 0) return "at least 1 frame";
    // An overflowing text yields the largest unsigned long along with errno, so it lands here and
    // not at the test for 0. The limit also keeps the cast to unsigned from losing anything.
    if (errno != 0 || n > kMostFrames) return "at most 100000000 frames";
    *out = static_cast<unsigned>(n);
    return "";
}

// A store endpoint: https, a host (a name, an IPv4 address or an IPv6 one in brackets), an
// optional port from 1 to 65535, nothing after; "" when good, else why not.
std::string checkStore(const std::string& url)
{
    static const std::string kHttps = "https://";
    // The scheme must be in lower case, as the comparison is exact.
    if (url.compare(0, kHttps.size(), kHttps) != 0) return "not an https:// address";
    const std::string rest = url.substr(kHttps.size());
    // The allowed characters leave out '/', '?', '#', '@' and '%', so a path, a query or a user
    // name is refused before the host is looked for, and even a single closing slash is too much.
    for (char c : rest) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) return "only a host and a port may follow https://";
    }
    // Without a colon this is npos, which the substr below takes as the whole rest and the later
    // size test as no port.
    std::size_t hostEnd = rest.find(':');
    if (!rest.empty() && rest[0] == '[') {
        hostEnd = rest.find(']');
        if (hostEnd == std::string::npos) return "an IPv6 address ends with ]";
        // The increment moves from the bracket to the place after it. For "[::1]:8443" the bracket
        // is at 4, hostEnd becomes 5, the host is "[::1]" and the port "8443". The colons inside
        // the brackets are never taken for the port's.
        if (++hostEnd < rest.size() && rest[hostEnd] != ':') return "only a port may follow the host";
    }
    const std::string host = rest.substr(0, hostEnd);
    if (host.empty() || host == "[]") return "no host";
    if (host[0] != '[' && host.find_first_of("[]") != std::string::npos) return "only an IPv6 address is in brackets";
    // True both for npos and for a bracket that ends the text. A bare colon as in "host:" goes on
    // and fails as an empty port.
    if (hostEnd >= rest.size()) return "";
    const std::string port = rest.substr(hostEnd + 1);
    // The order matters: std::stoul throws on an empty text or one without digits, so it runs only
    // on one to five digits, at most 99999.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port) < 1 || std::stoul(port) > 65535) {
        return "the port is a number from 1 to 65535";
    }
    return "";
}

// Seconds as the user would write them: "3", "0.25".
std::string secondsText(double seconds)
{
    // %g writes six significant digits at most, so even with a sign and an exponent the text stays
    // far below 32 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

}  // namespace

// The limits in this text are written out by hand; a change to kLongestSeconds or to the checks in
// the parsers needs the same change here and in their messages.
const char* runnerUsage()
{
    return "usage: quellan --bundle DIR [--home DIR] [--seconds S | --frames N] [--screenshot FILE.png]\n"
           "               [--store URL] [--ca-file FILE.pem] [--event NAME@SECONDS ...] [--products FILE]\n"
           "Runs the game in the bundle folder DIR headless, as the phone would, and logs to the standard\n"
           "output. Without --seconds or --frames it runs until SIGINT or SIGTERM.\n"
           "  --bundle DIR    the game: Info.plist, scripts/main.lua, res/, XQAppPlatformKit.bundle/\n"
           "  --home DIR      the game's writable home (Documents, Library, the component copies and hot\n"
           "                  updates); default: one folder per game, $XDG_DATA_HOME/quellan/<id> or\n"
           "                  ~/.local/share/quellan/<id>, <id> the bundle's CFBundleIdentifier (or the\n"
           "                  bundle folder's name), or when that is no plain folder name, a plain form\n"
           "                  of it and a digest. Deleting it resets the game.\n"
           "  --seconds S     stop S seconds after the start (a plain decimal number, 0 to 1000000000)\n"
           "  --frames N      stop after N frames of the run loop (a whole number from 1): the frames the\n"
           "                  game draws, and while it draws none (animation stopped, as in the\n"
           "                  background) each 1/60 s\n"
           "  --screenshot F  writes the screen (game view and the kit's windows) to the PNG file F at the\n"
           "                  end; its folder must exist, and what is at F be a regular file\n"
           "  --event NAME@SECONDS  delivers NAME at SECONDS after the start (not after --seconds); NAME:\n"
           "                  resign-active, become-active, background, foreground, open-url=URL,\n"
           "                  press=N (taps button N, from 0, of the top window's buttons: the kit's\n"
           "                  alert, as the log's \"[N] label\" shows), screenshot=FILE.png (a picture then)\n"
           "  --store URL     the store the kit asks, for this run: https://HOST[:PORT] (the sample store\n"
           "                  build/samples/store/sample_store serves one on loopback)\n"
           "  --ca-file F     trusts the certificates in the PEM file F besides the system's\n"
           "  --products F    the in-app purchase store's product file (property list); without it\n"
           "                  payments are not allowed\n"
           "  -h, --help      prints this text\n"
           "Exit status: 0 the run ended (or the game asked os.exit(0)), 1 the run could not start (no\n"
           "bundle, a bad file or folder), 2 a bad command line, 3 script errors: the start-up script\n"
           "is missing, does not compile or raises (the run ends at once), or a callback raised\n"
           "during the run, however it ended, 4 the run was ended by force: the game did not come\n"
           "back within 3 s of the end (--seconds, SIGTERM or SIGINT), or the process did not end\n"
           "within 3 s after that, and its scripts were stopped, or a second SIGTERM or SIGINT came.\n"
           "os.exit(n) from a script exits with n, but with 4 once the scripts were stopped.\n"
           "The end of the run (--seconds, SIGTERM or SIGINT) also ends a download under way; a\n"
           "second signal ends the process at once.\n";
}

// Stops at the first bad argument. "--help" therefore wins over a mistake after it but not over
// one before it, and with it --bundle may be missing.
plat::Result<RunnerOptions> parseRunnerOptions(const std::vector<std::string>& args)
{
    using R = plat::Result<RunnerOptions>;
    RunnerOptions options;
    std::set<std::string> given;  // the options given so far, but for --event
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        }
        const bool hasValue = i + 1 < args.size();
        // This list and the chain below must name the same options: one added only here would end
        // in the last branch and be parsed as an event.
        if (arg == "--bundle" || arg == "--home" || arg == "--seconds" || arg == "--frames" ||
            arg == "--screenshot" || arg == "--event" || arg == "--products" || arg == "--store" ||
            arg == "--ca-file") {
            if (!hasValue) return R::failure(arg + " needs a value");
            // The test for --event comes first, so it never enters the set and may be repeated.
            // Any other option fails the second time, even with the same value.
            if (arg != "--event" && !given.insert(arg).second) return R::failure(arg + " given twice");
            // The next word is taken as it stands, even when it looks like an option: "--bundle
            // --help" names a bundle folder "--help". The increment keeps the loop from reading
            // the value as an argument.
            const std::string& value = args[++i];
            if (arg == "--bundle") {
                // An empty value is let through here and reported after the loop as a missing
                // --bundle.
                options.bundle = value;
            } else if (arg == "--home") {
                if (value.empty()) return R::failure("--home needs a folder");
                options.home = value;
            } else if (arg == "--seconds") {
                double s = 0;
                if (std::string why = parseSeconds(value, &s); !why.empty()) {
                    return R::failure("bad --seconds: " + value + ": " + why);
                }
                options.seconds = s;
            } else if (arg == "--frames") {
                if (std::string why = parseFrames(value, &options.frames); !why.empty()) {
                    return R::failure("bad --frames: " + value + ": " + why);
                }
            } else if (arg == "--screenshot") {
                if (value.empty()) return R::failure("--screenshot needs a file");
                options.screenshot = value;
            } else if (arg == "--products") {
                if (value.empty()) return R::failure("--products needs a file");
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
                // Events stay in the order of the command line; they are not sorted by time.
                options.events.push_back(*event);
            }
        } else {
            return R::failure("unknown argument: " + arg);
        }
    }
    if (options.bundle.empty()) return R::failure("--bundle is required");
    // Both are optionals, so this asks whether they were given, not whether they are zero:
    // "--seconds 0" counts.
    if (options.seconds && options.frames) return R::failure("give --seconds or --frames, not both");
    if (options.seconds) {
        for (const RunnerEvent& event : options.events) {
            // An event at the very end is allowed: with --seconds 2, one at 2 passes and one at
            // 2.5 fails. With --frames the time of the end is not known beforehand, so nothing is
            // compared.
            if (event.seconds > *options.seconds) {
                return R::failure("an event at " + secondsText(event.seconds) + " s comes after the run's end at " +
                                  secondsText(*options.seconds) + " s (--seconds)");
            }
        }
    }
    return options;
}
