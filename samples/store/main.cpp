// sample_store: the sample game's store on loopback, over https.
//   sample_store --cert FILE --key FILE --answers FILE --files DIR [--port N] [--port-file FILE]
//   sample_store --help
// POST "/i" answers the kit's request packets as the answers file says (see SampleStore.h);
// GET "/files/NAME" sends a file of the files folder (with Range). It listens on 127.0.0.1,
// on a free port unless --port gives one (0 picks a free one too; a port in use is refused),
// writes the port to --port-file once connections to it wait for an answer, logs one line per
// request on stdout and ends on SIGINT or SIGTERM. Each option is given once; a bad command
// line, a files folder or answers file that is not there and a port file that cannot be
// written are refused with one line before it says it listens.
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "SampleStore.h"

namespace {

struct Options {
    std::string cert, key, answers, files, portFile;
    int port = 0;
};

// The command line into `o`; "" when good, else why not.
std::string parse(int argc, char** argv, Options* o)
{
    std::string port;
    const std::pair<const char*, std::string*> texts[] = {{"--cert", &o->cert},       {"--key", &o->key},
                                                         {"--answers", &o->answers}, {"--files", &o->files},
                                                         {"--port-file", &o->portFile}, {"--port", &port}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto option = std::find_if(std::begin(texts), std::end(texts), [&](const auto& t) { return arg == t.first; });
        if (option == std::end(texts)) return "unknown argument: " + arg;
        if (i + 1 >= argc || argv[i + 1][0] == '\0') return arg + " needs a value";
        if (!option->second->empty()) return arg + " given twice";
        *option->second = argv[++i];
    }
    for (const auto& [name, value] : texts) {
        if (value->empty() && name != std::string("--port-file") && name != std::string("--port")) {
            return std::string(name) + " is needed";
        }
    }
    if (!port.empty()) {
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535) {
            return "--port is a number from 0 to 65535 (0: a free one): " + port;
        }
        o->port = std::stoi(port);
    }
    return "";
}

void say(const std::string& line)
{
    std::printf("sample store: %s\n", line.c_str());
    std::fflush(stdout);
}

// Writes the port beside the file, then renames it into place, so a reader sees all or nothing.
bool writePortFile(const std::string& path, int port)
{
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << port << "\n";
        if (!out.flush()) return false;
    }
    if (std::rename(partial.c_str(), path.c_str()) == 0) return true;
    std::remove(partial.c_str());
    return false;
}

const char kUsage[] =
    "usage: sample_store --cert FILE --key FILE --answers FILE --files DIR [--port N] [--port-file FILE]\n"
    "  --port N         the port on 127.0.0.1; 0 or none: a free one, said in the \"listening on\" line\n"
    "  --port-file FILE writes the port there once connections to it are taken\n";

bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && isHelp(argv[1])) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    if (const std::string why = parse(argc, argv, &options); !why.empty()) {
        std::fprintf(stderr, "sample_store: %s\n%s", why.c_str(), kUsage);
        return 2;
    }
    if (struct stat st {}; ::stat(options.files.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "sample_store: no files folder at %s\n", options.files.c_str());
        return 1;
    }
    // Read again on every request; it must be there and read from the start.
    if (std::string why; !store::readAnswers(options.answers, &why)) {
        std::fprintf(stderr, "sample_store: %s\n", why.c_str());
        return 1;
    }
    // Signals are taken by sigwait below; the server's threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    httplib::SSLServer server(options.cert.c_str(), options.key.c_str());
    if (!server.is_valid()) {
        std::fprintf(stderr, "sample_store: cannot use the certificate %s and key %s\n", options.cert.c_str(),
                     options.key.c_str());
        return 1;
    }
    // The library's default options let a second server bind a port in use (SO_REUSEPORT),
    // and the two would then answer requests in turn. SO_REUSEADDR alone still lets a store
    // start again at once on the port of one that has just ended.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "sample_store: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    auto store = std::make_shared<store::SampleStore>(options.answers, options.files,
                                                      "https://127.0.0.1:" + std::to_string(port));
    server.set_keep_alive_max_count(1);
    server.Post("/i", [store](const httplib::Request& req, httplib::Response& res) {
        store::SampleStore::Reply reply = store->answer(req.body);
        say(reply.logLine);
        res.status = reply.httpStatus;
        res.set_content(reply.body, "application/octet-stream");
    });
    server.Get(R"(/files/([^/]+))", [store](const httplib::Request& req, httplib::Response& res) {
        if (store->failThisDownload()) {
            say("failing the download of " + req.matches[1].str() + ": 503");
            res.status = 503;
            return;
        }
        const std::optional<std::string> path = store->servedFile(req.matches[1].str());
        if (!path) {
            say("no file " + req.matches[1].str() + ": 404");
            res.status = 404;
            return;
        }
        auto in = std::make_shared<std::ifstream>(*path, std::ios::binary | std::ios::ate);
        const std::size_t size = static_cast<std::size_t>(in->tellg());
        const unsigned rate = store->filesRateKiB();
        say("sending " + req.matches[1].str() + (req.has_header("Range") ? " (" + req.get_header_value("Range") + ")" : ""));
        // Pieces of 8 KiB; with a rate set, each piece waits its share of a second.
        // Each quarter of the file sent is logged.
        const std::string name = req.matches[1].str();
        auto quarter = std::make_shared<int>(0);
        res.set_content_provider(size, "application/zip",
                                 [in, rate, size, name, quarter](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     char buffer[8192];
                                     const std::size_t n = std::min(length, sizeof buffer);
                                     in->seekg(static_cast<std::streamoff>(offset));
                                     in->read(buffer, static_cast<std::streamsize>(n));
                                     if (in->gcount() <= 0) return false;
                                     if (rate > 0) {
                                         std::this_thread::sleep_for(std::chrono::microseconds(
                                             static_cast<long long>(in->gcount()) * 1000000 / (rate * 1024ll)));
                                     }
                                     if (!sink.write(buffer, static_cast<std::size_t>(in->gcount()))) return false;
                                     const std::size_t sent = offset + static_cast<std::size_t>(in->gcount());
                                     const int reached = static_cast<int>(std::min<std::size_t>(4, sent * 4 / size));
                                     if (reached > *quarter) {
                                         *quarter = reached;
                                         say("sent " + std::to_string(*quarter * 25) + "% of " + name + " (" +
                                             std::to_string(sent) + " of " + std::to_string(size) + " bytes)");
                                     }
                                     return true;
                                 });
    });

    // The socket listens from the bind on: a connection made once the port file is there waits
    // for the accept loop.
    if (!options.portFile.empty() && !writePortFile(options.portFile, port)) {
        std::fprintf(stderr, "sample_store: cannot write %s\n", options.portFile.c_str());
        return 1;
    }
    std::thread listener([&server] { server.listen_after_bind(); });
    // stop() only acts on a running accept loop: wait (bounded) until it runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    say("listening on https://127.0.0.1:" + std::to_string(port));
    int sig = 0;
    sigwait(&signals, &sig);
    server.stop();
    listener.join();
    say("stopped");
    return 0;
}
