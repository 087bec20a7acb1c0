// The reference service: every address the client uses, over HTTP on loopback,
// from a data folder. A development and test tool; not part of the client.
//
//   devservice [--port N] [--data FOLDER] [--update FILE] [--cert FILE --key FILE]
//              [--delay [PATH=]MS]...
//
// With --cert and --key (PEM: the certificate chain, the private key) it
// serves HTTPS instead of HTTP, for the client's TLS tests.
//
// Without --update, "/update.exe" serves FOLDER/update.exe or, when there is
// none, the signed test update program built beside the service.
//
// --delay holds replies back: MS milliseconds for every address, or for PATH
// only ("--delay /Checktheuseridentity.asp=12000"); may be given more than once.
//
// Port 0 picks a free port. The first line on standard output is
// "listening on http://127.0.0.1:PORT" (or https://).
#include "ReplyDelays.h"
#include "ServiceData.h"

#include "platform/FileStore.h"
#include "platform/TextCodec.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct Options {
    int port = 8080;
    std::string data = DEVSERVICE_DEFAULT_DATA;
    std::string update;
    std::string certificate;
    std::string key;
    devservice::ReplyDelays delays;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (i + 1 >= argc)
            return false;
        std::string value = argv[++i];
        if (flag == "--port")
            options.port = std::atoi(value.c_str());
        else if (flag == "--data")
            options.data = value;
        else if (flag == "--update")
            options.update = value;
        else if (flag == "--cert")
            options.certificate = value;
        else if (flag == "--key")
            options.key = value;
        else if (flag == "--delay") {
            if (!options.delays.Add(value))
                return false;
        } else
            return false;
    }
    return options.port >= 0 && options.port <= 65535 &&
           options.certificate.empty() == options.key.empty();
}

constexpr const char* kAnsiText = "text/html; charset=gb2312";
constexpr const char* kUtf8Html = "text/html; charset=utf-8";

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: devservice [--port N] [--data FOLDER] [--update FILE] "
                             "[--cert FILE --key FILE] [--delay [PATH=]MS]...\n");
        return 2;
    }
    devservice::ServiceData data(options.data);
    // The update program: the one named on the command line, else "update.exe"
    // of the data folder, else the signed test program built with the service.
    std::string updatePath = options.update;
    if (updatePath.empty()) {
        updatePath = options.data + "/update.exe";
        if (!platform::FileExists(updatePath))
            updatePath = DEVSERVICE_SIGNED_UPDATE;
    }

    const bool tls = !options.certificate.empty();
    std::unique_ptr<httplib::Server> served =
        tls ? std::make_unique<httplib::SSLServer>(options.certificate.c_str(),
                                                   options.key.c_str())
            : std::make_unique<httplib::Server>();
    if (!served->is_valid()) {
        std::fprintf(stderr, "devservice: cannot use the certificate %s with the key %s\n",
                     options.certificate.c_str(), options.key.c_str());
        return 1;
    }
    httplib::Server& server = *served;
    std::mutex lastFormMutex;
    std::string lastForm;
    int identityChecks = 0;

    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response&) {
        std::this_thread::sleep_for(options.delays.For(req.path));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/IsUpdateIp.html", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(data.NodeStampReply(), kAnsiText);
    });
    server.Get("/avpn_srv_list.asp", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(data.NodeListReply(), kAnsiText);
    });
    server.Post(
        "/Checktheuseridentity.asp", [&](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> lock(lastFormMutex);
                lastForm = req.body;
                ++identityChecks;
            }
            auto fields = devservice::DecodeForm(req.body);
            if (!fields) {
                res.status = 400;
                res.set_content("malformed form body\n", "text/plain");
                return;
            }
            std::u16string user, password;
            bool haveUser = false, havePassword = false;
            for (const auto& [name, value] : *fields) {
                if (name == "userId")
                    user = platform::FromUtf8(value), haveUser = true;
                if (name == "userPasswd")
                    password = platform::FromUtf8(value), havePassword = true;
            }
            if (!haveUser || !havePassword) {
                res.status = 400;
                res.set_content("userId and userPasswd are required\n", "text/plain");
                return;
            }
            res.set_content(devservice::IdentityReply(data.FindAccount(user), password), kAnsiText);
        });
    server.Get("/update.exe", [&](const httplib::Request&, httplib::Response& res) {
        auto program = platform::ReadWholeFile(updatePath);
        if (!program) {
            res.status = 404;
            res.set_content("<html><body>404 没有更新程序</body></html>", kUtf8Html);
            return;
        }
        res.set_content(*program, "application/octet-stream");
    });
    server.Get("/ip2city.asp", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(devservice::IpLocationReply(req.remote_addr), kAnsiText);
    });
    server.Get(R"(/(home|news|partner)/(.*))",
               [&](const httplib::Request& req, httplib::Response& res) {
                   std::string relative = req.matches[1].str() + "/" + req.matches[2].str();
                   if (req.matches[2].str().empty())
                       relative += "index.html";
                   auto page = data.Page(relative);
                   if (!page) {
                       res.status = 404;
                       res.set_content("<html><body>404 页面不存在</body></html>", kUtf8Html);
                       return;
                   }
                   res.set_content(*page, kUtf8Html);
               });
    // For tests: the raw body of the last account check, as the service saw it.
    server.Get("/_dev/last-form", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(lastFormMutex);
        res.set_content(lastForm, "application/x-www-form-urlencoded");
    });
    // For tests: how many account checks arrived.
    server.Get("/_dev/identity-checks", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(lastFormMutex);
        res.set_content(std::to_string(identityChecks), "text/plain");
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            res.set_content("<html><body>" + std::to_string(res.status) + "</body></html>",
                            kUtf8Html);
    });

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "devservice: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    std::printf("listening on %s://127.0.0.1:%d\n", tls ? "https" : "http", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
