// The rules of the session core written as tables: who may enter the host,
// and which state changes each session allows.
#include <gtest/gtest.h>

#include "app/core/session/host_admission.h"
#include "app/core/session/host_session.h"
#include "app/core/session/viewer_session.h"

namespace kelo {
namespace {

struct AdmissionCase {
  const char* name;
  bool trustedDevice;
  bool proofGiven;
  bool proofMatches;
  Admission expected;
};

TEST(HostAdmissionRule, DecidesEveryCombination) {
  const AdmissionCase cases[] = {
      {"trusted device, no password", true, false, false, Admission::trustedDevice},
      {"trusted device, matching password", true, true, true, Admission::trustedDevice},
      {"trusted device, wrong password", true, true, false, Admission::trustedDevice},
      {"matching password", false, true, true, Admission::passwordMatched},
      {"wrong password", false, true, false, Admission::refused},
      {"nothing claimed", false, false, false, Admission::ask},
  };
  for (const AdmissionCase& c : cases)
    EXPECT_EQ(HostAdmission::rule(c.trustedDevice, c.proofGiven, c.proofMatches), c.expected) << c.name;
}

TEST(HostSessionTransitions, AllowsOnlyTheListedOnes) {
  using S = HostState;
  const S all[] = {S::offline, S::connecting, S::ready, S::inSession};
  // Rows: from; columns: to (offline, connecting, ready, inSession).
  const bool table[4][4] = {
      /* offline    */ {true, true, false, true},
      /* connecting */ {true, false, true, true},
      /* ready      */ {true, false, false, true},
      /* inSession  */ {true, true, true, false},
  };
  for (int from = 0; from < 4; ++from)
    for (int to = 0; to < 4; ++to)
      EXPECT_EQ(HostSession::allowed(all[from], all[to]), table[from][to]) << "from " << from << " to " << to;
}

TEST(ViewerSessionTransitions, AllowsOnlyTheListedOnes) {
  using S = ViewerState;
  const S all[] = {S::idle, S::connecting, S::waitingApproval, S::connected, S::ended};
  // Rows: from; columns: to (idle, connecting, waitingApproval, connected, ended).
  const bool table[5][5] = {
      /* idle            */ {false, true, true, true, true},
      /* connecting      */ {false, false, true, true, true},
      /* waitingApproval */ {false, false, false, true, true},
      /* connected       */ {false, false, false, false, true},
      /* ended           */ {false, false, false, false, false},
  };
  for (int from = 0; from < 5; ++from)
    for (int to = 0; to < 5; ++to)
      EXPECT_EQ(ViewerSession::allowed(all[from], all[to]), table[from][to]) << "from " << from << " to " << to;
}

}  // namespace
}  // namespace kelo
