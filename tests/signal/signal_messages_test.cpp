#include "app/core/signalling/signal_messages.h"

#include <gtest/gtest.h>

using kelo::Json;
namespace sig = kelo::signal;

namespace {

Json j(const char* text) { return Json::parse(text); }

TEST(SignalMessages, WritersProduceTheWireForm) {
  const struct {
    const char* name;
    Json got;
    const char* want;
  } cases[] = {
      {"first register", sig::Register{std::nullopt, std::nullopt, "mac"}.toJson(),
       R"({"t":"register","id":null,"token":null,"name":"mac"})"},
      {"register", sig::Register{QString("123456789"), QString("tok"), "pc"}.toJson(),
       R"({"t":"register","id":"123456789","token":"tok","name":"pc"})"},
      {"connect", sig::Connect{"123456789", "ofis", "KEY", "", false}.toJson(),
       R"({"t":"connect","id":"123456789","name":"ofis","auth":{"dev":"KEY"}})"},
      {"connect with proof, file only", sig::Connect{"1", "n", "K", "P", true}.toJson(),
       R"({"t":"connect","id":"1","name":"n","auth":{"dev":"K","pw":"P","mode":"file"}})"},
      {"accept", sig::Accept{"s1"}.toJson(), R"({"t":"accept","sid":"s1"})"},
      {"reject", sig::Reject{"s1", std::nullopt}.toJson(), R"({"t":"reject","sid":"s1"})"},
      {"reject locked", sig::Reject{"s1", QString("locked")}.toJson(), R"({"t":"reject","sid":"s1","reason":"locked"})"},
      {"bye", sig::Bye{"s1"}.toJson(), R"({"t":"bye","sid":"s1"})"},
      {"offer", sig::Signal::make("s1", sig::toJson(sig::SessionDescription{"offer", "v=0"})),
       R"({"t":"signal","sid":"s1","data":{"sdp":"v=0","type":"offer"}})"},
      {"candidate without mid", sig::Signal::make("s1", sig::toJson(sig::IceCandidate{QString("candidate:1"), std::nullopt, std::nullopt})),
       R"({"t":"signal","sid":"s1","data":{"candidate":"candidate:1","sdpMid":null,"sdpMLineIndex":null}})"},
      {"candidate", sig::Signal::make("s", sig::toJson(sig::IceCandidate{QString("c"), QString("0"), 0})),
       R"({"t":"signal","sid":"s","data":{"candidate":"c","sdpMid":"0","sdpMLineIndex":0}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, j(c.want)) << c.name;
    EXPECT_EQ(kelo::toJsonText(c.got), kelo::toJsonText(j(c.want))) << c.name << ": key order";
  }
}

TEST(SignalMessages, RequestDefaults) {
  const struct {
    const char* msg;
    bool ok;
    const char* viewerName;
    const char* dev;
    const char* pw;
    bool fileOnly;
  } cases[] = {
      {R"({"t":"request","sid":"s"})", true, "Misafir", "", "", false},
      {R"({"t":"request","sid":"s","viewerName":null,"auth":null})", true, "Misafir", "", "", false},
      {R"({"t":"request","sid":"s","viewerName":"Ali","auth":{"dev":"D","pw":"P","mode":"file"}})", true, "Ali", "D", "P", true},
      {R"({"t":"request","sid":"s","auth":{"dev":null,"pw":null}})", true, "Misafir", "", "", false},
      {R"({"t":"request","sid":"s","auth":{"mode":"File"}})", true, "Misafir", "", "", false},
      {R"({"t":"request","sid":"s","auth":{"mode":1}})", true, "Misafir", "", "", false},
      {R"({"t":"request","sid":"s","auth":{"mode":["file"]}})", true, "Misafir", "", "", false},
      {R"({"t":"request"})", false, "", "", "", false},
      {R"({"t":"request","sid":5})", false, "", "", "", false},
      {R"({"t":"request","sid":"s","viewerName":5})", false, "", "", "", false},
      {R"({"t":"request","sid":"s","auth":"x"})", false, "", "", "", false},
      {R"({"t":"request","sid":"s","auth":{"dev":1}})", false, "", "", "", false},
  };
  for (const auto& c : cases) {
    QString error;
    auto r = sig::Request::read(j(c.msg), &error);
    ASSERT_EQ(r.has_value(), c.ok) << c.msg;
    if (!c.ok) {
      EXPECT_FALSE(error.isEmpty()) << c.msg;
      continue;
    }
    EXPECT_EQ(r->sid, "s");
    EXPECT_EQ(r->viewerName, c.viewerName) << c.msg;
    EXPECT_EQ(r->deviceKey, c.dev) << c.msg;
    EXPECT_EQ(r->passwordProof, c.pw) << c.msg;
    EXPECT_EQ(r->fileOnly, c.fileOnly) << c.msg;
  }
}

TEST(SignalMessages, RegisteredPendingEndedError) {
  auto reg = sig::Registered::read(j(R"({"t":"registered","id":"123456789"})"));
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->id, "123456789");
  EXPECT_FALSE(reg->token) << "a registered without token leaves the stored token alone";
  EXPECT_FALSE(sig::Registered::read(j(R"({"t":"registered","id":"1","token":null})"))->token);
  EXPECT_EQ(sig::Registered::read(j(R"({"t":"registered","id":"1","token":"T"})"))->token, QString("T"));
  EXPECT_FALSE(sig::Registered::read(j(R"({"t":"registered"})")));
  EXPECT_FALSE(sig::Registered::read(j(R"({"t":"registered","id":1})")));
  EXPECT_FALSE(sig::Registered::read(j(R"({"t":"registered","id":"1","token":7})")));

  auto pending = sig::Pending::read(j(R"({"t":"pending","sid":"s","hostName":null})"));
  ASSERT_TRUE(pending);
  EXPECT_FALSE(pending->hostName);
  EXPECT_EQ(sig::Pending::read(j(R"({"t":"pending","sid":"s","hostName":"ev"})"))->hostName, QString("ev"));
  EXPECT_FALSE(sig::Pending::read(j(R"({"t":"pending","hostName":"ev"})")));

  auto ended = sig::Ended::read(j(R"({"t":"ended","sid":"s"})"));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->sid, QString("s"));
  EXPECT_FALSE(ended->reason);
  EXPECT_EQ(sig::Ended::read(j(R"({"t":"ended","sid":"s","reason":"bye"})"))->reason, QString("bye"));
  EXPECT_FALSE(sig::Ended::read(j(R"({"t":"ended","sid":"s","reason":3})")));

