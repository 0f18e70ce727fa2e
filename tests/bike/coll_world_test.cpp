// Tests of the physics world set-up: gravity, the checked step and the library's texts in the log.
#include "bike/coll_world.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/torv_log.h"
#include "tests/support/temp_folder.h"

namespace {

// A log file named once by the test process; the death-test child, started afresh, inherits
// the name through the environment.
std::string log_path(const char *name)
{
    std::string var = std::string("KESTRUN_TEST_LOG_") + name;
    // The lookup comes first because the process id is part of the name: a restarted child has
    // another id and would otherwise build a different path from the one the parent reads and
    // removes.
    if (const char *known = getenv(var.c_str()))
        return known;
    std::string path =
        ::testing::TempDir() + "kestrun-" + name + "-" + std::to_string(getpid()) + ".log";
    setenv(var.c_str(), path.c_str(), 1);
    return path;
}

class CollWorld : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The threadsafe style runs the test binary again for each death test, so the child goes
        // through this set-up itself and has its own physics world.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        coll_world_create();
    }
    void TearDown() override { coll_world_destroy(); }
};

TEST_F(CollWorld, BodiesFallUnderGravity)
{
    ASSERT_NE(g_ode_world, nullptr);
    ASSERT_NE(g_contact_group, nullptr);
    dVector3 g;
    dWorldGetGravity(g_ode_world, g);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[1], -32);
    EXPECT_EQ(g[2], 0);
    dBodyID body = dBodyCreate(g_ode_world);
    for (int i = 0; i < 128; i++)
        coll_world_step();
    // One second of semi-implicit Euler steps: v = -32, y = -32 h^2 (1 + 2 + ... + 128).
    EXPECT_DOUBLE_EQ(dBodyGetLinearVel(body)[1], -32.0);
    // With h = 1/128 this is -32 * 8256 / 16384 = -16.125 ft, slightly below the -16 ft of exact
    // free fall, because each step moves the body with the speed it has just gained.
    EXPECT_NEAR(dBodyGetPosition(body)[1], -32.0 * g_tick_length * g_tick_length * 128 * 129 / 2,
                1e-9);
}

TEST_F(CollWorld, StepEmptiesTheContactGroup)
{
    // The joint ties the body to the static world (body 0) and lives in the contact group, so the
    // count falling from 1 to 0 shows that the step emptied the group.
    dBodyID body = dBodyCreate(g_ode_world);
    dContact c = {};
    c.geom.normal[1] = 1;
    c.surface.mu = 1;
    dJointAttach(dJointCreateContact(g_ode_world, g_contact_group, &c), body, 0);
    EXPECT_EQ(dBodyGetNumJoints(body), 1);
    coll_world_step();
    EXPECT_EQ(dBodyGetNumJoints(body), 0);
}

TEST_F(CollWorld, LibraryMessagesGoToTheLog)
{
    // A warning of the library is logged and the program goes on.
    std::string path = log_path("message");
    // The child looks into its own log and reports through its exit code: 0 when the text is
    // there, 2 when it is not. The empty pattern accepts whatever it prints to stderr.
    EXPECT_EXIT(
        {
            setenv("TORV_LOGFILE", path.c_str(), 1);
            dMessage(3, "contact %d of %s", 7, "a wheel");
            torv_log(nullptr);
            exit(test_file_text(path).find("ODE Message 3: contact 7 of a wheel") !=
                         std::string::npos
                     ? 0
                     : 2);
        },
        ::testing::ExitedWithCode(0), "");
    remove(path.c_str());
}

TEST_F(CollWorld, LibraryErrorsAreLoggedThenFatal)
{
    struct {
        void (*raise)(int, const char *, ...);
        const char *kind;
    } cases[] = {{dError, "ODE Error"}, {dDebug, "ODE INTERNAL ERROR"}};
    // Both kinds must end the process with status 1 and put the same text on stderr and in the
    // log. The rounds share one path, so the file is removed after each.
    for (const auto &c : cases) {
        std::string path = log_path("error");
        EXPECT_EXIT(
            {
                setenv("TORV_LOGFILE", path.c_str(), 1);
                c.raise(2, "assertion \"%s\" failed", "!bad");
            },
            ::testing::ExitedWithCode(1),
            std::string("Error: ") + c.kind + " 2: assertion \"!bad\" failed");
        EXPECT_NE(
            test_file_text(path).find(std::string(c.kind) + " 2: assertion \"!bad\" failed\n"),
            std::string::npos);
        remove(path.c_str());
    }
}

} // namespace
