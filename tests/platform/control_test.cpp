/*
 * Checks the simulator's control endpoint, a loopback HTTP server through which a separate process
 * reads and patches the simulated world, moves its clock and calls extra registered routes, while
 * requests lacking the bearer token or naming another Host are refused. Each test's SetUp resets
 * the sim with a manual clock, starts the endpoint and then announces it, which writes the control
 * file; TearDown stops it before the base teardown. call() is a libcurl client like an outside
 * process would use, while connect_raw() opens bare sockets for tests that send hand-built heads
 * or hold connections idle. Announcing needs a running endpoint: after a stop it returns false.
 */
#include "platform/sim/control.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../shell_standin/standin_client.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/sim/host_aids.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/ui_sim.h"
#include "platform/windows.h"
#include "platform/sim/world.h"
#include "sim_world.h"

namespace corvane::platform {
namespace {

// status stays 0 when no HTTP response arrives at all, which is how a test sees that the listener
// is gone.
struct Reply {
    long status = 0;
    std::string body;
};

// A plain HTTP call as a separate test process would make it.
Reply call(const std::string& method, const std::string& address, const std::string& path,
           const std::string& token, const std::string& body = {}, const std::string& host = {}) {
    Reply reply;
    CURL* curl = curl_easy_init();
    std::string url = "http://" + address + path;
    curl_slist* headers = nullptr;
    // An empty token sends no Authorization header at all, which is the "no token" case; an empty
    // host leaves curl to build Host from the URL.
    if (!token.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    if (!host.empty()) headers = curl_slist_append(headers, ("Host: " + host).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // A proxy taken from the environment must not intercept the loopback address.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // With POSTFIELDS set curl sends the body, and CUSTOMREQUEST still names the verb, so PATCH
    // and POST both carry their body.
    if (!body.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* out) {
            static_cast<std::string*>(out)->append(p, s * n);
            return s * n;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    // The status is read only after a completed transfer, so a refused connection leaves it at 0.
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // The header list is freed only after the transfer, since curl reads it during
    // curl_easy_perform.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

class ControlTest : public test::SimTest {
protected:
    void SetUp() override {
        // A manual clock moves only when a test advances it, so timers and wall time in these
        // tests change only through /clock/advance.
        test::reset_sim(R"({"clock":{"mode":"manual","wall":"2026-03-01T08:00:00Z"},"user":"ann"})");
        auto ep = sim::start_control_endpoint();
        ASSERT_TRUE(ep) << ep.error();
        endpoint = *ep;
        // The file holding address and token appears only here; starting alone already serves
        // requests.
        ASSERT_TRUE(sim::announce_control_endpoint());
    }
    unsigned short port() const {
        return test::port_of("x:" + endpoint.address.substr(endpoint.address.find(':') + 1));
    }
    // Connects without sending anything; the caller writes raw bytes or leaves the connection
    // idle.
    std::unique_ptr<test::EventStream> connect_raw() const {
        auto c = std::make_unique<test::EventStream>();
        c->socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port()});
        return c;
    }
    void TearDown() override {
        sim::stop_control_endpoint();
        test::SimTest::TearDown();
    }
    sim::ControlEndpoint endpoint;
};

TEST_F(ControlTest, TheControlFileTellsAddressAndTokenToItsOwnerOnly) {
    // Masking with perms::all keeps only the read, write and execute bits, which must be exactly
    // owner read and write.
    auto perms = std::filesystem::status(endpoint.file).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::stringstream text;
    text << std::ifstream(endpoint.file).rdbuf();
    auto doc = json::parse(text.str());
    ASSERT_TRUE(doc) << text.str();
    EXPECT_EQ(doc->find("address")->as_string(), endpoint.address);
    EXPECT_EQ(doc->find("token")->as_string(), endpoint.token);
    // rfind with position 0 is a starts-with test: the endpoint listens on loopback only.
    EXPECT_EQ(endpoint.address.rfind("127.0.0.1:", 0), 0u);
    EXPECT_EQ(endpoint.token.size(), 64u);
}

// The patch replaces the position, one monitor's rect and the call log; the other monitor keeps
// the built-in desk's values.
TEST_F(ControlTest, WallpaperServiceIsSeenAndChangedFromOutside) {
    // The built-in desk: the right-hand monitor reported at a lagging size, one call logged.
    auto patched = call("PATCH", endpoint.address, "/world", endpoint.token,
                        R"({"wallpaperService": {"position": 1, "rects": {"Fabrikam 24": {"x": 2560, "y": 0, "width": 1280, "height": 720}},
                            "calls": [{"op": "setPosition", "position": 1}]}})");
    ASSERT_EQ(patched.status, 200) << patched.body;
    auto got = call("GET", endpoint.address, "/desk/wallpaper", endpoint.token);
    ASSERT_EQ(got.status, 200);
    auto doc = json::parse(got.body);
    ASSERT_TRUE(doc) << got.body;
    EXPECT_EQ(json::to_compact(*doc->find("position")), "1");
    const auto& monitors = doc->find("monitors")->as_array();
    ASSERT_EQ(monitors.size(), 2u);
    // This rect was not in the patch, so it still shows the built-in desk.
    EXPECT_EQ(json::to_compact(*monitors[0].find("rect")), R"({"x":0,"y":0,"width":2560,"height":1440})");
    EXPECT_EQ(json::to_compact(*monitors[1].find("rect")), R"({"x":2560,"y":0,"width":1280,"height":720})");
    EXPECT_EQ(doc->find("calls")->as_array().size(), 1u);
    // The log is emptied by a patch.
    ASSERT_EQ(call("PATCH", endpoint.address, "/world", endpoint.token, R"({"wallpaperService": {"calls": []}})").status, 200);
    got = call("GET", endpoint.address, "/desk/wallpaper", endpoint.token);
    EXPECT_TRUE(json::parse(got.body)->find("calls")->as_array().empty());
}

TEST_F(ControlTest, RequestsWithoutTheRightTokenOrHostAreRefused) {
    struct Row {
        const char* what;
        std::string token;
        std::string host;
        long status;
    };
    // A missing, wrong or half-length token gives 401; the right token with a foreign Host gives
    // 403, so both checks are made separately and a 32-character prefix of the real token must not
    // pass.
    const Row rows[] = {
        {"no token", "", "", 401},
        {"wrong token", std::string(64, 'a'), "", 401},
        {"token prefix", endpoint.token.substr(0, 32), "", 401},
        {"foreign host", endpoint.token, "evil.example:80", 403},
        {"right token", endpoint.token, "", 200},
    };
    for (const auto& r : rows) {
        auto reply = call("GET", endpoint.address, "/world", r.token, {}, r.host);
        EXPECT_EQ(reply.status, r.status) << r.what << ": " << reply.body;
        if (r.status != 200) {
            // A refused reply must not carry any of the world, whose JSON includes the user key.
            EXPECT_EQ(reply.body.find("\"user\""), std::string::npos) << r.what;
        }
    }
    // A refused patch changes nothing.
    EXPECT_EQ(call("PATCH", endpoint.address, "/world", "", R"({"user":"mallory"})").status, 401);
    // The roaming path still belongs to the fixture's user, showing the refused patch changed
    // nothing.
    EXPECT_EQ(*known_folder_path(KnownFolder::roaming_app_data), "C:\\Users\\ann\\AppData\\Roaming");
}

TEST_F(ControlTest, ATestProcessReadsAndChangesTheWorldAndMovesTheClock) {
    auto got = call("GET", endpoint.address, "/world", endpoint.token);
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(json::parse(got.body)->find("user")->as_string(), "ann");

    auto patched =
        call("PATCH", endpoint.address, "/world", endpoint.token, R"({"environment":{"CV_LOG":"trace"}})");
    ASSERT_EQ(patched.status, 200) << patched.body;
    // A patched environment is seen at once by in-process lookups.
    EXPECT_EQ(get_env_var("CV_LOG"), std::optional<std::string>("trace"));

    // A drives value of the wrong type is refused as a whole with 400 and the badPatch code in the
    // body.
    auto bad = call("PATCH", endpoint.address, "/world", endpoint.token, R"({"drives":"1"})");
    EXPECT_EQ(bad.status, 400);
    EXPECT_NE(bad.body.find("\"code\":\"badPatch\""), std::string::npos) << bad.body;

    int fired = 0;
    start_timer(std::chrono::hours(6), {}, [&] { ++fired; });
    // 21600000 ms is 6 × 60 × 60 × 1000, exactly six hours, so the six-hour timer fires once and
    // the wall clock goes from 08:00 to 14:00.
    auto advanced = call("POST", endpoint.address, "/clock/advance", endpoint.token, R"({"ms":21600000})");
    ASSERT_EQ(advanced.status, 200) << advanced.body;
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(sim::wall_text(wall_now()), "2026-03-01T14:00:00Z");
    // A negative step is refused, and an unknown path answers 404.
    EXPECT_EQ(call("POST", endpoint.address, "/clock/advance", endpoint.token, R"({"ms":-1})").status, 400);
    EXPECT_EQ(call("GET", endpoint.address, "/nothing", endpoint.token).status, 404);
}

TEST_F(ControlTest, TheDdcRouteShowsTheCallLogAndHandleCounts) {
    auto got = call("GET", endpoint.address, "/ddc", endpoint.token);
    ASSERT_EQ(got.status, 200);
    auto doc = json::parse(got.body);
    ASSERT_TRUE(doc) << got.body;
    EXPECT_TRUE(doc->find("calls")->is_array());
    // No physical monitor handle is opened in this test, so every counter is still zero.
    EXPECT_EQ(json::to_compact(*doc->find("handles")),
              R"({"open":0,"created":0,"destroyed":0,"usedAfterDestroy":0,"usedAfterEnd":0,"destroyedTwice":0})");
}

TEST_F(ControlTest, ExtraRoutesCanBeRegistered) {
    // The handler gets the raw request body; here the JSON string "quit" is spliced into the reply
    // as it came.
    sim::register_control_route("POST", "/tray/click", [](const sim::ControlRequest& req) {
        return sim::ControlResponse{200, "{\"clicked\":" + req.body + "}"};
    });
    auto reply = call("POST", endpoint.address, "/tray/click", endpoint.token, "\"quit\"");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"clicked":"quit"})");
    // A known path with another method answers 405, not 404.
    EXPECT_EQ(call("GET", endpoint.address, "/tray/click", endpoint.token).status, 405);
}

