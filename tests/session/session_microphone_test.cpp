/*
 * Tests SessionMicrophone::toggle against fake capture sources and a fake peer connection. The
 * first successful switch captures the microphone and sends exactly one offer through the
 * callback. Later switches only flip the track's enabled flag, and release() hands the stream
 * over. Every failed first switch must leave no stream, no offer and no running capture.
 */
#include "app/core/session/session_microphone.h"

#include <gtest/gtest.h>

#include "rtc/types.h"
#include "tests/support/fake_capture_sources.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_peer_connection.h"

namespace kelo::test {
namespace {

using Toggle = SessionMicrophone::Toggle;

class SessionMicrophoneTest : public ::testing::Test {
 protected:
  // By default the session is never gone. Every offer the switch produces is collected in offers.
  QCoro::Task<Toggle> toggle(std::function<bool()> gone = [] { return false; }) {
    return mic.toggle(capture, &pc, std::move(gone),
                      [this](const rtc::SessionDescription& offer) { offers.append(offer); });
  }
  // Stops that the switch left to the event loop have run.
  bool allStopped() {
    // Stopping is deferred to the event loop, so the test waits for the running count to reach
    // zero instead of reading it once.
    return waitUntil([&] { return capture.running() == 0; });
  }

  FakeCaptureSources capture;
  FakePeerConnection pc{QVariantMap{}};
  SessionMicrophone mic;
  QList<rtc::SessionDescription> offers;
};

TEST_F(SessionMicrophoneTest, FirstSwitchOffersOnceLaterOnesOnlyMute) {
  EXPECT_EQ(runTask(toggle()), Toggle::Switched);
  EXPECT_TRUE(mic.on());
  ASSERT_EQ(offers.size(), 1);
  EXPECT_EQ(offers[0].type, QStringLiteral("offer"));
  ASSERT_NE(mic.stream(), nullptr);
  // The track is kept so that its enabled flag can be checked after the microphone turns off and
  // on again.
  const auto track = mic.stream()->getAudioTracks().first();

  EXPECT_EQ(runTask(toggle()), Toggle::Switched);
  EXPECT_FALSE(mic.on());
  EXPECT_FALSE(track->enabled());
  EXPECT_EQ(runTask(toggle()), Toggle::Switched);
  EXPECT_TRUE(track->enabled());
  // One offer, one createOffer and one microphone request show that the later switches reused the
  // first stream.
  EXPECT_EQ(offers.size(), 1);
  EXPECT_EQ(pc.offersCreated, 1);
  EXPECT_EQ(capture.microphoneRequests.size(), 1);
}

TEST_F(SessionMicrophoneTest, ReleaseHandsOverTheStreamAndTurnsOff) {
  ASSERT_EQ(runTask(toggle()), Toggle::Switched);
  const auto stream = mic.stream();
  EXPECT_EQ(mic.release(), stream);
  EXPECT_FALSE(mic.on());
  EXPECT_EQ(mic.stream(), nullptr);
  // Once the stream has been handed over, a second release finds nothing.
  EXPECT_EQ(mic.release(), nullptr);
}

// Every way a first switch can fail leaves nothing running and nothing kept,
// so that the next switch starts over instead of muting a track the peer
// never got.
TEST_F(SessionMicrophoneTest, AFailedStartKeepsNothing) {
  struct Case {
    const char* name;
    bool noMicrophone;
    bool failOffer;
    bool gone;
    Toggle outcome;  // when it does not throw
    bool throws;
  };
  const Case cases[] = {
      {"no microphone", true, false, false, Toggle::NoMicrophone, false},
      {"offer fails", false, true, false, Toggle::Switched, true},
      {"session gone meanwhile", false, false, true, Toggle::Unchanged, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capture.failMicrophone = c.noMicrophone;
    pc.failCreateOffer = c.failOffer;
    const bool gone = c.gone;
    bool threw = false;
    try {
      // The lambda copies gone, so each case's answer stays fixed while the task runs.
      EXPECT_EQ(runTask(toggle([gone] { return gone; })), c.outcome);
    } catch (const rtc::RtcError&) {
      threw = true;
    }
    EXPECT_EQ(threw, c.throws);
    EXPECT_FALSE(mic.on());
    EXPECT_EQ(mic.stream(), nullptr);
    EXPECT_TRUE(offers.isEmpty());
    EXPECT_TRUE(allStopped());
  }
  // With the faults cleared, a normal switch must still succeed and offer once. That shows the
  // failures left no state behind.
  capture.failMicrophone = false;
  pc.failCreateOffer = false;
  EXPECT_EQ(runTask(toggle()), Toggle::Switched);
  EXPECT_TRUE(mic.on());
  EXPECT_EQ(offers.size(), 1);
}

}  // namespace
}  // namespace kelo::test
