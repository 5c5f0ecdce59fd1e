/*
 * Checks that SendText and SendJson answer a request through a fake writer. Each reply makes one
 * write with status 200 unless the handler already set one. It sets Content-Type and a wildcard
 * Access-Control-Allow-Origin, replacing any earlier values, and logs a timing line that names the
 * request path. The fixture builds a request for one fixed path and a fresh FakeResponseWriter for
 * each test. run drives the reply coroutine to completion while capturing stdout, so both the
 * writer and the log can be inspected afterwards. The last test pins the JSON of each prepared
 * BaseResp constant.
 */
#include "engine/reply.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/consts/base_resp.hpp"
#include "platform/text/ascii.hpp"
#include "support/fake_response_writer.hpp"
#include "support/run_awaitable.hpp"

namespace engine {
namespace {

using consts::BaseResp;
using testsupport::FakeResponseWriter;
using testsupport::RunAwaitable;

class ReplyTest : public testing::Test {
 protected:
  // Every log assertion searches for this path, so changing it means changing the expected log
  // text as well.
  ReplyTest() { req.path = "/api/serial/record"; }

  // Runs the reply and returns what it logged.
  std::string run(asio::awaitable<void> reply) {
    // Capture has to start before the coroutine runs, because the timing line is printed while the
    // reply finishes; GetCapturedStdout also ends the capture.
    testing::internal::CaptureStdout();
    RunAwaitable(std::move(reply));
    return testing::internal::GetCapturedStdout();
  }

  // Header names are compared without case, so values stored as "content-type" and "Content-Type"
  // both land here; more than one entry means a duplicate header was sent.
  std::vector<std::string> headerValues(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : w.SentHeaders().All()) {
      if (platform::EqualFold(k, name)) out.push_back(v);
    }
    return out;
  }

  platform::Request req;
  FakeResponseWriter w;
};

TEST_F(ReplyTest, SendTextWritesTheTextOnceWithTheCommonHeaders) {
  const std::string log = run(SendText(w, req, "Success"));
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.Body(), "Success");
  EXPECT_EQ(w.WriteCalls(), 1);
  EXPECT_EQ(headerValues("Content-Type"), std::vector<std::string>{"text/plain"});
  EXPECT_EQ(headerValues("Access-Control-Allow-Origin"), std::vector<std::string>{"*"});
  // Exactly two headers: the reply adds nothing beyond the content type and the origin.
  EXPECT_EQ(w.SentHeaders().All().size(), 2u);
  EXPECT_NE(log.find("[I] Http resp [/api/serial/record] at ["), std::string::npos) << log;
}

TEST_F(ReplyTest, SendTextWithEmptyTextStillAnswers) {
  run(SendText(w, req, ""));
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.Body(), "");
  EXPECT_EQ(w.WriteCalls(), 1);
  EXPECT_EQ(headerValues("Content-Type"), std::vector<std::string>{"text/plain"});
}