  EXPECT_EQ(sig::Error::read(j(R"({"t":"error","code":"offline"})"))->codeText(), "offline");
  EXPECT_EQ(sig::Error::read(j(R"({"t":"error","code":429})"))->codeText(), "429");
  EXPECT_TRUE(sig::Error::read(j(R"({"t":"error"})"))->code.is_null());
}

TEST(SignalMessages, SignalShapes) {
  auto both = sig::Signal::read(j(R"({"t":"signal","sid":"s","data":{"sdp":"v=0","type":"answer","candidate":"c"}})"));
  ASSERT_TRUE(both);
  ASSERT_TRUE(both->description()) << "sdp wins over candidate";
  EXPECT_EQ(both->description()->type, "answer");

  auto cand = sig::Signal::read(j(R"({"t":"signal","sid":"s","data":{"candidate":"c","sdpMid":null,"sdpMLineIndex":null}})"));
  ASSERT_TRUE(cand && cand->candidate());
  EXPECT_FALSE(cand->candidate()->sdpMid);
  EXPECT_FALSE(cand->candidate()->sdpMLineIndex);

  auto cand2 = sig::Signal::read(j(R"({"t":"signal","data":{"sdp":null,"candidate":"c","sdpMid":"1","sdpMLineIndex":1}})"));
  ASSERT_TRUE(cand2 && cand2->candidate());
  EXPECT_FALSE(cand2->sid);
  EXPECT_EQ(cand2->candidate()->sdpMid, QString("1"));
  EXPECT_EQ(cand2->candidate()->sdpMLineIndex, 1);

  auto neither = sig::Signal::read(j(R"({"t":"signal","sid":"s","data":{"sdp":null,"candidate":null}})"));
  ASSERT_TRUE(neither);
  EXPECT_FALSE(neither->description());
  EXPECT_FALSE(neither->candidate());

  for (const char* bad : {R"({"t":"signal","sid":"s"})", R"({"t":"signal","sid":"s","data":"x"})",
                          R"({"t":"signal","sid":1,"data":{}})", R"({"t":"signal","data":{"sdp":5,"type":"offer"}})",
                          R"({"t":"signal","data":{"sdp":"v=0"}})", R"({"t":"signal","data":{"candidate":"c","sdpMid":3}})",
                          R"({"t":"signal","data":{"candidate":"c","sdpMLineIndex":"0"}})",
                          R"({"t":"signal","data":{"candidate":"c","sdpMLineIndex":-1}})"})
    EXPECT_FALSE(sig::Signal::read(j(bad))) << bad;
}

TEST(SignalMessages, TypeOf) {
  EXPECT_EQ(sig::typeOf(j(R"({"t":"bye"})")), "bye");
  EXPECT_EQ(sig::typeOf(j(R"({"t":1})")), "");
  EXPECT_EQ(sig::typeOf(j(R"({})")), "");
  EXPECT_EQ(sig::typeOf(j(R"([1])")), "");
}

}  // namespace
