/*
 * Talks to the account service by running curl as a child process and reading its reply as JSON. A
 * request becomes a curl configuration, which is fed through the child's standard input; the
 * output is then split into body and status code. The configuration can hold the bearer token, so
 * it is wiped as soon as the child is done. HTTP error statuses come back as ordinary replies, and
 * only transport failures become errors at this level. The helpers at the end read fields and
 * error texts from replies and choose the service address.
 */
#include "hosted/account/transport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "crypto/secure.hpp"
#include "hosted/endpoints.hpp"
#include "http/http_client.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/held_broken_pipe.hpp"
#include "protocol/utf8.hpp"

// Handed to posix_spawnp, so curl sees this process's environment.
extern char** environ;

namespace quenlatch_daemon::account {

using quenlatch_protocol::fail;
using quenlatch_platform::FileDescriptor;

namespace {

constexpr std::string_view kApiRefused = "account API must use https (http is allowed for localhost only)";

bool loopback_base(std::string_view base) {
    for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (base == host || (base.starts_with(host) && base[host.size()] == ':')) return true;
    }
    return false;
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// What the child printed, and how it ended.
struct ChildOutput {
    // -1 also stands for a child that did not exit by itself, such as one ended by a signal.
    int status = -1;
    std::string out;
    std::string err;
};

// A child that exits early cannot end the process as its input is written.
Result<void> write_input(int fd, std::string_view data) {
    const quenlatch_platform::HeldBrokenPipe held;
    return quenlatch_platform::write_all(fd, data);
}

// Runs curl to its end and collects both output streams. A nonzero exit is still a successful
// result here; the caller judges the status.
Result<ChildOutput> run_curl(std::string_view configuration) {
    std::array<int, 2> input{-1, -1}, output{-1, -1}, errors{-1, -1};
    // The arrays start at -1, so after a partial failure only the pipes that were made get closed.
    // Close-on-exec keeps the original descriptors out of the child, which holds just the copies
    // made by dup2.
    if (::pipe2(input.data(), O_CLOEXEC) != 0 || ::pipe2(output.data(), O_CLOEXEC) != 0 ||
        ::pipe2(errors.data(), O_CLOEXEC) != 0) {
        // Saved before the closes, which may overwrite errno.
        const int error = errno;
        for (int fd : {input[0], input[1], output[0], output[1], errors[0], errors[1]})
            if (fd >= 0) ::close(fd);
        return fail(quenlatch_platform::errno_error(error));
    }
    FileDescriptor in_read(input[0]), in_write(input[1]), out_read(output[0]), out_write(output[1]),
        err_read(errors[0]), err_write(errors[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
    // "--config -" makes curl read its options from standard input, so the token does not show up
    // in the process's argument list.
    std::array<char*, 4> argv{const_cast<char*>("curl"), const_cast<char*>("--config"), const_cast<char*>("-"),
                              nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        return fail(ProtocolError::unavailable("curl is required: " +
                                               quenlatch_platform::errno_error(spawned).message()));
    }
    // The parent drops its copies of the child's ends. If it kept a write end open, the read loop
    // below would wait forever for end of file.
    in_read = FileDescriptor();
    out_write = FileDescriptor();
    err_write = FileDescriptor();
    if (auto written = write_input(in_write.get(), configuration); !written) {
        // The child is left to end on its own closed pipes; it is reaped so no zombie stays.
        in_write = FileDescriptor();
        out_read = FileDescriptor();
        err_read = FileDescriptor();
        ::waitpid(pid, nullptr, 0);
        return fail(written.error());
    }
    // Closing the pipe marks the end of the configuration, which curl waits for before it acts.
    in_write = FileDescriptor();

    ChildOutput child;
    // Both streams are drained together; reading one to its end first could block the child on a
    // full pipe of the other.
    std::array<pollfd, 2> ends{pollfd{out_read.get(), POLLIN, 0}, pollfd{err_read.get(), POLLIN, 0}};
    std::array<std::string*, 2> sinks{&child.out, &child.err};
    int open_ends = 2;
    while (open_ends > 0) {
        // The wait has no timeout of its own. The max-time line in the configuration is what
        // bounds the transfer.
        if (::poll(ends.data(), ends.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return fail(quenlatch_platform::errno_error(errno));
        }
        for (std::size_t i = 0; i < ends.size(); ++i) {
            // Any event leads to a read, a hang-up included, so data left in the pipe is collected
            // before read returns 0.
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll skips entries with a negative descriptor, so a finished stream drops out
                // while the other goes on.
                ends[i].fd = -1;
                --open_ends;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(quenlatch_platform::errno_error(errno));
    }
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return child;
}

}  // namespace

// Wraps a value in the double quotes of curl's configuration syntax. A quote, backslash, tab or
// line break is escaped, so the value stays on one line: a"b becomes "a\"b".
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

std::string origin_of(std::string_view base) {
    std::size_t at = 0;
    for (int slashes = 0; slashes < 3; ++slashes) {
        at = base.find('/', at);
        if (at == std::string_view::npos) return std::string(base);
        if (slashes < 2) ++at;
    }
    return std::string(base.substr(0, at));
}

// Builds the option lines for one request. The reserve doubles the input sizes because escaping
// can turn one byte into two; the 1024 is room for the fixed lines.
Result<std::string> curl_configuration(std::string_view method, std::string_view base, std::string_view path,
                                       std::optional<std::string_view> token,
                                       const std::optional<nlohmann::json>& body, std::uint64_t seconds) {
    // A line break inside the token would end the authorization header early and start another
    // header line.
    if (token && has_line_break(*token)) return fail(ProtocolError::integrity("invalid stored session"));
    const std::string body_text = body ? body->dump() : std::string();
    std::string config;
    // One allocation that holds every line, so no copy of the token is left behind by growth.
    config.reserve(1024 + 2 * (base.size() + path.size() + body_text.size() + (token ? token->size() : 0)));
    const auto line = [&](std::string_view name, std::string_view value) {
        config.append(name);
        config.append(" = ");
        config.append(value);
        config.push_back('\n');
    };
    line("url", account::quoted(std::string(base) + std::string(path)));
    line("request", account::quoted(method));
    config += "silent\nshow-error\n";
    line("max-time", std::to_string(seconds));
    // Redirects are not followed, so a 3xx status reaches the caller as a reply.
    line("max-redirs", "0");
    // Limits curl to the scheme of the base: with an https base, no other protocol is used.
    line("proto", account::quoted(base.size() >= 8 && base.starts_with("https://") ? "=https" : "=http"));
    line("header", account::quoted("accept: application/json"));
    line("user-agent", account::quoted("olto-drive"));
    if (const char* ca_file = std::getenv(std::string(kCaFileVariable).c_str()); ca_file && *ca_file)
        line("cacert", account::quoted(ca_file));
    if (method != "GET") line("header", account::quoted("origin: " + origin_of(base)));
    if (token) {
        // Reserved to its full size up front, so appending the token does not reallocate and leave
        // an unwiped copy behind.
        std::string header = "authorization: Bearer ";
        header.reserve(header.size() + token->size());
        header.append(*token);
        std::string value = account::quoted(header);
        line("header", value);
        quenlatch_crypto::wipe(header);
        quenlatch_crypto::wipe(value);
    }
    if (body) {
        line("header", account::quoted("content-type: application/json"));
        // curl takes a data value that starts with "@" as a file name; serialized JSON cannot
        // start with that character.
        line("data", account::quoted(body_text));
    }
    // Prints a line break and the status code after the body, the form that parse_curl_output
    // takes apart.
    line("write-out", R"("\n%{http_code}")");
    return config;
}

// Splits at the last line break, so breaks inside the body are kept: a body {"a":1} followed by a
// break and 200 gives status 200 and that object. An empty body, or one that is not JSON, becomes
// null while the status is kept.
Result<AccountReply> parse_curl_output(std::string_view output) {
    const std::string text = quenlatch_protocol::utf8::lossy(output);
    const auto last = text.rfind('\n');
    if (last == std::string::npos) return fail(ProtocolError::unavailable("empty account service response"));
    std::string_view status_text = text;
    status_text.remove_prefix(last + 1);
    status_text = quenlatch_protocol::utf8::trim_white_space(status_text);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(status_text.data(), status_text.data() + status_text.size(), value);
    // The number must fill the whole text and fit 16 bits, since it is narrowed just below.
    if (status_text.empty() || error != std::errc() || end != status_text.data() + status_text.size() || value > 65535)
        return fail(ProtocolError::unavailable("unreadable account service status"));
    AccountReply reply;
    reply.status = static_cast<std::uint16_t>(value);
    reply.body = nlohmann::json::parse(text.substr(0, last), nullptr, false);
    if (reply.body.is_discarded()) reply.body = nullptr;
    return reply;
}

Result<AccountReply> http_with_timeout(std::string_view method, std::string_view base, std::string_view path,
                                       std::optional<std::string_view> token,
                                       const std::optional<nlohmann::json>& body, std::uint64_t seconds,
                                       std::string_view service) {
    // Checked before the configuration is built, so a refused address never gets as far as a line
    // with the token or a running curl.
    QL_CHECK(quenlatch_http::require_secure_url(std::string(base) + std::string(path)));
    QL_TRY(std::string configuration, curl_configuration(method, base, path, token, body, seconds));
    auto child = run_curl(configuration);
    // Stands before the failure check so the text is wiped on both outcomes.
    quenlatch_crypto::wipe(configuration);
    if (!child) return fail(child.error());
    // Without its fail option curl exits 0 for a 404 or 500 too, so a nonzero status means the
    // exchange itself failed, and its error output gives the reason.
    if (child->status != 0) {
        const std::string reason = quenlatch_protocol::utf8::lossy(child->err);
        return fail(ProtocolError::unavailable("could not reach the " + std::string(service) + ": " +
                                               std::string(quenlatch_protocol::utf8::trim_white_space(reason))));
    }
    return parse_curl_output(child->out);
}

// A body that is not an object, a missing key and a value that is not a string all give the same
// error.
Result<std::string> text(const nlohmann::json& body, std::string_view key) {
    if (body.is_object()) {
        const auto found = body.find(key);
        if (found != body.end() && found->is_string()) return found->get<std::string>();
    }
    return fail(ProtocolError::unavailable("account response is missing " + std::string(key)));
}

// Accepts both shapes of "error", a plain string or an object with a string "code"; anything else
// yields "bad_request".
std::string error_code(const nlohmann::json& body) {
    if (body.is_object()) {
        const auto error = body.find("error");
        if (error != body.end()) {
            if (error->is_string()) return error->get<std::string>();
            if (error->is_object()) {
                const auto code = error->find("code");
                if (code != error->end() && code->is_string()) return code->get<std::string>();
            }
        }
    }
    return "bad_request";
}

// The first key present wins, in the order "error_description", "message", then "message" inside
// "error". If its value is not a string, the later keys are not tried and the error code is used.
// With status 403 and {"error":"denied"} none of them applies, so the text ends in "returned 403:
// denied".
std::string error_message(std::uint16_t status, const nlohmann::json& body, std::string_view service) {
    const auto detail = [&]() -> std::string {
        if (!body.is_object()) return error_code(body);
        const nlohmann::json* chosen = nullptr;
        if (auto it = body.find("error_description"); it != body.end()) {
            chosen = &*it;
        } else if (auto message = body.find("message"); message != body.end()) {
            chosen = &*message;
        } else if (auto error = body.find("error"); error != body.end() && error->is_object()) {
            if (auto nested = error->find("message"); nested != error->end()) chosen = &*nested;
        }
        if (chosen != nullptr && chosen->is_string()) return chosen->get<std::string>();
        return error_code(body);
    };
    return std::string(service) + " returned " + std::to_string(status) + ": " + detail();
}

Result<std::string> api_url() {
    const char* value = std::getenv("OLTO_DRIVE_API_URL");
    std::string base = value != nullptr && quenlatch_protocol::utf8::is_valid(value) ? std::string(value)
                                                                                      : std::string(kDefaultAccountApiUrl);
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (!base.starts_with("https://") && !loopback_base(base)) return fail(ProtocolError::invalid(std::string(kApiRefused)));
    // Quotes, backslashes and line breaks have a meaning in curl's configuration text, so an
    // address holding one is rejected here.
    if (base.find_first_of("\r\n\"\\") != std::string::npos)
        return fail(ProtocolError::invalid("invalid account API URL"));
    return base;
}

}  // namespace quenlatch_daemon::account