TEST_F(ControlTest, DragPowerAndSessionRoutesCheckTheirBodies) {
    sim::register_ui_control_routes();
    // The first listed window is a valid target; hwnd 1 is refused by the drag route but accepted
    // by the mouse route, where only a bad action gives 400.
    const std::string window = std::to_string(enum_windows().front());
    struct Row {
        const char* path;
        std::string body;
        long status;
    };
    const Row rows[] = {
        {"/ui/drag", R"({"hwnd": )" + window + R"(, "phase": "start"})", 200},
        {"/ui/drag", R"({"hwnd": )" + window + R"(, "phase": "end"})", 200},
        {"/ui/drag", R"({"hwnd": )" + window + R"(, "phase": "middle"})", 400},
        {"/ui/drag", R"({"hwnd": 1, "phase": "end"})", 400},
        {"/ui/drag", "[]", 400},
        {"/ui/power", R"({"code": 18})", 200},
        {"/ui/power", R"({"code": -1})", 400},
        {"/ui/session", R"({"code": 8})", 200},
        {"/ui/session", R"({"code": "unlock"})", 400},
        {"/ui/mouse", R"({"hwnd": 1, "x": 1, "y": 1, "action": "down"})", 200},
        {"/ui/mouse", R"({"hwnd": 1, "x": 1, "y": 1, "action": "press"})", 400},
    };
    for (const Row& row : rows)
        EXPECT_EQ(call("POST", endpoint.address, row.path, endpoint.token, row.body).status, row.status)
            << row.path << " " << row.body;
}

