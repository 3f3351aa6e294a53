// The account transport: curl's configuration, its output, the reply
// helpers, the base address, and real requests to the fake service.

#include <gtest/gtest.h>

#include "hosted/account/transport.hpp"
#include "hosted_fixture.hpp"

namespace {

namespace account = quenlatch_daemon::account;
using quenlatch_protocol::ErrorKind;
using test_support::ScopedEnv;

// Pins the configuration text that curl is given: the GET form in full, so an added or reordered
// line fails, and the POST form by the fragments that differ. The refusal of a bad token and the
// helpers quoted and origin_of follow.
TEST(AccountTransport, ConfigurationLines) {
    // The exact text below has no certificate line, so a value inherited from the caller's
    // environment must not reach this test.
    ScopedEnv no_ca("OLTO_DRIVE_CA_FILE", std::nullopt);
    // The token is to"k\en. Quotes and backslashes have a meaning inside a quoted curl value, so
    // it must come out as to\"k\\en.
    auto get = account::curl_configuration("GET", "https://api.example", "/v1/auth/whoami", "to\"k\\en", std::nullopt, 30);
    ASSERT_TRUE(get);
    EXPECT_EQ(*get,
              "url = \"https://api.example/v1/auth/whoami\"\nrequest = \"GET\"\nsilent\nshow-error\nmax-time = 30\n"
              "max-redirs = 0\nproto = \"=https\"\nheader = \"accept: application/json\"\n"
              "user-agent = \"olto-drive\"\nheader = \"authorization: Bearer to\\\"k\\\\en\"\n"
              "write-out = \"\\n%{http_code}\"\n");
    // The keys go in as b, a and come out as a, b because nlohmann::json sorts object keys. The
    // newline is escaped twice: JSON turns it into backslash and n, then the curl quoting doubles
    // that backslash.
    auto post = account::curl_configuration("POST", "http://127.0.0.1:8080", "/x", std::nullopt,
                                            nlohmann::json{{"b", 1}, {"a", "\n"}}, 4);
    ASSERT_TRUE(post);
    EXPECT_NE(post->find("proto = \"=http\"\n"), std::string::npos);
    EXPECT_NE(post->find("header = \"origin: http://127.0.0.1:8080\"\n"), std::string::npos);
    EXPECT_NE(post->find("header = \"content-type: application/json\"\ndata = \"{\\\"a\\\":\\\"\\\\n\\\",\\\"b\\\":1}\"\n"),
              std::string::npos)
        << *post;
    // A line break inside a header value would end the header early, so such a token is refused
    // instead of escaped.
    auto refused = account::curl_configuration("GET", "https://a", "/", "line\nfeed", std::nullopt, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Integrity);
    EXPECT_EQ(refused.error().message(), "invalid stored session");
    EXPECT_EQ(account::quoted("a\tb\rc"), "\"a\\tb\\rc\"");
    // The origin keeps scheme, host and port and is cut at the first slash after them. Text
    // without a scheme comes back unchanged.
    EXPECT_EQ(account::origin_of("https://h:1/p/q"), "https://h:1");
    EXPECT_EQ(account::origin_of("nohost"), "nohost");
}

TEST(AccountTransport, CurlOutputAndErrorTexts) {
    // The status stands after the last newline, where the write-out line of the configuration puts
    // it. This body holds a newline of its own, so splitting at the first one would break it.
    auto ok = account::parse_curl_output("{\"a\":\n1}\n200");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, (nlohmann::json{{"a", 1}}));
    EXPECT_EQ(account::parse_curl_output("200").error().message(), "empty account service response");
    EXPECT_EQ(account::parse_curl_output("{}\nabc").error().message(), "unreadable account service status");
    // A body that is not JSON is no failure: the status is kept, the body becomes null, and the
    // error text falls back to bad_request.
    auto html = account::parse_curl_output("<html></html>\n502");
    ASSERT_TRUE(html);
    EXPECT_TRUE(html->body.is_null());
    EXPECT_EQ(account::error_message(502, html->body), "account service returned 502: bad_request");
    EXPECT_EQ(account::error_message(400, {{"error", "slow_down"}}), "account service returned 400: slow_down");
    // When error is an object, its message is preferred to its code.
    EXPECT_EQ(account::error_message(400, {{"error", {{"code", "x"}, {"message", "y"}}}}),
              "account service returned 400: y");
    // A description that is not a string is not converted, and a top-level message is not used in
    // its place.
    EXPECT_EQ(account::error_message(400, {{"error_description", 5}, {"message", "m"}}),
              "account service returned 400: bad_request");
    // An empty string counts as present, while a value of the wrong type is reported like a
    // missing one.
    EXPECT_EQ(account::text({{"k", ""}}, "k").value(), "");
    EXPECT_EQ(account::text({{"k", 1}}, "k").error().message(), "account response is missing k");
}

