// The quellan runner prints every local notification a game script schedules: the in-memory
// notification service logs it, and the runner writes the log to its standard output.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files/FileSystem.h"
#include "TempFolder.h"

namespace {

// Puts s in single quotes so that the shell passes it on as one literal word. A quote inside s
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool endsWith(const std::string& s, const std::string& tail)
{
    // The length test comes first because the sizes are unsigned: with a longer tail the
    // subtraction would wrap around.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(RunnerNotifications, ScheduledNotificationsReachTheRunnersOutput)
{
    TempFolder folder("quellan-notify");
    const std::string dir = folder.path();
    // The arguments of send are delay, body, type, id, hour and minute, as the expected lines
    // below show. The first call has delay 0 and the time 20:30, which gives a daily repeat; the
    // second has a delay of 60 and does not repeat.
    const std::string script =
        "local n = LocalNotification:sharedLocalNotification()\n"
        "n:send(0, 'Dinner', 2, 8, 20, 30)\n"
        "n:send(60, 'Energy is full', 0, 7, 0, 0)\n"
        "n:cancel(0, 7)\n";
    ASSERT_TRUE(plat::fs::createDirectories(dir + "/bundle/scripts"));
    ASSERT_TRUE(plat::fs::writeFileAtomic(dir + "/bundle/scripts/main.lua", script));

    // TZ=UTC fixes the printed clock time whatever zone the machine is in. timeout ends a runner
    // that hangs, and 2>&1 brings its error output into the same pipe, so that a failed check can
    // show it.
    const std::string command = "TZ=UTC timeout 60 " + quoted(QUELLAN_EXE) + " --bundle " + quoted(dir + "/bundle") +
                                " --home " + quoted(dir + "/home") + " --seconds 0 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    std::string line, all;
    // c is an int so that EOF stays distinct from the byte 0xFF. Text after the last newline
    // reaches all but not lines.
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        all += static_cast<char>(c);
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    // pclose waits for the runner to end, so the folder must not be removed before it: the bundle
    // and the home are inside.
    const int status = ::pclose(pipe);
    plat::fs::removeTree(dir);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << all;

    // The service's line for each notification it scheduled, before the script's own log line.
    const std::string prefix = "Local notification #";
    std::vector<std::string> scheduled;
    // rfind with position 0 can match at the very start alone, which makes it a prefix test.
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0 || l.rfind("[LocalNotification]", 0) == 0) scheduled.push_back(l);
    // Two lines for each of the two sends and one for the cancel.
    ASSERT_EQ(scheduled.size(), 5u) << all;
    // The date that follows depends on the day of the run, so the line is checked by its start and
    // its end.
    EXPECT_EQ(scheduled[0].rfind("Local notification #1 scheduled for ", 0), 0u) << all;
    EXPECT_TRUE(endsWith(scheduled[0], " 20:30:00 UTC (UTC), repeat daily, sound \"default\", body \"Dinner\", "
                                       "userInfo {id=8, type=2}"))
        << all;
    EXPECT_EQ(scheduled[1], "[LocalNotification] SEND, type:2, id:8, delay:0, send: Dinner");
    EXPECT_EQ(scheduled[2].rfind("Local notification #2 scheduled for ", 0), 0u) << all;
    EXPECT_TRUE(endsWith(scheduled[2], " UTC (UTC), repeat none, sound \"default\", body \"Energy is full\", "
                                       "userInfo {id=7, type=0}"))
        << all;
    EXPECT_EQ(scheduled[3], "[LocalNotification] SEND, type:0, id:7, delay:60, send: Energy is full");
    EXPECT_EQ(scheduled[4], "[LocalNotification] CANCEL, type:0, id:7");
}

}  // namespace