TEST_F(ReplyTest, SendJsonEncodesTheRecordCompactly) {
  const BaseResp resp{1000, "open C:\\media\\R&D\\a.jpg: \"denied\"\n"};
  run(SendJson(w, req, resp));
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.Body(), R"({"code":1000,"msg":"open C:\\media\\R\u0026D\\a.jpg: \"denied\"\n"})");
  EXPECT_EQ(w.WriteCalls(), 1);
  EXPECT_EQ(headerValues("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(headerValues("Access-Control-Allow-Origin"), std::vector<std::string>{"*"});
}

TEST_F(ReplyTest, SendJsonWritesEmptyMembersToo) {
  run(SendJson(w, req, BaseResp{}));
  EXPECT_EQ(w.Body(), R"({"code":0,"msg":""})");
}

TEST_F(ReplyTest, ReplacesEarlierHeaderValues) {
  w.Header().Add("Content-Type", "text/html");
  // Two spellings that differ only in case; both have to go so that a single text/plain value is
  // left.
  w.Header().Add("content-type", "image/png");
  w.Header().Add("Access-Control-Allow-Origin", "http://example.test");
  run(SendText(w, req, "x"));
  EXPECT_EQ(headerValues("Content-Type"), std::vector<std::string>{"text/plain"});
  EXPECT_EQ(headerValues("Access-Control-Allow-Origin"), std::vector<std::string>{"*"});
}

TEST_F(ReplyTest, KeepsAStatusTheHandlerSet) {
  // The status is set before the reply, so SendText must not call WriteHeader again: the count
  // stays at 1 and the 500 survives.
  w.WriteHeader(500);
  run(SendText(w, req, "failed"));
  EXPECT_EQ(w.Status(), 500);
  EXPECT_EQ(w.WriteHeaderCalls(), 1);
}

TEST_F(ReplyTest, AClientThatHasGoneIsIgnored) {
  // Every write fails with broken pipe; the reply still makes its single attempt, nothing reaches
  // the body, and no error line is added to the log.
  w.FailWrites(std::make_error_code(std::errc::broken_pipe));
  const std::string log = run(SendJson(w, req, BaseResp{0, ""}));
  EXPECT_EQ(w.WriteCalls(), 1);
  EXPECT_EQ(w.Body(), "");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;  // the timing line only
}

TEST(BaseResp, ReadyValuesEncodeWithTheirCodesAndMessages) {
  // resp is a reference, so each case points at the namespace constant itself rather than a copy.
  const struct {
    const BaseResp& resp;
    std::string json;
  } cases[] = {
      {consts::kRespOk, R"({"code":0,"msg":""})"},
      {consts::kRespSuccess, R"({"code":0,"msg":"Success"})"},
      {consts::kRespFailed,
       "{\"code\":1001,\"msg\":\"\xe6\x93\x8d\xe4\xbd\x9c\xe5\xa4\xb1\xe8\xb4\xa5\xef\xbc\x8c"
       "\xe8\xaf\xb7\xe7\xa8\x8d\xe5\x90\x8e\xe5\xb0\x9d\xe8\xaf\x95\"}"},
      {consts::kRespMissingParam,
       "{\"code\":1002,\"msg\":\"\xe7\xbc\xba\xe5\xb0\x91\xe5\x8f\x82\xe6\x95\xb0\"}"},
      {consts::kRespInvalidParam,
       "{\"code\":1003,\"msg\":\"\xe6\x97\xa0\xe6\x95\x88\xe5\x8f\x82\xe6\x95\xb0\"}"},
      {consts::kRespParamError,
       "{\"code\":1004,\"msg\":\"\xe5\x8f\x82\xe6\x95\xb0\xe9\x94\x99\xe8\xaf\xaf\"}"},
      {consts::kRespPortConflict,
       "{\"code\":1005,\"msg\":\"\xe7\xab\xaf\xe5\x8f\xa3\xe5\x86\xb2\xe7\xaa\x81\"}"},
      {consts::kRespBadCredentials,
       "{\"code\":1010,\"msg\":\"\xe7\x94\xa8\xe6\x88\xb7\xe5\x90\x8d\xe6\x88\x96\xe5\xaf\x86"
       "\xe7\xa0\x81\xe9\x94\x99\xe8\xaf\xaf\"}"},
      {consts::kRespDeviceOffline,
       "{\"code\":1011,\"msg\":\"\xe8\xae\xbe\xe5\xa4\x87\xe4\xb8\x8d\xe5\x9c\xa8\xe7\xba\xbf\"}"},
      {consts::kRespIdRepeat, R"({"code":1012,"msg":"id repeat"})"},
  };
  // A fresh JsonWriter for each case, so no output carries over from one record to the next.
  for (const auto& c : cases) {
    platform::JsonWriter w;
    c.resp.ToJson(w);
    EXPECT_EQ(w.Text(), c.json);
  }
}

}  // namespace
}  // namespace engine
