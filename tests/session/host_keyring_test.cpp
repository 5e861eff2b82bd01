// The host session when the credential store fails: a program of its own,
// since a locked keyring stays locked for whatever runs after it.
#include "app/core/session/host_session.h"


#include "tests/session/host_fixture.h"
#include "tests/support/program_environment.h"

namespace kelo::test {
namespace {

// The keyring locks while the host registers (as the desktop locks it with the
// screen): the token cannot be kept, yet the server knows the host, which is
// ready rather than connecting for good.
TEST_F(HostSessionTest, ATokenThatCannotBeKeptLeavesTheHostReady) {
  runTask(session->start(QStringLiteral("Ofis")));
  ASSERT_TRUE(waitSent("register"));
  ASSERT_TRUE(ProgramEnvironment::keyring()->lock());
  deliver(Json{{"t", "registered"}, {"id", "123456789"}, {"token", "tok-1"}});
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::ready; }));
  EXPECT_EQ(session->id(), QStringLiteral("123456789"));
  EXPECT_EQ(session->lastError(), std::nullopt);
}

}  // namespace
}  // namespace kelo::test