TEST(AccountTransport, BaseAddressRule) {
    // An empty value leaves the variable unset, and an empty expected means that the address must
    // be refused.
    struct Case {
        std::optional<std::string> value;
        std::optional<std::string> expected;
    };
    // Plain http passes for the local host with an optional port but not with a path, and
    // localhostx shows that matching a prefix is not enough. Trailing slashes are dropped. An
    // empty variable is refused, whereas an unset one gives the default address.
    for (const auto& c : std::vector<Case>{{"http://localhost:3000///", "http://localhost:3000"},
                                           {"http://localhost/path", std::nullopt},
                                           {"http://localhostx", std::nullopt},
                                           {"http://127.0.0.1", "http://127.0.0.1"},
                                           {"https://anything/at/all", "https://anything/at/all"},
                                           {"", std::nullopt},
                                           {std::nullopt, "https://api.quenlatch.com"}}) {
        ScopedEnv variable("OLTO_DRIVE_API_URL", c.value);
        auto base = account::api_url();
        EXPECT_EQ(base ? std::optional<std::string>(*base) : std::nullopt, c.expected) << c.value.value_or("unset");
        if (!base) {
            EXPECT_EQ(base.error().kind(), ErrorKind::Invalid);
        }
    }
    ScopedEnv quote("OLTO_DRIVE_API_URL", "https://a\"b");
    EXPECT_EQ(account::api_url().error().message(), "invalid account API URL");
}

class AccountTransportService : public hosted_test::WithFakeService {};

TEST_F(AccountTransportService, RequestsReachTheServiceAndSecretsStayOffTheWire) {
    auto reply = account::http_with_timeout("POST", service->url(), "/v1/auth/device/code", std::nullopt,
                                            nlohmann::json{{"client_id", "olto-cli"}}, 30);
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body["user_code"], "ABCD-EFGH");
    const auto log = service->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["origin"], service->url());
    EXPECT_EQ(log[0]["user_agent"], "olto-drive");
    EXPECT_EQ(log[0]["body"], R"({"client_id":"olto-cli"})");

    // A status is an answer, not a failure; a redirect is not followed.
    service->script({{{"path", "/v1/auth/whoami"}, {"status", 302}, {"headers", {{"Location", "/elsewhere"}}}}});
    auto redirected = account::http_with_timeout("GET", service->url(), "/v1/auth/whoami", "t", std::nullopt, 30);
    ASSERT_TRUE(redirected);
    EXPECT_EQ(redirected->status, 302);
    // One entry comes from the device code request and one from this call; following the redirect
    // to /elsewhere would have made three.
    EXPECT_EQ(service->log().size(), 2u);

    // Bearer tokens never travel in the clear to another host.
    auto plain = account::http_with_timeout("GET", "http://example.com", "/v1/auth/whoami", "t", std::nullopt, 30);
    ASSERT_FALSE(plain);
    // The Permission kind tells this refusal apart from a connection that was tried and failed.
    EXPECT_EQ(plain.error().kind(), ErrorKind::Permission);

    // Without the test certificate the service is not trusted.
    ScopedEnv untrusted("OLTO_DRIVE_CA_FILE", std::nullopt);
    // No token is sent, so the bearer rule cannot be what stops this request. The step comes last
    // because the variable stays unset until the test ends.
    auto refused = account::http_with_timeout("GET", service->url(), "/release/latest.json", std::nullopt, std::nullopt, 30);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("could not reach the account service: ")) << refused.error().message();
}

}  // namespace