TEST_F(ControlTest, TheControlFileIsWrittenOnlyWhenAnnounced) {
    // Restarting without announcing serves requests at once but writes no file; after a stop,
    // announcing fails.
    sim::stop_control_endpoint();
    auto ep = sim::start_control_endpoint();
    ASSERT_TRUE(ep) << ep.error();
    EXPECT_FALSE(std::filesystem::exists(ep->file));
    EXPECT_EQ(call("GET", ep->address, "/world", ep->token).status, 200);  // already serving
    ASSERT_TRUE(sim::announce_control_endpoint());
    EXPECT_TRUE(std::filesystem::exists(ep->file));
    sim::stop_control_endpoint();
    EXPECT_FALSE(sim::announce_control_endpoint());
}

TEST_F(ControlTest, AFailedAcceptDoesNotEndTheEndpoint) {
    test::EventStream client;
    // Everything the client needs is made before the freeze (the sanitizers' checks too may need a
    // descriptor, so the frozen part calls as little as it can).
    client.socket.open(boost::asio::ip::tcp::v4());
    const boost::asio::ip::tcp::endpoint to(boost::asio::ip::make_address_v4("127.0.0.1"), port());
    {
        // The connection is made while the freeze holds and the request is sent only after it
        // ends; the 300 ms sleep gives the endpoint time to try its accept during the freeze.
        auto freeze = sim::freeze_descriptors();
        ASSERT_TRUE(freeze) << freeze.error();
        client.socket.connect(to);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Host must equal the endpoint address and the token must match, or this raw request would be
    // refused instead of answered 200.
    boost::asio::write(client.socket, boost::asio::buffer("GET /clock HTTP/1.1\r\nHost: " + endpoint.address +
                                                          "\r\nAuthorization: Bearer " + endpoint.token +
                                                          "\r\nConnection: close\r\n\r\n"));
    // The same connection is answered, and a new call afterwards works too, so the endpoint kept
    // listening.
    EXPECT_TRUE(client.wait_for("HTTP/1.1 200 OK")) << client.received;
    EXPECT_EQ(call("GET", endpoint.address, "/world", endpoint.token).status, 200);
}

TEST_F(ControlTest, IdleConnectionsBeyondTheCapMakeRoomForATokenHolder) {
    std::vector<std::unique_ptr<test::EventStream>> idle;
    // Opens four connections more than the cap, all idle; a request with the token must still get
    // 200, and the oldest idle connection is closed to make room.
    for (std::size_t i = 0; i < sim::max_control_connections + 4; ++i)
        idle.push_back(connect_raw());
    EXPECT_EQ(call("GET", endpoint.address, "/clock", endpoint.token).status, 200);
    EXPECT_TRUE(idle.front()->wait_end());
}

TEST_F(ControlTest, HostAndTokenAreJudgedBeforeAnyBodyIsRead) {
    struct Row {
        const char* what;
        std::string head;
        const char* status;
    };
    // Announces a 100,000,000-byte body that is never sent, so each status must come from the head
    // alone; waiting for the body would leave wait_for without an answer.
    const std::string length = "\r\nContent-Length: 100000000";
    // Without a token gives 401 and a foreign host gives 403 before any size check; with both
    // right, the announced length is too large (413), and a GET announcing even 10 bytes is
    // refused with 413 as well.
    const Row rows[] = {
        {"no token", "PATCH /world HTTP/1.1\r\nHost: " + endpoint.address + length, "401"},
        {"a foreign host",
         "PATCH /world HTTP/1.1\r\nHost: evil.example\r\nAuthorization: Bearer " + endpoint.token + length,
         "403"},
        {"too large a body",
         "PATCH /world HTTP/1.1\r\nHost: " + endpoint.address + "\r\nAuthorization: Bearer " +
             endpoint.token + length,
         "413"},
        {"a body on a read",
         "GET /world HTTP/1.1\r\nHost: " + endpoint.address + "\r\nAuthorization: Bearer " + endpoint.token +
             "\r\nContent-Length: 10",
         "413"},
    };
    for (const auto& row : rows) {
        auto c = connect_raw();
        // The blank line ends the head, and no body bytes follow.
        boost::asio::write(c->socket, boost::asio::buffer(row.head + "\r\n\r\n"));
        EXPECT_TRUE(c->wait_for(std::string("HTTP/1.1 ") + row.status)) << row.what << ": " << c->received;
    }
}

TEST_F(ControlTest, ARepeatedHostOrTokenIsRefused) {
    const std::string auth = "Authorization: Bearer " + endpoint.token;
    // A repeated Host in either order, a second Authorization or a repeated Origin each gives 400;
    // neither the first nor the last copy is taken.
    const std::vector<std::vector<std::string>> rows = {
        {"Host: " + endpoint.address, "Host: evil.example", auth},
        {"Host: evil.example", "Host: " + endpoint.address, auth},
        {"Host: " + endpoint.address, auth, "Authorization: Bearer x"},
        {"Host: " + endpoint.address, auth, "Origin: http://a.example", "Origin: http://b.example"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        test::Headers headers;
        for (const auto& line : rows[i])
            headers.emplace_back(line.substr(0, line.find(':')), line.substr(line.find(':') + 2));
        auto reply = test::http_call(port(), "GET", "/world", headers);
        EXPECT_EQ(reply.status, 400) << i << ": " << reply.raw;
        EXPECT_EQ(reply.body.find("\"user\""), std::string::npos) << i;
    }
}

TEST_F(ControlTest, StoppingRemovesTheControlFile) {
    std::string file = endpoint.file;
    sim::stop_control_endpoint();
    EXPECT_FALSE(std::filesystem::exists(file));
    // Status 0 means no HTTP answer at all: the listener is gone along with the file.
    EXPECT_EQ(call("GET", endpoint.address, "/world", endpoint.token).status, 0);
}

}  // namespace
}  // namespace corvane::platform
